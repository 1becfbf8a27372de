#pragma once

// Key presses as the user's keyboard makes them, injected through XTest. The
// program sees them like real ones (it only skips the XTest device when told
// to, for its own paste).

#include <chrono>
#include <initializer_list>
#include <set>
#include <string>

// Xlib's own names, without their macros, which clash with Qt's headers.
struct _XDisplay;

namespace sagwerk::test {

class XTestKeyboard final {
public:
    // X key codes of the evdev key map.
    static constexpr unsigned rightAlt = 108;
    static constexpr unsigned leftControl = 37;
    static constexpr unsigned v = 55;
    static constexpr unsigned leftSuper = 133;
    static constexpr unsigned rightSuper = 134;
    static constexpr unsigned returnKey = 36;
    static constexpr unsigned escape = 9;
    static constexpr unsigned capsLock = 66;
    static constexpr unsigned numLock = 77;
    static constexpr unsigned a = 38;
    static constexpr unsigned tab = 23;
    static constexpr unsigned leftShift = 50;
    static constexpr unsigned space = 65;

    // Which keyboard the keys come from: the XTest device, or the X server's
    // own keyboard device ("Xvfb keyboard"), which stands for a physical one.
    enum class Device { xtest, serverKeyboard };

    explicit XTestKeyboard(Device device = Device::xtest);
    // A failed test must not leave a key held for the next one.
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool connected() const;

    // Each returns once the server has taken the event; the result is the
    // moment that happened.
    std::chrono::steady_clock::time_point press(unsigned key) { return send(key, true); }
    std::chrono::steady_clock::time_point release(unsigned key) { return send(key, false); }

    // Ctrl+V, as a hand types it.
    std::chrono::steady_clock::time_point paste();

    // Key events the X server takes each `afterMs` after the one before, by
    // its own clock (XTest's delay). The events carry the server's times,
    // which the program's gestures go by, so a tap stays a tap however late
    // this process runs. Returns once the server has taken the last one.
    struct Step {
        unsigned key;
        bool down;
        int afterMs = 0;
    };
    std::chrono::steady_clock::time_point play(std::initializer_list<Step> steps);
    // A press and its release `holdMs` later.
    std::chrono::steady_clock::time_point tap(unsigned key, int holdMs = 100) {
        return play({{key, true}, {key, false, holdMs}});
    }

    // The keys down on the core keyboard and on every keyboard device, as
    // "device: key codes" lines; empty when no key is down anywhere.
    static std::string keysDownAnywhere();

private:
    std::chrono::steady_clock::time_point send(unsigned key, bool down);
    void queue(unsigned key, bool down, int afterMs);

    _XDisplay* display_;
    void* device_ = nullptr; // the server's keyboard (an XDevice); none for the XTest device
    Device which_;
    std::set<unsigned> held_;
};

} // namespace sagwerk::test
