/*
 * Builds the two vector shapes of the statistics page: the chart icon and a bar with rounded top
 * corners. StatsGlyph::path gives open vertical lines that paint strokes with a round-capped pen,
 * while TopRoundedBar::path gives a closed outline for filling.
 */
#include "windows/pages/StatsGlyph.h"

#include <QPainter>

#include <algorithm>

namespace sagwerk {

QPainterPath StatsGlyph::path(const QRectF& rect) {
    struct Stroke {
        qreal x, height;
    };
    // Each stroke stands at a fraction of the width and rises a fraction of the height from the
    // bottom edge. In a 20×20 rect the middle stroke sits at left + 10 and reaches 17 up.
    static constexpr Stroke strokes[] = {{0.2, 0.45}, {0.5, 0.85}, {0.8, 0.65}};
    QPainterPath glyph;
    for (const Stroke& stroke : strokes) {
        const qreal x = rect.left() + stroke.x * rect.width();
        glyph.moveTo(x, rect.bottom());
        glyph.lineTo(x, rect.bottom() - stroke.height * rect.height());
    }
    return glyph;
}

void StatsGlyph::paint(QPainter& painter, const QRectF& rect, const QColor& colour, qreal lineWidth) {
    // save and restore keep the pen, brush and antialiasing hint local to the glyph.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, lineWidth, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path(rect));
    painter.restore();
}

QPainterPath TopRoundedBar::path(const QRectF& rect, qreal radius) {
    // The radius is clamped to half the width, to the height and to zero. A 12-wide, 5-tall bar
    // asked for radius 6 gets r = 5.
    const qreal r = std::max<qreal>(0, std::min({rect.width() / 2, radius, rect.height()}));
    QPainterPath bar;
    bar.moveTo(rect.left(), rect.bottom());
    bar.lineTo(rect.left(), rect.top() + r);
    // With the corner itself as control point, quadTo curves from the side into the top edge.
    bar.quadTo(rect.left(), rect.top(), rect.left() + r, rect.top());
    bar.lineTo(rect.right() - r, rect.top());
    bar.quadTo(rect.right(), rect.top(), rect.right(), rect.top() + r);
    bar.lineTo(rect.right(), rect.bottom());
    bar.closeSubpath();
    return bar;
}

} // namespace sagwerk
