#pragma once

#include <QScrollBar>

namespace sagwerk {

// A slim vertical scroll bar in Theme colours: no arrows and no track, only
// a rounded thumb in the secondary grey that darkens under the pointer and
// while dragged. Replaces the desktop style's bar, which looks foreign on the
// dark pages.
//
//     scrollArea->setVerticalScrollBar(new SlimScrollBar);
class SlimScrollBar final : public QScrollBar {
    Q_OBJECT

public:
    static constexpr int breadth = 10;
    static constexpr int thumbBreadth = 6;
    static constexpr int minimumThumb = 32;

    explicit SlimScrollBar(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The thumb's rectangle for the current range, value and height.
    QRect thumbRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int valueAt(int thumbTop) const;

    bool hovering_ = false;
    int grab_ = -1; // where in the thumb the drag holds it; -1 while not dragging
};

} // namespace sagwerk
