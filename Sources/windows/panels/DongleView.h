#pragma once

#include "platform/UiTypes.h"

#include <QPoint>
#include <QWidget>

#include <array>
#include <functional>

namespace sagwerk {

// The Wave's content: the capsule, and in it the state: an accent outline
// while idle, a pulsing dot with a scrolling level meter while recording,
// three pulsing dots while processing, an orange "!" on error. Drawn rotated
// by -90° in the left and right docks.
class DongleView final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t historyCount = 14;
    using History = std::array<qreal, historyCount>;

    // Everything one frame is drawn from.
    struct Frame {
        DictationState state = DictationState::idle;
        bool vertical = false;
        bool hovering = false;
        qreal phase = 0;
        History history{};
    };

    explicit DongleView(QWidget* parent = nullptr);

    // A different state starts the level history over at 14 zeros.
    void setState(DictationState state);
    void setVertical(bool vertical);
    void setDraggable(bool draggable) { draggable_ = draggable; }

    // One animation step (30 a second): the phase advances by 0.25; while
    // recording the oldest level leaves and √level × 1.15 (at most 1) comes in.
    void tick();

    std::function<float()> levelProvider = [] { return 0.0f; };
    // Shows a tick's frame past the widget repaint; false when it cannot, and
    // the view then repaints as usual.
    std::function<bool()> present;
    std::function<void()> onClick;
    std::function<void()> onMoved;

    const Frame& frame() const { return frame_; }
    bool draggable() const { return draggable_; }
    // The current press turned into a drag (free dock only).
    bool dragged() const { return dragged_; }

    // Draws a frame into `bounds` (the view's rectangle).
    static void draw(QPainter& painter, const QRectF& bounds, const Frame& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static void drawCapsule(QPainter& painter, const QRectF& r, qreal radius, const QColor& outline,
                            qreal lineWidth);
    static void drawActive(QPainter& painter, const QRectF& area, const Frame& frame);

    Frame frame_;
    bool draggable_ = false;
    bool pressed_ = false;
    bool dragged_ = false;
    bool systemMove_ = false;
    QPoint pressOffset_;
};

} // namespace sagwerk
