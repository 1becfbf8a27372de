#pragma once

#include <functional>

namespace sagwerk {

// The outcome of one grab: an id > 0 once the combination is ours, else the
// status that says why not (an X error code, 10 when another client holds it).
struct HotkeyGrab {
    int id = 0;
    int status = 0;
};

// Global hot keys: a combination that reaches only us while it is registered.
// Combinations are given as the program's key code and a modifier mask in the
// encoding of GlobalHotkeys (Command 0x100, Shift 0x200, Option 0x800, Control 0x1000).
class HotkeyGrabber {
public:
    virtual ~HotkeyGrabber() = default;

    virtual HotkeyGrab grab(int keyCode, int modifiers, std::function<void()> onPressed) = 0;
    virtual void release(int id) = 0;
    // Whether any key of the grabbed combination is down right now.
    virtual bool isHeld(int id) = 0;
};

} // namespace sagwerk
