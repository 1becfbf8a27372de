/*
 * Paints a checkable button as a capsule switch with an optional label to its right. sizeHint
 * reserves the track, a one-pixel margin for the focus ring and the label's width. paintEvent
 * places track, knob, ring and label with the same constants, so the two must change together.
 */
#include "windows/controls/ToggleSwitch.h"

#include "windows/theme/Theme.h"

#include <QPainter>

namespace sagwerk {

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : ToggleSwitch(QString(), parent) {}

ToggleSwitch::ToggleSwitch(const QString& label, QWidget* parent)
    : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(Theme::font(13));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    // A pixel of room on each side for the focus ring.
    if (text().isEmpty())
        return {trackWidth + 2, trackHeight + 2};
    const QFontMetrics metrics(font());
    // E.g. a label 60 wide gives 34 + 2 + 8 + 60 + 1 = 105; the height is the larger of the framed
    // track and a text line.
    return {trackWidth + 2 + labelSpacing + metrics.horizontalAdvance(text()) + 1,
            std::max(trackHeight + 2, metrics.height())};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // x = 1 leaves the ring's pixel on the left; vertically the track is centred in whatever
    // height the layout gives.
    const QRectF track(1, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    const qreal radius = trackHeight / 2.0;
    painter.setPen(isChecked() ? Qt::NoPen : QPen(Theme::border(), 1));
    painter.setBrush(isChecked() ? Theme::accent() : Theme::hover());
    // Off: a 1 px outline inset by half a pixel to stay crisp; on: filled at full size with no
    // outline.
    painter.drawRoundedRect(isChecked() ? track : track.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The knob is 16 across, leaving a 2 px gap to the track on every side.
    const qreal knob = trackHeight - 4;
    // With the track spanning 1 to 35, on puts the knob at 35 − 2 − 16 = 17 and off at 3.
    const qreal knobX = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, track.top() + 2, knob, knob));
    if (hasFocus()) {
        QColor ring = Theme::accent();
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // One pixel outside the track, inside the margin sizeHint reserves.
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
    if (text().isEmpty())
        return;
    painter.setPen(Theme::text());
    // The label starts labelSpacing right of the track and takes the rest of the width.
    painter.drawText(
        QRectF(track.right() + labelSpacing, 0, width() - track.right() - labelSpacing, height()),
        Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace sagwerk
