#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sagwerk {

// One keyboard event in the key codes of the program's tables (see Hotkey).
struct KeyEvent {
    enum class Type { KeyDown, KeyUp, FlagsChanged };
    Type type = Type::KeyDown;
    std::int64_t keyCode = 0;
    std::uint64_t flags = 0; // device-dependent modifier masks of the keys held after the event
    double time = 0;         // seconds on the monotonic clock
    bool isRepeat = false;   // automatic repeat of a key that is already down
};

// Listen-only, system-wide keyboard events. Nothing is grabbed: every event
// also reaches the focused application.
class KeyListener {
public:
    virtual ~KeyListener() = default;

    // Starts listening; false when the display or its input extension is
    // missing. The handler runs on the main thread.
    virtual bool install(std::function<void(const KeyEvent&)> handler) = 0;
    virtual bool isInstalled() const = 0;

    // The program's key code of a key as the display numbers it: the native
    // scan code of a key event in one of the program's own windows. The same
    // table as the listener's events; a key the program has no code for gets
    // one past all of the program's codes.
    virtual std::int64_t keyCode(std::uint32_t nativeKeyCode) const = 0;
};

// The keys and mouse buttons held right now.
class InputState {
public:
    virtual ~InputState() = default;

    // True when any key other than `exceptKeyCode` and Caps Lock, or the left,
    // right or middle mouse button, is held.
    virtual bool otherInputDown(std::int64_t exceptKeyCode) const = 0;
};

} // namespace sagwerk
