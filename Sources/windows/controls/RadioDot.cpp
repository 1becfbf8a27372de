/*
 * A fixed 16 × 16 widget that paints a ring, in the accent when selected and the border colour
 * otherwise, plus a centred accent dot when selected. setSelected repaints only on a real change.
 */
#include "windows/controls/RadioDot.h"

#include "windows/theme/Theme.h"

#include <QPainter>

namespace sagwerk {

RadioDot::RadioDot(bool selected, QWidget* parent)
    : QWidget(parent)
    , selected_(selected) {
    setFixedSize(16, 16);
}

void RadioDot::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

void RadioDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ring = selected_ ? Theme::accent() : Theme::border();
    // The 1.5 stroke is centred on the circle's edge.
    painter.setPen(QPen(ring, 1.5));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the 1.5 stroke so the ring stays inside the box: 0.75 + 14.5 + 0.75 = 16.
    painter.drawEllipse(QRectF(0.75, 0.75, 14.5, 14.5));
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent());
        // (16 − 8) / 2 = 4 centres the 8 wide dot.
        painter.drawEllipse(QRectF(4, 4, 8, 8));
    }
}

} // namespace sagwerk
