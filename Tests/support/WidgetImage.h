#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cmath>

namespace sagwerk::test {

// A widget and its children painted into a transparent image at `ratio`
// device pixels per point, as a screen of that ratio would show them.
inline QImage renderWidget(QWidget& widget, qreal ratio = 1.0) {
    widget.ensurePolished();
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The colour at a point given in points (not device pixels), un-premultiplied.
inline QColor colourAt(const QImage& image, QPointF point) {
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(point.x() * ratio), static_cast<int>(point.y() * ratio));
}

// Channels within `tolerance` of 255 levels; alpha compared too.
inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace sagwerk::test

// Readable colours in failure messages.
inline void PrintTo(const QColor& colour, std::ostream* os) {
    *os << colour.name(QColor::HexArgb).toStdString();
}
