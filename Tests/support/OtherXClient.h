#pragma once

// Another program on the headless desktop's display that competes for the
// same key combinations as ours.

#include <X11/Xlib.h>

#include <vector>

namespace sagwerk::test {

// Lock variants as X modifier masks: none, Caps Lock, Num Lock (Mod2 in the
// default keymap), both.
inline constexpr unsigned lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Another program on the same display that wants the same keys. Its X errors
// are noted here; everyone else's go on to the handler before it.
class OtherXClient final {
public:
    OtherXClient()
        : display_(XOpenDisplay(nullptr)) {
        own_ = display_;
        previous_ = XSetErrorHandler(&OtherXClient::note);
    }
    ~OtherXClient() {
        XCloseDisplay(display_);
        own_ = nullptr;
        XSetErrorHandler(previous_);
    }
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    // The X error codes of grabbing each lock variant (0 for success).
    std::vector<int> grab(unsigned key, unsigned modifiers) {
        std::vector<int> errors;
        for (unsigned lock : lockVariants) {
            error_ = 0;
            XGrabKey(display_, static_cast<int>(key), modifiers | lock, XDefaultRootWindow(display_), False,
                     GrabModeAsync, GrabModeAsync);
            XSync(display_, False);
            errors.push_back(error_);
        }
        return errors;
    }
    int grabExactly(unsigned key, unsigned modifiers) {
        error_ = 0;
        XGrabKey(display_, static_cast<int>(key), modifiers, XDefaultRootWindow(display_), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        return error_;
    }
    void ungrab(unsigned key, unsigned modifiers) {
        for (unsigned lock : lockVariants)
            XUngrabKey(display_, static_cast<int>(key), modifiers | lock, XDefaultRootWindow(display_));
        XSync(display_, False);
    }

private:
    static int note(Display* display, XErrorEvent* event) {
        if (display == own_) {
            error_ = event->error_code;
            return 0;
        }
        return previous_ ? previous_(display, event) : 0;
    }

    Display* display_;
    static inline Display* own_ = nullptr;
    static inline int error_ = 0;
    static inline XErrorHandler previous_ = nullptr;
};

} // namespace sagwerk::test
