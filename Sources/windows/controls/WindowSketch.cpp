/*
 * Paints a miniature application window in fixed greys for a light or dark look: a rounded window,
 * a 30 wide sidebar, four text capsules with the second in the accent, and a 1 px outline. The
 * static paint draws into any rectangle, so other painters can reuse it. The widget's paintEvent
 * only calls it with its own rect and stored flag.
 */
#include "windows/controls/WindowSketch.h"

#include "windows/theme/Theme.h"

#include <QPainter>

namespace sagwerk {

namespace {

// Equal red, green and blue at `level` in 0–1 give a neutral grey; 0.98 is almost white.
QColor white(double level) {
    return QColor::fromRgbF(static_cast<float>(level), static_cast<float>(level), static_cast<float>(level));
}

void capsule(QPainter& painter, const QRectF& rect, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // A radius of half the height rounds both ends fully.
    painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
}

} // namespace

WindowSketch::WindowSketch(bool dark, QWidget* parent)
    : QWidget(parent)
    , dark_(dark) {}

void WindowSketch::paint(QPainter& painter, const QRectF& rect, bool dark) {
    const QColor window = white(dark ? 0.09 : 0.98);
    const QColor sidebar = white(dark ? 0.13 : 0.94);
    const QColor line = white(dark ? 0.28 : 0.85);

    // The outer save and restore hand the caller back its own pen, brush, hints and clip.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Theme::roundedRect(rect, 6);
    painter.fillPath(shape, window);

    // Within the caller's clip (the system preview's triangle), which the
    // outline below keeps too.
    painter.save();
    // Intersecting with the rounded shape keeps the sidebar's square corners inside the window's
    // curve.
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.fillRect(QRectF(rect.left(), rect.top(), 30, rect.height()), sidebar);
    // Four text lines, 5 high with 6 between them, centred beside the sidebar.
    struct Line {
        qreal width;
        bool accent;
    };
    // The block is 4 × 5 + 3 × 6 = 38 high; e.g. a rect 60 high at top 0 puts the first line at y
    // = 11.
    qreal y = rect.top() + (rect.height() - (4 * 5 + 3 * 6)) / 2;
    // 10 right of the 30 wide sidebar.
    const qreal x = rect.left() + 30 + 10;
    for (const Line& l : {Line{50, false}, Line{34, true}, Line{60, false}, Line{40, false}}) {
        capsule(painter, QRectF(x, y, l.width, 5), l.accent ? Theme::accent() : line);
        y += 5 + 6;
    }
    painter.restore();

    painter.setPen(QPen(line, 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the 1 px width so the outline falls inside rect.
    painter.drawPath(Theme::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6));
    painter.restore();
}

void WindowSketch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), dark_);
}

} // namespace sagwerk
