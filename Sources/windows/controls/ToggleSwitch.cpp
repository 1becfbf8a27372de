#include "windows/controls/ToggleSwitch.h"

#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "windows/theme/Theme.h"

#include <QPainter>
#include <QUrl>

namespace sagwerk {

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track =
        QRectF(QPointF(0, 0), QSizeF(sizeHint()))
            .translated((width() - sizeHint().width()) / 2.0, (height() - sizeHint().height()) / 2.0);
    const qreal r = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Theme::accent() : Theme::border());
    painter.drawRoundedRect(track, r, r);
    if (hasFocus()) {
        painter.setPen(QPen(Theme::accentSoft(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), r + 1, r + 1);
        painter.setPen(Qt::NoPen);
    }
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

LinkButton::LinkButton(const QString& text, QString address, QWidget* parent)
    : QAbstractButton(parent)
    , address_(std::move(address)) {
    setText(text);
    setFont(Theme::font(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (Workspace* workspace = platform().workspace)
            workspace->openUrl(QUrl(address_));
    });
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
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
