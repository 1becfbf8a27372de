#include "engine/Brand.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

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
    const double w = r.width() / 7.8;
    for (int i = 0; i < 5; ++i) {
        const double h = std::max(r.height() * factors[static_cast<std::size_t>(i)], w);
        const QRectF bar(r.left() + i * 1.7 * w, r.center().y() - h / 2, w, h);
        painter.drawRoundedRect(bar, w / 2, w / 2);
    }
    return pixmap;
}

} // namespace

QIcon menuBarImage(DictationState state, const QColor& templateColour) {
    QIcon icon;
    switch (state) {
    case DictationState::error:
        return QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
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
