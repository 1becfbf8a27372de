#pragma once

#include <deque>
#include <mutex>

namespace sagwerk {

// The key events this program injects through XTest (its paste), so that the
// key listener ignores exactly those: keys other programs inject the same way
// (remote desktops, shared keyboards, on-screen keyboards, xdotool) are the
// user's and must work as the activation key.
class OwnKeyEvents final {
public:
    // How long after its injection an event is still taken for ours.
    static constexpr double window = 1.0;

    static OwnKeyEvents& shared();

    // `now` in seconds of the monotonic clock.
    void injected(unsigned xKeyCode, bool pressed, double now);
    // True, once, for an injected event of the XTest device that matches one
    // of ours from the last `window` seconds.
    bool claim(unsigned xKeyCode, bool pressed, double now);

private:
    struct Event {
        unsigned keyCode;
        bool pressed;
        double at;
    };

    std::mutex mutex_;
    std::deque<Event> events_;
};

} // namespace sagwerk
