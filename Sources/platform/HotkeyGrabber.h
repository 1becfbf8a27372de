#pragma once

#include <functional>

namespace sagwerk {

// Global hot keys: a combination that reaches only us while it is registered.
// Combinations are given as the program's key code and a modifier mask in the
// encoding of GlobalHotkeys (Command 0x100, Shift 0x200, Option 0x800, Control 0x1000).
class HotkeyGrabber {
public:
    virtual ~HotkeyGrabber() = default;

    // Returns an id > 0 on success, or a negative status code on failure
    // (for example when another client holds the combination).
    virtual int grab(int keyCode, int modifiers, std::function<void()> onPressed) = 0;
    virtual void release(int id) = 0;
};

} // namespace sagwerk
