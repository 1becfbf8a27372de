#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace sagwerk {

// The statistics icon: three rising strokes of a bar chart, open paths meant
// to be stroked (the sidebar draws them 1.8 wide with round caps).
namespace StatsGlyph {
QPainterPath path(const QRectF& rect);
// Strokes the glyph into `rect` the way the sidebar shows it.
void paint(QPainter& painter, const QRectF& rect, const QColor& colour, qreal lineWidth = 1.8);
} // namespace StatsGlyph

// A bar with rounded top corners (at most `radius`, half the width and the
// height) and square bottom corners.
namespace TopRoundedBar {
QPainterPath path(const QRectF& rect, qreal radius);
} // namespace TopRoundedBar

} // namespace sagwerk
