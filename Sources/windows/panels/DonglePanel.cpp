#include "windows/panels/DonglePanel.h"

#include "platform/FloatingPanels.h"
#include "windows/Accessible.h"
#include "windows/panels/DongleView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace sagwerk {

namespace {

// The 1440 × 900 area placement falls back to without any screen.
const QRectF noScreen(0, 0, 1440, 900);

const Setting<QString> dockSetting{DonglePanel::dockKey, QStringLiteral("bottom")};

QRectF centred(QPointF centre, QSizeF size) {
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

// The state as a screen reader says it.
QString spoken(DictationState state) {
    switch (state) {
    case DictationState::idle:
        return QStringLiteral("Bereit");
    case DictationState::recording:
        return QStringLiteral("Nimmt auf");
    case DictationState::processing:
        return QStringLiteral("Verarbeitet");
    case DictationState::error:
        return QStringLiteral("Fehler");
    }
    return {};
}

QRect toPixels(const QRectF& rect) {
    return QRect(static_cast<int>(std::lround(rect.x())), static_cast<int>(std::lround(rect.y())),
                 static_cast<int>(std::lround(rect.width())), static_cast<int>(std::lround(rect.height())));
}

} // namespace

DonglePanel::DonglePanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    , view_(new DongleView(this))
    , dock_(storedDock()) {
    setObjectName(QStringLiteral("wave"));
    setWindowTitle(QStringLiteral("sag-werk Wave"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 54, 26);
    view_->setGeometry(rect());
    view_->setVertical(isVertical(dock_));
    view_->setDraggable(dock_ == DongleDock::free);
    view_->onMoved = [this] { savePosition(); };
    view_->present = [this] { return presentFrame(); };
    // On the bus the Wave is a button, pressed as it is clicked, that tells
    // its state; its drawing is not read.
    Accessible::setPressAction(this, [this] {
        if (view_->onClick)
            view_->onClick();
    });
    Accessible::setRole(view_, QAccessible::Graphic);
    setAccessibleDescription(spoken(currentState_));
    apply(DictationState::idle);

    // Follow a changed screen arrangement or desktop panel.
    const auto follow = [this] { apply(currentState_); };
    const auto watch = [this, follow](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, follow);
        connect(screen, &QScreen::geometryChanged, this, follow);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [watch, follow](QScreen* screen) {
        watch(screen);
        follow();
    });
    // A removed screen is still listed while this signal runs.
    connect(qApp, &QGuiApplication::screenRemoved, this,
            [this, follow] { QTimer::singleShot(0, this, follow); });
}

DonglePanel::~DonglePanel() = default;

DongleDock DonglePanel::storedDock() {
    return dongleDockFrom(UserDefaults::standard().value(dockSetting)).value_or(DongleDock::bottom);
}

QSize DonglePanel::size(DictationState state, DongleDock dock) {
    QSize horizontal;
    switch (state) {
    case DictationState::idle:
        horizontal = QSize(46, 14);
        break;
    case DictationState::recording:
        horizontal = QSize(142, 32);
        break;
    case DictationState::processing:
        horizontal = QSize(70, 26);
        break;
    case DictationState::error:
        // Upright, the "!" needs more room across than the swap gives.
        if (isVertical(dock))
            return QSize(30, 54);
        horizontal = QSize(54, 26);
        break;
    }
    return isVertical(dock) ? horizontal.transposed() : horizontal;
}

std::vector<DonglePanel::ScreenArea> DonglePanel::screenAreas() {
    std::vector<ScreenArea> areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.push_back({QRectF(primary->geometry()), QRectF(primary->availableGeometry())});
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            areas.push_back({QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    return areas;
}

QPointF DonglePanel::anchorCenter(DongleDock dock, QSizeF size, QPointF current, bool placed,
                                  std::optional<QPointF> stored, const std::vector<ScreenArea>& screens) {
    // The screen the panel is on, else the primary one.
    QRectF area = noScreen;
    if (!screens.empty()) {
        area = screens.front().available;
        for (const ScreenArea& screen : screens)
            if (screen.frame.contains(current)) {
                area = screen.available;
                break;
            }
    }
    const QPointF bottom(area.center().x(), area.bottom() - edgeGap - size.height() / 2);
    switch (dock) {
    case DongleDock::left:
        return QPointF(area.left() + edgeGap + size.width() / 2, area.center().y());
    case DongleDock::right:
        return QPointF(area.right() - edgeGap - size.width() / 2, area.center().y());
    case DongleDock::free: {
        // State changes grow and shrink the Wave around its centre; the
        // stored centre counts only for the first placement.
        QPointF centre = bottom;
        if (placed) {
            centre = current;
        } else if (stored) {
            for (const ScreenArea& screen : screens)
                if (screen.frame.contains(*stored)) {
                    centre = *stored;
                    break;
                }
        }
        // Kept wholly inside the available area of its screen: the switch
        // from an upright dock, or growing near an edge, would push it out.
        QRectF inside = area;
        for (const ScreenArea& screen : screens)
            if (screen.frame.contains(centre)) {
                inside = screen.available;
                break;
            }
        const qreal halfWidth = size.width() / 2;
        const qreal halfHeight = size.height() / 2;
        return QPointF(
            std::max(std::min(centre.x(), inside.right() - halfWidth), inside.left() + halfWidth),
            std::max(std::min(centre.y(), inside.bottom() - halfHeight), inside.top() + halfHeight));
    }
    case DongleDock::bottom:
        break;
    }
    return bottom;
}

std::optional<QPointF> DonglePanel::storedCenter() const {
    const auto value = UserDefaults::standard().object(centerKey);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto x = value->find("x");
    const auto y = value->find("y");
    if (x == value->end() || y == value->end() || !x->is_number() || !y->is_number())
        return std::nullopt;
    const QPointF point(x->get<double>(), y->get<double>());
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return std::nullopt;
    return point;
}

void DonglePanel::apply(DictationState state) {
    if (state != currentState_) {
        setAccessibleDescription(spoken(state));
        Accessible::announce(this, spoken(state));
    }
    currentState_ = state;
    view_->setState(state);
    const QSize panelSize = size(state, dock_);
    const QPointF centre =
        anchorCenter(dock_, QSizeF(panelSize), QRectF(geometry()).center(), placed_,
                     dock_ == DongleDock::free ? storedCenter() : std::nullopt, screenAreas());
    placing_ = true;
    setGeometry(toPixels(centred(centre, QSizeF(panelSize))));
    placing_ = false;
    placed_ = true;

    timer_.reset();
    if (state == DictationState::recording || state == DictationState::processing) {
        timer_ = std::make_unique<QTimer>();
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(1000 / framesPerSecond);
        connect(timer_.get(), &QTimer::timeout, view_, &DongleView::tick);
        // A hidden Wave has nothing to show: its timer waits for orderFront.
        if (isVisible())
            timer_->start();
    }
}

void DonglePanel::setDock(DongleDock dock) {
    dock_ = dock;
    UserDefaults::standard().set(dockKey, toString(dock).toStdString());
    view_->setVertical(isVertical(dock));
    view_->setDraggable(dock == DongleDock::free);
    apply(currentState_);
}

void DonglePanel::setLevelProvider(std::function<float()> provider) {
    view_->levelProvider = provider ? std::move(provider) : [] { return 0.0f; };
}

void DonglePanel::setOnClick(std::function<void()> onClick) {
    view_->onClick = std::move(onClick);
}

void DonglePanel::orderFront() {
    apply(currentState_);
    updateMask();
    show();
    raise();
    prepareWindow();
    if (timer_)
        timer_->start();
}

void DonglePanel::orderOut() {
    if (timer_)
        timer_->stop();
    hide();
}

void DonglePanel::savePosition() {
    const QPointF centre = QRectF(geometry()).center();
    UserDefaults::standard().set(centerKey, nlohmann::json{{"x", centre.x()}, {"y", centre.y()}});
}

void DonglePanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager moves the panel while the user drags it.
    if (!placing_ && dock_ == DongleDock::free && view_->dragged())
        savePosition();
}

void DonglePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    view_->setGeometry(rect());
    updateMask();
}

bool DonglePanel::event(QEvent* event) {
    if (event->type() == QEvent::WinIdChange) {
        prepareWindow();
        updateMask();
    }
    return QWidget::event(event);
}

void DonglePanel::prepareWindow() {
    if (FloatingPanels* panels = floatingPanels(); panels && testAttribute(Qt::WA_WState_Created))
        panels->prepare(*this);
}

// Thirty frames a second through the widget repaint (an update request, the
// backing store, its clip and flush) cost several times the drawing; a frame
// drawn here goes to the window in one request. Qt's own repaints (state,
// hover, exposure) still draw the same frame.
bool DonglePanel::presentFrame() {
    FloatingPanels* panels = floatingPanels();
    if (!panels || !isVisible())
        return false;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(QWidget::size()) * ratio).toSize();
    if (frameImage_.size() != pixels || frameImage_.devicePixelRatio() != ratio) {
        frameImage_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        frameImage_.setDevicePixelRatio(ratio);
    }
    frameImage_.fill(Qt::transparent);
    QPainter painter(&frameImage_);
    DongleView::draw(painter, QRectF(view_->geometry()), view_->frame());
    painter.end();
    return panels->present(*this, frameImage_);
}

void DonglePanel::updateMask() {
    // With a compositing manager the clear corners are see-through; without
    // one they would show black, so the window takes the capsule's shape.
    QWindow* window = windowHandle();
    if (!window)
        return;
    FloatingPanels* panels = floatingPanels();
    if (panels && panels->compositing()) {
        window->setMask({});
        return;
    }
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(r.width(), r.height()) / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(r, radius, radius);
    window->setMask(QRegion(capsule.toFillPolygon().toPolygon()));
}

} // namespace sagwerk
