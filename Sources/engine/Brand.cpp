/*
 * Draws the status item's images: five rounded bars whose heights follow per-state factors, or the
 * recoloured warning symbol for errors. Each state's icon gets pixmaps at one, two and three
 * pixels per point, 20×15 up to 60×45 pixels, so the icon can pick the one that fits the display.
 */
#include "engine/Brand.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QSvgRenderer>

#include <array>

namespace sagwerk::Brand {

QColor accent() {
    return QColor::fromRgbF(0.48f, 0.36f, 0.98f, 1.0f);
}

namespace {

QPixmap bars(const std::array<double, 5>& factors, const QColor& fill, int scale) {
    // 20 × 15 points, drawn at `scale` pixels per point.
    const QSizeF size(20, 15);
    QPixmap pixmap((size * scale).toSize());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const QRectF r(QPointF(0, 0), size);
    // Seven point eight widths fill the 20 points: five bars and four gaps of 0.7 width, so bar i
    // starts at i × 1.7w and the last ends at 4 × 1.7w + w = 7.8w.
    const double w = r.width() / 7.8;
    for (int i = 0; i < 5; ++i) {
        // A bar is never shorter than it is wide, so its rounded ends stay whole; the processing
        // factor gives 0.28 × 15 = 4.2 points, above the width of about 2.56.
        const double h = std::max(r.height() * factors[static_cast<std::size_t>(i)], w);
        const QRectF bar(r.left() + i * 1.7 * w, r.center().y() - h / 2, w, h);
        painter.drawRoundedRect(bar, w / 2, w / 2);
    }
    return pixmap;
}

// The warning symbol in `fill`, fitted into the status image's height and
// centred; null when its picture is missing.
QPixmap warning(const QColor& fill, int scale) {
    // One of the program's symbol images (compiled in with the windows).
    QSvgRenderer renderer(QStringLiteral(":/icons/exclamationmark.triangle.svg"));
    if (!renderer.isValid())
        return {};
    const QSizeF size(20, 15);
    QImage image((size * scale).toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        // The symbol fills a 15-point square, 2.5 points in from each side.
        renderer.render(&painter,
                        QRectF((size.width() - size.height()) / 2, 0, size.height(), size.height()));
    }
    // A template image: only its shape counts, the colour is the panel's.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba(fill.red(), fill.green(), fill.blue(), qAlpha(line[x]) * fill.alpha() / 255);
    }
    return QPixmap::fromImage(std::move(image));
}

} // namespace

QIcon menuBarImage(DictationState state, const QColor& templateColour) {
    QIcon icon;
    switch (state) {
    case DictationState::error:
        for (int scale : {1, 2, 3}) {
            const QPixmap image = warning(templateColour, scale);
            // A null image at any scale gives up the drawn icon for the style's warning icon.
            if (image.isNull())
                return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
            icon.addPixmap(image);
        }
        break;
    case DictationState::idle:
        for (int scale : {1, 2, 3})
            icon.addPixmap(bars({0.35, 0.65, 1.0, 0.65, 0.35}, templateColour, scale));
        break;
    case DictationState::recording:
        for (int scale : {1, 2, 3})
            icon.addPixmap(bars({0.55, 0.9, 1.0, 0.9, 0.55}, accent(), scale));
        break;
    case DictationState::processing:
        for (int scale : {1, 2, 3})
            icon.addPixmap(bars({0.28, 0.28, 0.28, 0.28, 0.28}, templateColour, scale));
        break;
    }
    return icon;
}

} // namespace sagwerk::Brand
