/*
 * Builds three vertical strokes at 20, 50 and 80 percent across, rising 45, 85 and 65 percent of
 * the height from the bottom.
 */
#include "windows/StatsGlyph.h"

namespace sagwerk::StatsGlyph {

QPainterPath path(const QRectF& rect) {
    QPainterPath path;
    for (const auto& [x, height] : {std::pair{0.2, 0.45}, std::pair{0.5, 0.85}, std::pair{0.8, 0.65}}) {
        const qreal at = rect.left() + x * rect.width();
        path.moveTo(at, rect.bottom());
        path.lineTo(at, rect.bottom() - height * rect.height());
    }
    return path;
}

} // namespace sagwerk::StatsGlyph
