/*
 * Draws a thin rounded progress line: a full-width border-coloured track with an accent fill over
 * it, whose width filledWidth derives from the stored value. setValue repaints only when the value
 * actually changes.
 */
#include "windows/controls/ProgressLine.h"

#include "windows/theme/Theme.h"

#include <QPainter>

#include <algorithm>

namespace sagwerk {

ProgressLine::ProgressLine(double value, QWidget* parent)
    : QWidget(parent)
    , value_(value) {
    setFixedHeight(lineHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressLine::setValue(double value) {
    if (value == value_)
        return;
    value_ = value;
    update();
}

qreal ProgressLine::filledWidth(double value, qreal width) {
    // Kept at least lineHeight wide so the fill is a round stub; e.g. value 0.5 in a 200 wide bar
    // gives 100, value 0 gives 4.
    return std::max<qreal>(lineHeight, value * width);
}

void ProgressLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A radius of half the height makes both ends semicircular.
    const qreal r = lineHeight / 2.0;
    painter.setBrush(Theme::border());
    painter.drawRoundedRect(QRectF(0, 0, width(), lineHeight), r, r);
    painter.setBrush(Theme::accent());
    painter.drawRoundedRect(QRectF(0, 0, filledWidth(value_, width()), lineHeight), r, r);
}

} // namespace sagwerk
