#pragma once

#include "platform/HotkeyGrabber.h"

#include <map>
#include <memory>

namespace sagwerk {

// Global hot keys as passive key grabs on the root window, on an X connection
// of our own that is read on the main thread when its socket has data. Each
// combination is grabbed with every Caps Lock / Num Lock variant, so the locks
// do not matter. V means the key that types "v" in the current layout: the
// grabs follow layout and keymap changes. A press lets the keyboard go at once,
// so what the handler does next (a paste) reaches the focused window. Holding
// the combination fires once. X errors on this connection are caught and
// reported as the grab's status; they never end the program.
class X11HotkeyGrabber final : public HotkeyGrabber {
public:
    // The status of a grab without an X display.
    static constexpr int noDisplay = -1;

    X11HotkeyGrabber();
    ~X11HotkeyGrabber() override;
    X11HotkeyGrabber(const X11HotkeyGrabber&) = delete;
    X11HotkeyGrabber& operator=(const X11HotkeyGrabber&) = delete;

    HotkeyGrab grab(int keyCode, int modifiers, std::function<void()> onPressed) override;
    void release(int id) override;
    // The grabbed key and every key that gives one of its modifiers, as the
    // core keyboard has them down.
    bool isHeld(int id) override;

private:
    struct Connection;
    struct Grab {
        int keyCode = 0;
        int modifiers = 0;
        unsigned xKey = 0; // 0 while the combination has no key in this layout
        unsigned xModifiers = 0;
        std::function<void()> onPressed;
    };

    bool connect();
    unsigned xKeyFor(int keyCode) const;
    // 0, or the X error code of the first variant refused.
    int grabVariants(unsigned xKey, unsigned xModifiers);
    void ungrabVariants(unsigned xKey, unsigned xModifiers);
    void readEventsLater();
    void readEvents();
    void keyboardChanged();

    std::unique_ptr<Connection> connection_;
    std::map<int, Grab> grabs_;
    int nextId_ = 1;
    unsigned heldKey_ = 0; // the grabbed key last pressed, until its release
};

} // namespace sagwerk
