#include "support/XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace sagwerk::test {

XTestKeyboard::XTestKeyboard()
    : display_(XOpenDisplay(nullptr)) {}

XTestKeyboard::~XTestKeyboard() {
    if (!display_)
        return;
    for (unsigned key : std::set<unsigned>(held_))
        release(key);
    XCloseDisplay(display_);
}

std::chrono::steady_clock::time_point XTestKeyboard::paste() {
    press(leftControl);
    press(v);
    release(v);
    return release(leftControl);
}

std::chrono::steady_clock::time_point XTestKeyboard::send(unsigned key, bool down) {
    if (display_) {
        XTestFakeKeyEvent(display_, key, down ? True : False, CurrentTime);
        XSync(display_, False);
        if (down)
            held_.insert(key);
        else
            held_.erase(key);
    }
    return std::chrono::steady_clock::now();
}

} // namespace sagwerk::test
