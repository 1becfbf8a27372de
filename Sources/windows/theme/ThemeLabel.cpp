/*
 * Paints a QLabel's plain text itself, so its colour comes from a ThemeColor resolved at every
 * paint rather than from the palette. paintEvent rebuilds the text area from the contents rect,
 * margin and indent, adds the alignment and word-wrap flags, and draws with the pen and font set
 * by preparePainter.
 */
#include "windows/theme/ThemeLabel.h"

#include <QPainter>
#include <QStyle>

namespace sagwerk {

ThemeLabel::ThemeLabel(const QString& text, int pixelSize, QFont::Weight weight, ThemeColor colour,
                       QWidget* parent)
    : QLabel(text, parent)
    , colour_(std::move(colour)) {
    // Plain text matches the plain drawText in paintEvent, so markup is shown as written.
    setTextFormat(Qt::PlainText);
    setFont(Theme::font(pixelSize, weight));
}

void ThemeLabel::setColour(ThemeColor colour) {
    colour_ = std::move(colour);
    update();
}

void ThemeLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Only a positive indent shifts the text, and only from the left edge.
    if (indent() > 0)
        area.adjust(indent(), 0, 0, 0);
    // visualAlignment swaps left and right for right-to-left layouts.
    int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()));
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    preparePainter(painter);
    painter.drawText(area, flags, text());
}

void ThemeLabel::preparePainter(QPainter& painter) const {
    QColor ink = colour_.resolve();
    // A disabled label draws at half its alpha.
    if (!isEnabled())
        ink.setAlphaF(ink.alphaF() * 0.5f);
    painter.setPen(ink);
    painter.setFont(font());
}

} // namespace sagwerk
