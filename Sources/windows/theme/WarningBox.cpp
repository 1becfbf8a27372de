/*
 * Paints the warning backdrop from the widget's current rect on each paint: a rounded rectangle of
 * radius 12, filled in orange at 12% opacity and outlined in orange at 35%.
 */
#include "windows/theme/WarningBox.h"

#include "windows/theme/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace sagwerk {

WarningBox::WarningBox(QWidget* parent)
    : QWidget(parent) {}

void WarningBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::orange();
    fill.setAlphaF(0.12);
    QColor outline = Theme::orange();
    outline.setAlphaF(0.35);
    // The half-pixel inset keeps the 1-pixel antialiased outline inside the widget so its outer
    // half is not clipped at the edges.
    const QPainterPath shape = Theme::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
    painter.fillPath(shape, fill);
    painter.strokePath(shape, QPen(outline, 1));
}

} // namespace sagwerk
