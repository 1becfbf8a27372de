#pragma once

#include "platform/Panels.h"

#include <QTimer>
#include <QWidget>

namespace sagwerk {

// The Wave: a small floating panel at a screen edge that shows the state and
// the level, and starts or ends a dictation when clicked. It never takes the
// keyboard focus from the application being dictated into.
class DonglePanel final : public QWidget, public WavePanel {
    Q_OBJECT

public:
    inline static constexpr const char* dockKey = "dongleDock";

    DonglePanel();

    void apply(DictationState state) override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override { return QWidget::isVisible(); }
    QRect frame() const override { return QWidget::frameGeometry(); }
    DongleDock dock() const override { return dock_; }
    void setDock(DongleDock dock) override;
    void setLevelProvider(std::function<float()> provider) override { levelProvider_ = std::move(provider); }
    void setOnClick(std::function<void()> onClick) override { onClick_ = std::move(onClick); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layOut();

    DictationState state_ = DictationState::idle;
    DongleDock dock_ = DongleDock::bottom;
    std::function<float()> levelProvider_;
    std::function<void()> onClick_;
    QTimer animation_;
    float level_ = 0;
    int frame_ = 0;
};

} // namespace sagwerk
