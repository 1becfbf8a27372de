/*
 * A flat button that draws its text in the accent colour, underlined while hovered or focused, and
 * on a click hands its stored address to the platform's workspace to open.
 */
#include "windows/controls/LinkButton.h"

#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "windows/theme/Theme.h"

#include <QPainter>
#include <QUrl>

namespace sagwerk {

LinkButton::LinkButton(const QString& text, QString address, QWidget* parent)
    : QAbstractButton(parent)
    , address_(std::move(address)) {
    setText(text);
    setFont(Theme::font(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // With no workspace on the platform, a click does nothing.
        if (Workspace* workspace = platform().workspace)
            workspace->openUrl(QUrl(address_));
    });
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The 2 extra pixels each way match the 1-pixel inset on every side in paintEvent.
    return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont f = font();
    f.setUnderline(underMouse() || hasFocus());
    painter.setFont(f);
    painter.setPen(Theme::accent());
    painter.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace sagwerk
