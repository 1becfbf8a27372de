#pragma once

#include "platform/Panels.h"
#include "stores/Scheduler.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QPainterPath;

namespace sagwerk {

class BubbleView;

// The bubble beside the Wave: a note, and a text that was not pasted with a
// button to copy it. Dark in light and dark appearance alike, never focused,
// hidden again after its time; a newer note replaces the shown one at once.
class ResultBubble final : public QWidget, public BubblePanel {
    Q_OBJECT

public:
    static constexpr int gap = 10;
    static constexpr int margin = 8;

    ResultBubble();
    ~ResultBubble() override;

    void show(const std::optional<QString>& text, const QString& note, const QRect& near, DongleDock dock,
              double duration, bool showsMic) override;
    void hide() override;

    // The bubble's top-left corner for a bubble of `size` beside `near` in
    // `dock`, kept 8 inside `area` (the top and left edges win when it does
    // not fit).
    static QPointF origin(const QRectF& near, DongleDock dock, QSizeF size, const QRectF& area);
    // The available area of the first screen that `near` touches, else the
    // primary screen's, else 1440 × 900 at the origin.
    static QRectF areaFor(const QRectF& near);

    BubbleView* view() const { return view_; }
    bool hidePending() const { return hideTimer_.isActive() || fallbackTimer_.isActive(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();

    BubbleView* view_ = nullptr;
    TimerHandle hideTimer_;
    QTimer fallbackTimer_;
};

} // namespace sagwerk
