/*
 * Paints a fixed-size miniature screen: a rounded hover-coloured panel with a border, a 5 high
 * menu bar and, when a dock is given, a small capsule for the Wave centred where waveCentre puts
 * it. The capsule stands upright for the left and right docks and lies flat for bottom and free.
 */
#include "windows/controls/ScreenSketch.h"

#include "windows/theme/Theme.h"

#include <QPainter>

namespace sagwerk {

ScreenSketch::ScreenSketch(std::optional<DongleDock> dock, QWidget* parent)
    : QWidget(parent)
    , dock_(dock) {
    setFixedSize(sketchSize);
}

QPointF ScreenSketch::waveCentre(DongleDock dock, qreal w, qreal h) {
    switch (dock) {
    case DongleDock::bottom:
        // 8 in from the docking edge; in the 80 × 54 sketch bottom gives (40, 46), left (8, 29)
        // and right (72, 29).
        return {w / 2, h - 8};
    case DongleDock::left:
        return {8, h / 2 + 2};
    case DongleDock::right:
        return {w - 8, h / 2 + 2};
    case DongleDock::free:
        // Free sits up and to the right: 0.68 × 80 = 54.4 and 0.4 × 54 = 21.6 in the standard
        // sketch.
        return {0.68 * w, 0.4 * h};
    }
    // Reached only for a dock value none of the cases covers; it falls back to the sketch's
    // centre.
    return {w / 2, h / 2};
}

void ScreenSketch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    const QRectF screen(0, 0, w, h);
    const QPainterPath shape = Theme::roundedRect(screen, 5);
    painter.fillPath(shape, Theme::hover());
    painter.setPen(QPen(Theme::border(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Theme::roundedRect(screen.adjusted(0.5, 0.5, -0.5, -0.5), 5));
    // The menu bar, centred at (w / 2, 2.5).
    painter.fillRect(QRectF(0, 0, w, 5), Theme::border());

    // With no dock the empty screen alone stands for the Wave being off.
    if (!dock_)
        return;
    const bool vertical = *dock_ == DongleDock::left || *dock_ == DongleDock::right;
    const QSizeF wave = vertical ? QSizeF(7, 22) : QSizeF(22, 7);
    const QPointF centre = waveCentre(*dock_, w, h);
    const QRectF rect(centre.x() - wave.width() / 2, centre.y() - wave.height() / 2, wave.width(),
                      wave.height());
    // Half the shorter side, 3.5, rounds the ends fully into a capsule.
    const qreal r = std::min(wave.width(), wave.height()) / 2;
    painter.setPen(QPen(Theme::accent(), 1.2));
    painter.setBrush(QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    painter.drawRoundedRect(rect, r, r);
}

} // namespace sagwerk
