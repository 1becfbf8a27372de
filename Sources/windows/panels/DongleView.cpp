#include "windows/panels/DongleView.h"

#include "windows/theme/Theme.h"

#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QImage>
#include <QPixmap>
#include <QWindow>

#include <cmath>

namespace sagwerk {

namespace {

enum class Shape : quint8 { roundedRect, ellipse };

// Sprites are placed and sized in eighths of a pixel.
constexpr int steps = 8;

int eighths(qreal value) {
    return static_cast<int>(std::lround(value * steps));
}

void paintShape(QPainter& painter, Shape shape, const QRectF& rect, qreal radius) {
    if (shape == Shape::ellipse)
        painter.drawEllipse(rect);
    else
        painter.drawRoundedRect(rect, radius, radius);
}

// The dot, its halo and the level bars are the same few shapes at the same
// places 30 times a second, and rasterising their curves costs more than the
// rest of a frame. Each is drawn once per size, colour, sub-pixel offset and
// pixel ratio (sizes and offsets in steps of an eighth of a pixel) and then
// copied, its alpha applied as opacity.
class ShapeSprites {
public:
    void draw(QPainter& painter, Shape shape, const QRectF& rect, qreal radius, const QColor& colour);

private:
    // Enough for every bar height of a recording; a full cache starts over.
    static constexpr qsizetype limit = 512;

    struct Key {
        Shape shape;
        int width, height, radius;
        int offsetX, offsetY;
        int m11, m12, m21, m22;
        QRgb colour;
        qreal ratio;

        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& k, size_t seed = 0) {
            return qHashMulti(seed, static_cast<int>(k.shape), k.width, k.height, k.radius, k.offsetX,
                              k.offsetY, k.m11, k.m12, k.m21, k.m22, k.colour, k.ratio);
        }
    };

    static QImage make(const Key& key);

    // Images, not pixmaps: the cache outlives the application object.
    QHash<Key, QImage> sprites_;
};

void ShapeSprites::draw(QPainter& painter, Shape shape, const QRectF& rect, qreal radius, const QColor& colour) {
    const QTransform& t = painter.worldTransform();
    const auto unit = [](qreal v) { return v == 0 || v == 1 || v == -1; };
    // A copy is exact only under translations and quarter turns.
    const bool axisAligned = (t.m12() == 0 && t.m21() == 0) || (t.m11() == 0 && t.m22() == 0);
    if (t.type() == QTransform::TxProject || !axisAligned || !unit(t.m11()) || !unit(t.m12()) ||
        !unit(t.m21()) || !unit(t.m22())) {
        painter.setBrush(colour);
        paintShape(painter, shape, rect, radius);
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Where the shape lands in device pixels: a whole pixel and the eighths past it.
    const QPointF origin = t.mapRect(rect).topLeft() * ratio;
    const int x = eighths(origin.x());
    const int y = eighths(origin.y());
    const int wholeX = static_cast<int>(std::floor(static_cast<qreal>(x) / steps));
    const int wholeY = static_cast<int>(std::floor(static_cast<qreal>(y) / steps));
    const Key key{shape,
                  eighths(rect.width()),
                  eighths(rect.height()),
                  eighths(radius),
                  x - wholeX * steps,
                  y - wholeY * steps,
                  static_cast<int>(t.m11()),
                  static_cast<int>(t.m12()),
                  static_cast<int>(t.m21()),
                  static_cast<int>(t.m22()),
                  colour.rgb(),
                  ratio};
    auto found = sprites_.constFind(key);
    if (found == sprites_.cend()) {
        if (sprites_.size() >= limit)
            sprites_.clear();
        found = sprites_.insert(key, make(key));
    }
    const qreal opacity = painter.opacity();
    painter.setOpacity(opacity * colour.alphaF());
    if (t.type() <= QTransform::TxTranslate) {
        // A plain shift, the usual case: no painter state to save for it.
        painter.drawImage(QPointF(wholeX / ratio - t.dx(), wholeY / ratio - t.dy()), *found);
    } else {
        painter.save();
        painter.resetTransform();
        painter.drawImage(QPointF(wholeX / ratio, wholeY / ratio), *found);
        painter.restore();
    }
    painter.setOpacity(opacity);
}

QImage ShapeSprites::make(const Key& key) {
    const auto fromEighths = [](int value) { return static_cast<qreal>(value) / steps; };
    const QRectF shape(0, 0, fromEighths(key.width), fromEighths(key.height));
    // The turn of the caller's painter, at the device's scale, placed at the offset.
    QTransform turn(key.m11, key.m12, key.m21, key.m22, 0, 0);
    turn *= QTransform::fromScale(key.ratio, key.ratio);
    const QRectF turned = turn.mapRect(shape);
    turn *= QTransform::fromTranslate(fromEighths(key.offsetX) - turned.left(),
                                      fromEighths(key.offsetY) - turned.top());
    const QRectF placed = turn.mapRect(shape);
    QImage sprite(static_cast<int>(std::ceil(placed.right())) + 1, static_cast<int>(std::ceil(placed.bottom())) + 1,
                  QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    QPainter p(&sprite);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(turn);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(key.colour));
    paintShape(p, key.shape, shape, fromEighths(key.radius));
    p.end();
    sprite.setDevicePixelRatio(key.ratio);
    return sprite;
}

ShapeSprites& sprites() {
    static ShapeSprites cache;
    return cache;
}

} // namespace

DongleView::DongleView(QWidget* parent)
    : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(false);
}

