/*
 * A frameless, always-on-top tool window docked to the left, right or bottom edge of the primary
 * screen's free area, with the dock read from and written to UserDefaults. apply() records the
 * dictation state and runs a 30 frames-a-second timer only while recording or processing. Each
 * tick smooths the level from the provider and repaints. paintEvent draws a pill-shaped body and
 * then an error mark, three pulsing dots or five level bars, depending on the state. A left-button
 * release inside the panel calls the click handler.
 */
#include "engine/Dongle.h"

#include "engine/Brand.h"
#include "stores/UserDefaults.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace sagwerk {

namespace {

// Sizes in pixels for the bottom and side docks; the side size is the bottom one turned on end.
constexpr QSize horizontalSize(76, 28);
constexpr QSize verticalSize(28, 76);
constexpr int edgeMargin = 12;

} // namespace

DonglePanel::DonglePanel()
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("wave"));
    setWindowTitle(QStringLiteral("sag-werk Wave"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // A stored value that does not read as a dock falls back to bottom; with nothing stored the
    // member's default stays.
    if (auto stored = UserDefaults::standard().get<QString>(dockKey))
        dock_ = dongleDockFrom(*stored).value_or(DongleDock::bottom);
    // About 33 ms between ticks.
    animation_.setInterval(1000 / 30);
    connect(&animation_, &QTimer::timeout, this, [this] {
        ++frame_;
        const float target = levelProvider_ ? levelProvider_() : 0.0f;
        // Exponential smoothing: from rest, a steady target of 1 gives 0.4, 0.64, 0.784 over three
        // ticks, so the bars ease rather than jump.
        level_ = level_ * 0.6f + target * 0.4f;
        update();
    });
    layOut();
}

void DonglePanel::apply(DictationState state) {
    state_ = state;
    const bool animated = state == DictationState::recording || state == DictationState::processing;
    // Only started when idle, so repeated applies while recording do not restart the timer and
    // push its next tick back.
    if (animated && !animation_.isActive())
        animation_.start();
    else if (!animated)
        animation_.stop();
    update();
}

void DonglePanel::orderFront() {
    layOut();
    show();
    raise();
}

void DonglePanel::orderOut() {
    hide();
}

void DonglePanel::setDock(DongleDock dock) {
    dock_ = dock;
    UserDefaults::standard().set(dockKey, toString(dock).toStdString());
    layOut();
}

void DonglePanel::layOut() {
    const bool vertical = dock_ == DongleDock::left || dock_ == DongleDock::right;
    // Sized first, because the centre computed below uses the new width and height.
    resize(vertical ? verticalSize : horizontalSize);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The available geometry leaves out the desktop's panels, so the Wave sits beside them rather
    // than under them.
    const QRect area = screen->availableGeometry();
    QPoint centre;
    switch (dock_) {
    case DongleDock::left:
        centre = QPoint(area.left() + edgeMargin + width() / 2, area.center().y());
        break;
    case DongleDock::right:
        centre = QPoint(area.right() - edgeMargin - width() / 2, area.center().y());
        break;
    case DongleDock::bottom:
    // A free dock is placed the same way as the bottom one here.
    case DongleDock::free:
        centre = QPoint(area.center().x(), area.bottom() - edgeMargin - height() / 2);
        break;
    }
    // Example: a free area of 1920×1080 at the origin and a bottom dock give a centre of (959,
    // 1053) and a top-left of (921, 1039).
    move(centre - QPoint(width() / 2, height() / 2));
}

void DonglePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the one-pixel outline is not clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Half the short side turns the rounded rectangle into a pill.
    const double radius = std::min(r.width(), r.height()) / 2;
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
    painter.setBrush(QColor(20, 20, 24, 235));
    painter.drawRoundedRect(r, radius, radius);

    const bool vertical = r.height() > r.width();
    const QPointF c = r.center();
    painter.setPen(Qt::NoPen);
    switch (state_) {
    case DictationState::error: {
        painter.setPen(QPen(QColor(255, 159, 10), 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(c.x(), c.y() - 6), QPointF(c.x(), c.y() + 2));
        painter.drawPoint(QPointF(c.x(), c.y() + 6));
        break;
    }
    case DictationState::processing:
        for (int i = -1; i <= 1; ++i) {
            // One full pulse every 30 frames, about a second; each dot lags its neighbour by 0.9
            // rad, so the brightness travels along the row.
            const double phase = std::sin((frame_ / 30.0) * 2 * M_PI - i * 0.9);
            // The alpha swings between 0.05 and 0.85.
            painter.setBrush(QColor::fromRgbF(1, 1, 1, static_cast<float>(0.45 + 0.4 * phase)));
            const QPointF at = vertical ? QPointF(c.x(), c.y() + i * 9) : QPointF(c.x() + i * 9, c.y());
            painter.drawEllipse(at, 2.6, 2.6);
        }
        break;
    case DictationState::idle:
    case DictationState::recording: {
        const bool live = state_ == DictationState::recording;
        painter.setBrush(live ? Brand::accent() : QColor(255, 255, 255, 150));
        static constexpr double shape[] = {0.45, 0.75, 1.0, 0.75, 0.45};
        const double span = (vertical ? r.height() : r.width()) * 0.5;
        const double across = (vertical ? r.width() : r.height()) * 0.55;
        const double w = span / 8.5;
        for (int i = 0; i < 5; ++i) {
            // A level of 0.125 or more already gives full height; below that the bars keep at
            // least a quarter of it. When idle, the height is fixed at 0.35.
            const double gain = live ? std::clamp(0.25 + level_ * 6.0, 0.25, 1.0) : 0.35;
            // No bar gets shorter than it is wide, so a quiet bar stays a round dot.
            const double h = std::max(w, across * shape[i] * gain);
            // For the 74×26 inner area of a bottom dock, w is about 4.35, so bar centres sit about
            // 7.4 px apart.
            const double offset = (i - 2) * 1.7 * w;
            const QRectF bar = vertical ? QRectF(c.x() - h / 2, c.y() + offset - w / 2, h, w)
                                        : QRectF(c.x() + offset - w / 2, c.y() - h / 2, w, h);
            painter.drawRoundedRect(bar, w / 2, w / 2);
        }
        break;
    }
    }
}

void DonglePanel::mouseReleaseEvent(QMouseEvent* event) {
    // Checked on release and inside the panel, so a press that is dragged off the panel does
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_)
        onClick_();
}

} // namespace sagwerk
