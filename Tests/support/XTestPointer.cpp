/*
 * Injects pointer motion, left-button and wheel events through XTest on a display connection of
 * its own, and maps a dock window that reserves a strip along the bottom of the screen. Each
 * injected event is followed by XSync, so a call returns only after the server has handled it. The
 * composite gestures wait between steps with QTest::qWait, which also runs the Qt event loop so
 * the program under test can react. Every member does nothing when the display could not be
 * opened. BottomStrut creates its window in the constructor, destroys it in the destructor and
 * reads the work area from the root window.
 */
#include "support/XTestPointer.h"

// Qt before Xlib, whose macros clash with Qt's headers.
#include <QTest>

#include <cstdlib>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace sagwerk::test {

XTestPointer::XTestPointer()
    : display_(XOpenDisplay(nullptr)) {}

XTestPointer::~XTestPointer() {
    if (!display_)
        return;
    // The release goes through the same connection, so it has to happen before XCloseDisplay.
    if (held_)
        release();
    XCloseDisplay(display_);
}

void XTestPointer::moveTo(QPoint screen) {
    if (!display_)
        return;
    // Screen -1 makes XTest use the screen the pointer is on, and CurrentTime sends the event
    // without delay.
    XTestFakeMotionEvent(display_, -1, screen.x(), screen.y(), CurrentTime);
    // Without the sync the request could stay in Xlib's output buffer after the call returns.
    XSync(display_, False);
}

void XTestPointer::press() {
    if (!display_)
        return;
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    // The flag is set only after the press is synced, and the destructor relies on it to release
    // the button.
    held_ = true;
}

void XTestPointer::release() {
    if (!display_)
        return;
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    held_ = false;
}

void XTestPointer::click(QPoint screen) {
    moveTo(screen);
    // The pause lets the motion reach the widget before the press arrives, so the press lands on
    // the new position.
    QTest::qWait(50);
    press();
    QTest::qWait(30);
    release();
}

void XTestPointer::drag(QPoint from, QPoint to) {
    moveTo(from);
    QTest::qWait(50);
    press();
    QTest::qWait(50);
    constexpr int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the fraction from truncating to zero; from (0,0) to
        // (100,50) puts step 3 at (30,15), and step 10 lands exactly on `to`.
        moveTo(from + (to - from) * i / steps);
        QTest::qWait(20);
    }
    // Holding still before the release lets the target handle the last motion while the button is
    // still down.
    QTest::qWait(100);
    release();
}

void XTestPointer::wheel(int notches) {
    if (!display_)
        return;
    // Buttons 4 and 5 are the wheel's up and down.
    const unsigned button = notches > 0 ? 5 : 4;
    for (int i = 0; i < std::abs(notches); ++i) {
        // Each notch is a press and release of the wheel button, synced as a pair and followed by
        // a pause.
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XSync(display_, False);
        QTest::qWait(30);
    }
}

BottomStrut::BottomStrut(int height)
    : display_(XOpenDisplay(nullptr)) {
    if (!display_)
        return;
    const int screen = DefaultScreen(display_);
    const int width = DisplayWidth(display_, screen);
    const int screenHeight = DisplayHeight(display_, screen);
    // The window spans the full width along the bottom edge; on a 1080-high screen with height 40
    // it starts at y 1040.
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, screenHeight - height,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
    // The dock type lets the window manager treat the window as a panel and honour its strut.
    Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    // left, right, top, bottom, then the start and end of each strip.
    long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    // Only the first four values, with the bottom one set, go into the older property for window
    // managers that read only that one.
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
    // Mapping comes last so the window manager already sees the type and struts when it takes the
    // window.
    XMapWindow(display_, window_);
    XSync(display_, False);
}

BottomStrut::~BottomStrut() {
    if (!display_)
        return;
    if (window_)
        XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

QRect BottomStrut::workArea() const {
    if (!display_)
        return {};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QRect area;
    // Four 32-bit items are read, the x, y, width and height of the first desktop; a missing
    // property or a short one leaves the QRect empty.
    if (XGetWindowProperty(display_, DefaultRootWindow(display_),
                           XInternAtom(display_, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && count >= 4) {
        const auto* values = reinterpret_cast<long*>(data);
        area = QRect(static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                     static_cast<int>(values[3]));
    }
    // Xlib may return data even when the check above fails, so it is freed on either path.
    if (data)
        XFree(data);
    return area;
}

} // namespace sagwerk::test