void DongleView::setState(DictationState state) {
    if (state != frame_.state)
        frame_.history.fill(0);
    frame_.state = state;
    update();
}

void DongleView::setVertical(bool vertical) {
    frame_.vertical = vertical;
    update();
}

void DongleView::tick() {
    frame_.phase += 0.25;
    if (frame_.state == DictationState::recording) {
        const float level = levelProvider ? levelProvider() : 0.0f;
        const qreal value = std::min(std::sqrt(std::max<qreal>(level, 0)) * 1.15, 1.0);
        std::move(frame_.history.begin() + 1, frame_.history.end(), frame_.history.begin());
        frame_.history.back() = std::isfinite(value) ? value : 0;
    }
    if (!present || !present())
        update();
}

void DongleView::draw(QPainter& painter, const QRectF& bounds, const Frame& frame) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(r.width(), r.height()) / 2;

    QColor outline;
    qreal lineWidth = 1;
    if (frame.state == DictationState::idle) {
        outline = Theme::accent();
        outline.setAlphaF(frame.hovering ? 1.0f : 0.7f);
        lineWidth = 1.5;
    } else {
        outline = QColor::fromRgbF(1, 1, 1, 0.18f);
    }
    drawCapsule(painter, r, radius, outline, lineWidth);

    switch (frame.state) {
    case DictationState::recording:
    case DictationState::processing:
        painter.save();
        if (frame.vertical) {
            painter.translate(r.center());
            // A quarter turn clockwise on screen: the dot at the top, the meter running down.
            painter.rotate(90);
            painter.translate(-r.height() / 2, -r.width() / 2);
            drawActive(painter, QRectF(0, 0, r.height(), r.width()), frame);
        } else {
            drawActive(painter, r, frame);
        }
        painter.restore();
        break;
    case DictationState::error: {
        QFont font = Theme::font(14, QFont::Bold);
        painter.setFont(font);
        painter.setPen(Theme::orange());
        painter.drawText(r, Qt::AlignCenter, QStringLiteral("!"));
        break;
    }
    case DictationState::idle:
        break;
    }
    painter.restore();
}

