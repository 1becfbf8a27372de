#pragma once

// The mouse, as a hand moves it, injected through XTest; and a desktop panel
// that reserves a strip of the screen, so the available area differs from it.

#include <QPoint>
#include <QRect>

struct _XDisplay;

namespace sagwerk::test {

class XTestPointer final {
public:
    XTestPointer();
    // A failed test must not leave the button held.
    ~XTestPointer();
    XTestPointer(const XTestPointer&) = delete;
    XTestPointer& operator=(const XTestPointer&) = delete;

    bool connected() const { return display_ != nullptr; }

    void moveTo(QPoint screen);
    void press();
    void release();
    // Press and release at `screen`.
    void click(QPoint screen);
    // Press at `from`, move to `to` in steps, release there.
    void drag(QPoint from, QPoint to);
    // Turns the wheel by `notches` where the pointer is: down when positive.
    void wheel(int notches);

private:
    _XDisplay* display_;
    bool held_ = false;
};

// A dock window of the given screen rectangle that reserves its strip at the
// bottom of the screen through _NET_WM_STRUT_PARTIAL.
class BottomStrut final {
public:
    explicit BottomStrut(int height);
    ~BottomStrut();
    BottomStrut(const BottomStrut&) = delete;
    BottomStrut& operator=(const BottomStrut&) = delete;

    bool connected() const { return display_ != nullptr; }
    // The window manager's work area (_NET_WORKAREA of desktop 0).
    QRect workArea() const;

private:
    _XDisplay* display_;
    unsigned long window_ = 0;
};

} // namespace sagwerk::test
