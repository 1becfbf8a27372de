#pragma once

#include <QPainterPath>
#include <QRectF>

namespace sagwerk {

// The statistics page's icon: three open vertical strokes rising from the
// bottom of the rectangle, to be stroked.
namespace StatsGlyph {

QPainterPath path(const QRectF& rect);

} // namespace StatsGlyph
} // namespace sagwerk
