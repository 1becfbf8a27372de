/*
 * Draws the text on one line, cut at the contents width with a trailing ellipsis, while text()
 * stays whole.
 */
#include "windows/theme/ElidingLabel.h"

#include <QPainter>
#include <QStyle>

namespace sagwerk {

QString ElidingLabel::shownText() const {
    // ElideRight keeps the start of the text and replaces the end.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidingLabel::minimumSizeHint() const {
    // Room for the ellipsis alone; the layout gives more where it can.
    const QSize hint = sizeHint();
    const QMargins margins = contentsMargins();
    // The minimum is the smaller of the preferred width and the ellipsis plus margins, so text
    // narrower than "…" never reports more than its own sizeHint.
    return QSize(std::min(hint.width(),
                          fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right()),
                 hint.height());
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    preparePainter(painter);
    // visualAlignment swaps left and right for right-to-left layouts.
    const auto flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()));
    painter.drawText(contentsRect(), flags | Qt::TextSingleLine, shownText());
}

} // namespace sagwerk
