/*
 * Turns a Symbol's table index into a painted, tinted SVG. Each index gets one cached
 * QSvgRenderer. paint() renders it into an offscreen mask sized in device pixels, recolours the
 * mask with SourceIn and draws it into the target box. icon() wraps the same paint in a
 * QIconEngine that resolves its ThemeColor on every paint, so icons follow changes of appearance.
 * named() and at() build Symbols at run time: named returns nullopt for an unknown name, and at
 * clamps the index.
 */
#include "windows/theme/Symbol.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace sagwerk {

namespace {

// One parsed renderer per symbol, made on first use (main thread only).
QSvgRenderer& rendererFor(const Symbol& symbol, std::size_t index) {
    // Indexed like Symbol::names; each slot stays empty until its symbol is first painted and then
    // lives for the rest of the program.
    static std::array<std::unique_ptr<QSvgRenderer>, Symbol::names.size()> renderers;
    auto& renderer = renderers[index];
    if (!renderer)
        renderer = std::make_unique<QSvgRenderer>(symbol.resourcePath());
    return *renderer;
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(Symbol symbol, ThemeColor colour)
        : symbol_(symbol)
        , colour_(std::move(colour)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor colour = colour_.resolve();
        // A disabled icon keeps 40 % of the colour's alpha.
        if (mode == QIcon::Disabled)
            colour.setAlphaF(colour.alphaF() * 0.4f);
        symbol_.paint(*painter, rect, colour);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // A plain pixmap request is a scaled request at ratio 1.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(scale);
        {
            // The inner scope ends the painter before the image is handed to QPixmap.
            QPainter painter(&image);
            // The painter works in logical pixels, so at scale 2 a 32 × 32 image is painted
            // through a 16 × 16 rect.
            paint(&painter, QRect(QPoint(0, 0), (QSizeF(size) / scale).toSize()), mode, state);
        }
        return QPixmap::fromImage(std::move(image));
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(symbol_, colour_); }
    QString key() const override { return QStringLiteral("sagwerk-symbol"); }
    QString iconName() override { return symbol_.name(); }
    // An engine always has a symbol to draw, so the icon is never null.
    bool isNull() override { return false; }

private:
    Symbol symbol_;
    ThemeColor colour_;
};

} // namespace

std::optional<Symbol> Symbol::named(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    // The bytes are compared directly against the table's ASCII names.
    const std::string_view wanted(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // A linear search over the table. The private (index, int) constructor bypasses the consteval
    // name check, which a run-time string could not pass.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted)
            return Symbol(i, 0);
    return std::nullopt;
}

Symbol Symbol::at(std::size_t index) {
    // An index past the end is clamped to the last entry: at(99) yields the final name in the
    // table.
    return Symbol(std::min(index, names.size() - 1), 0);
}

QString Symbol::name() const {
    const std::string_view raw = names[index_];
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

QString Symbol::resourcePath() const {
    return QStringLiteral(":/icons/%1.svg").arg(name());
}

int Symbol::boxFor(int pixelSize) {
    // Example: 13 gives lround(15.6) = 16, and 12 gives lround(14.4) = 14.
    return static_cast<int>(std::lround(pixelSize * 1.2));
}

void Symbol::paint(QPainter& painter, const QRectF& box, const QColor& colour) const {
    QSvgRenderer& renderer = rendererFor(*this, index_);
    // The symbol is square, so it fits the shorter side: a 20 × 16 box gives a 16-pixel square at
    // x offset 2.
    const qreal side = std::min(box.width(), box.height());
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // Render black into a mask at device resolution, then tint it.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Taking the larger of m11 and m12 also accounts for a scaled or rotated painter, so the mask
    // has enough pixels.
    const qreal scale =
        ratio * std::max(std::abs(painter.transform().m11()), std::abs(painter.transform().m12()));
    // Example: side 16 at ratio 2 gives a 32-pixel mask. A scale below 1 is raised to 1, and at
    // least one pixel is always made.
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * std::max(scale, 1.0))));
    QImage mask(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps the rendered alpha and replaces every colour with the fill, so any SVG
        // colour becomes `colour`.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), colour);
    }
    painter.save();
    // Smooth sampling matters when the mask is drawn smaller than its pixel size.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, mask);
    painter.restore();
}

QIcon Symbol::icon(ThemeColor colour) const {
    // QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(*this, std::move(colour)));
}

} // namespace sagwerk