void DongleView::drawCapsule(QPainter& painter, const QRectF& r, qreal radius, const QColor& outline,
                             qreal lineWidth) {
    const auto paintShape = [&](QPainter& p, const QRectF& shape) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0.06f, 0.06f, 0.06f, 0.9f));
        p.drawRoundedRect(shape, radius, radius);
        p.setPen(QPen(outline, lineWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(shape, radius, radius);
    };
    // The capsule is the same in every frame of a state: stroking its outline
    // anew 30 times a second costs more than the rest of the frame, so it is
    // drawn once per size, colour and pixel ratio. Only plain translations can
    // reuse it.
    const QTransform& transform = painter.worldTransform();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (transform.type() > QTransform::TxTranslate) {
        paintShape(painter, r);
        return;
    }
    struct Cached {
        QSizeF size;
        QRgb outline = 0;
        qreal lineWidth = 0;
        qreal ratio = 0;
        QPixmap pixmap;
    };
    static Cached cached;
    const QSizeF bounds(r.width() + 1, r.height() + 1);
    if (cached.pixmap.isNull() || cached.size != bounds || cached.outline != outline.rgba() ||
        cached.lineWidth != lineWidth || cached.ratio != ratio) {
        QPixmap pixmap((bounds * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintShape(p, QRectF(QPointF(0.5, 0.5), r.size()));
        p.end();
        cached = {bounds, outline.rgba(), lineWidth, ratio, pixmap};
    }
    painter.drawPixmap(r.topLeft() - QPointF(0.5, 0.5), cached.pixmap);
}

void DongleView::drawActive(QPainter& painter, const QRectF& area, const Frame& frame) {
    painter.setPen(Qt::NoPen);
    const qreal midY = area.center().y();
    if (frame.state == DictationState::recording) {
        QColor halo = Theme::accent();
        halo.setAlphaF(static_cast<float>((std::sin(frame.phase * 0.8) * 0.5 + 0.5) * 0.35));
        sprites().draw(painter, Shape::ellipse, QRectF(8, midY - 8, 16, 16), 0, halo);
        sprites().draw(painter, Shape::ellipse, QRectF(12, midY - 4, 8, 8), 0, Theme::accent());

        const auto n = static_cast<qreal>(frame.history.size());
        for (std::size_t i = 0; i < frame.history.size(); ++i) {
            const auto index = static_cast<qreal>(i);
            const qreal alpha = (index + 1) * 0.55 / n + 0.45;
            const qreal height = frame.history[i] * (area.height() - 8 - 3) + 3;
            sprites().draw(painter, Shape::roundedRect, QRectF(index * 7 + 34, midY - height / 2, 3.5, height),
                           1.75, QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)));
        }
        return;
    }
    const qreal midX = area.center().x();
    const qreal lefts[] = {midX - 15, midX - 3, midX + 9};
    for (int k = 0; k < 3; ++k) {
        const qreal alpha = (std::sin(frame.phase - 0.9 * k) * 0.5 + 0.5) * 0.65 + 0.35;
        sprites().draw(painter, Shape::ellipse, QRectF(lefts[k], midY - 3, 6, 6), 0,
                       QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)));
    }
}

void DongleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, QRectF(rect()), frame_);
}

void DongleView::enterEvent(QEnterEvent* event) {
    frame_.hovering = true;
    update();
    QWidget::enterEvent(event);
}

void DongleView::leaveEvent(QEvent* event) {
    frame_.hovering = false;
    update();
    QWidget::leaveEvent(event);
}

void DongleView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    dragged_ = false;
    systemMove_ = false;
    pressOffset_ = event->position().toPoint();
}

void DongleView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !draggable_)
        return;
    if (!dragged_) {
        // A click that wobbles a pixel is still a click.
        if ((event->position().toPoint() - pressOffset_).manhattanLength() <
            QApplication::startDragDistance())
            return;
        dragged_ = true;
        // The window manager's own move; it keeps the pointer until the
        // button goes up, and the panel reports each new position.
        QWindow* handle = window()->windowHandle();
        systemMove_ = handle && handle->startSystemMove();
        if (systemMove_) {
            pressed_ = false;
            return;
        }
    }
    // Without the window manager's move: follow the pointer ourselves.
    window()->move(event->globalPosition().toPoint() - pressOffset_ - mapTo(window(), QPoint(0, 0)));
}

void DongleView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (dragged_) {
        if (!systemMove_ && onMoved)
            onMoved();
        return;
    }
    if (wasPressed && onClick)
        onClick();
}

} // namespace sagwerk
