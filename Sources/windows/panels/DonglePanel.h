#pragma once

#include "platform/Panels.h"
#include "stores/UserDefaults.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace sagwerk {

class DongleView;

// The Wave window: a frameless panel at the bottom, left or right edge of the
// available area of its screen (inside the desktop's panels), or wherever the
// user dragged it in the free dock. On every desktop, above normal windows,
// out of task bars and pagers, and never focused: clicking it leaves the
// keyboard focus with the application being dictated into.
class DonglePanel final : public QWidget, public WavePanel {
    Q_OBJECT

public:
    inline static constexpr const char* dockKey = "dongleDock";
    inline static constexpr const char* centerKey = "dongleCenter";
    static constexpr int edgeGap = 10;
    static constexpr int framesPerSecond = 30;

    // A screen as placement sees it: its whole frame and the part that
    // windows may use.
    struct ScreenArea {
        QRectF frame;
        QRectF available;
    };

    DonglePanel();
    ~DonglePanel() override;

    // The stored dock; bottom when missing or unknown.
    static DongleDock storedDock();
    static bool isVertical(DongleDock dock) { return dock == DongleDock::left || dock == DongleDock::right; }
    static QSize size(DictationState state, DongleDock dock);
    // The centre for a panel of `size`. `current` is the panel's centre now
    // and `placed` whether it was ever placed; `screens` lists the primary
    // screen first.
    static QPointF anchorCenter(DongleDock dock, QSizeF size, QPointF current, bool placed,
                                std::optional<QPointF> stored, const std::vector<ScreenArea>& screens);
    static std::vector<ScreenArea> screenAreas();

    void apply(DictationState state) override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override { return QWidget::isVisible(); }
    QRect frame() const override { return geometry(); }
    DongleDock dock() const override { return dock_; }
    void setDock(DongleDock dock) override;
    void setLevelProvider(std::function<float()> provider) override;
    void setOnClick(std::function<void()> onClick) override;

    DictationState currentState() const { return currentState_; }
    DongleView* view() const { return view_; }
    // The animation timer; present only while recording or processing.
    const QTimer* timer() const { return timer_.get(); }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void savePosition();
    std::optional<QPointF> storedCenter() const;
    void updateMask();
    void prepareWindow();
    bool presentFrame();

    DongleView* view_;
    std::unique_ptr<QTimer> timer_;
    QImage frameImage_;
    DictationState currentState_ = DictationState::idle;
    DongleDock dock_;
    bool placed_ = false;
    bool placing_ = false;
};

} // namespace sagwerk
