/*
 * Draws the logo as five rounded capsules whose sizes are all fractions of one height. capsules()
 * computes the rectangles and markSize() the enclosing size. paint() fills them on any painter, so
 * the widget and other painting code share one geometry. The widget fixes its size to the
 * rounded-up markSize.
 */
#include "windows/theme/LogoMark.h"

#include "windows/theme/Theme.h"

#include <QPainter>

#include <cmath>

namespace sagwerk {

namespace {
// Capsule heights as fractions of the mark's height, left to right; the capsule at index 2 gets
// the accent.
constexpr std::array<qreal, 5> factors{0.35, 0.65, 1.0, 0.65, 0.35};
} // namespace

LogoMark::LogoMark(qreal height, QWidget* parent)
    : QWidget(parent)
    , height_(height) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

QSizeF LogoMark::markSize(qreal height) {
    // Five widths of 0.2 and four gaps of 0.14 add up to 1.0 + 0.56 = 1.56 × height.
    return QSizeF(1.56 * height, height);
}

std::array<QRectF, 5> LogoMark::capsules(qreal height) {
    std::array<QRectF, 5> result;
    const qreal width = 0.2 * height;
    const qreal spacing = 0.14 * height;
    for (std::size_t i = 0; i < result.size(); ++i) {
        const qreal h = height * factors[i];
        // Example at height 18: width 3.6 and step 6.12; capsule 0 is 6.3 high at x 0, y (18 −
        // 6.3) / 2 = 5.85.
        result[i] = QRectF(static_cast<qreal>(i) * (width + spacing), (height - h) / 2, width, h);
    }
    return result;
}

void LogoMark::paint(QPainter& painter, const QPointF& origin, qreal height) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto shapes = capsules(height);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        painter.setBrush(i == 2 ? Theme::accent() : Theme::text());
        const QRectF r = shapes[i].translated(origin);
        // A corner radius of half the width turns each rectangle into a capsule.
        painter.drawRoundedRect(r, r.width() / 2, r.width() / 2);
    }
    // save and restore return the caller's pen, brush and render hints unchanged.
    painter.restore();
}

QSize LogoMark::sizeHint() const {
    const QSizeF size = markSize(height_);
    // Rounding up keeps fractional sizes from clipping: 1.56 × 18 = 28.08 becomes 29 wide.
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

void LogoMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSizeF size = markSize(height_);
    // Centres the mark vertically if the widget is taller than the mark. With the fixed size and a
    // whole-number height the offset is 0.
    paint(painter, QPointF(0, (height() - size.height()) / 2), height_);
}

} // namespace sagwerk
