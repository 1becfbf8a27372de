/*
 * Paints a checkable button as a capsule switch with its label to the right. QAbstractButton
 * supplies the checked state and toggling, and sizeHint and paintEvent share the track constants,
 * so the laid-out size matches what is drawn.
 */
#include "windows/pages/Switch.h"

#include "windows/theme/Theme.h"

#include <QPainter>

namespace sagwerk {

Switch::Switch(const QString& label, QWidget* parent)
    : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(Theme::font(13));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const {
    const QFontMetrics metrics(font());
    // A 1 px margin surrounds the track. The width is 32 + 8 + the label's advance + 2; the height
    // is the greater of 20 and the font height.
    return QSize(trackWidth + labelSpacing + metrics.horizontalAdvance(text()) + 2,
                 std::max(trackHeight + 2, metrics.height()));
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    painter.setPen(isChecked() ? Qt::NoPen : QPen(Theme::border(), 1));
    painter.setBrush(isChecked() ? Theme::accent() : Theme::hover());
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    const qreal knob = trackHeight - 4;
    // The knob is 14 px (18 − 4) and sits 2 px inside the track: at left + 2 when off, at right −
    // 2 − 14 when on.
    const qreal knobX = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, track.top() + 2, knob, knob));
    if (hasFocus()) {
        QColor ring = Theme::accent();
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The focus ring lies 1 px outside the track, in half-opaque accent.
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), trackHeight / 2.0 + 1, trackHeight / 2.0 + 1);
    }
    painter.setPen(Theme::text());
    painter.drawText(
        QRectF(track.right() + labelSpacing, 0, width() - track.right() - labelSpacing, height()),
        Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace sagwerk
