#pragma once

class QImage;
class QWidget;

namespace sagwerk {

// What the window system must be told about the Wave and the bubble beyond
// Qt's window flags: on every virtual desktop, above normal windows, not in
// the task bar or pager. And whether a compositing manager runs, without
// which translucent window areas show as black and the panels cut their
// shape out with a window mask instead.
class FloatingPanels {
public:
    virtual ~FloatingPanels() = default;

    // Called once the native window exists and again after each show.
    virtual void prepare(QWidget& window) = 0;
    virtual bool compositing() const = 0;
    // Puts a finished frame (the window's size in device pixels, premultiplied
    // ARGB) on the window straight away, past the toolkit's repaint: an
    // animation's frames then cost a fraction. False when that cannot be done
    // here; the caller then repaints as usual.
    virtual bool present(QWidget& window, const QImage& frame) = 0;
};

// The process's panel support; none (the default) keeps Qt's flags alone
// and assumes no compositing manager.
FloatingPanels* floatingPanels();
void setFloatingPanels(FloatingPanels* panels);

} // namespace sagwerk
