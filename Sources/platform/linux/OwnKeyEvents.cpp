/*
 * Keeps a time-stamped queue, under one mutex, of the key events the program injects. injected
 * appends each one; claim first drops events older than window from the front, then removes the
 * first event that matches the key code and direction.
 */
#include "platform/linux/OwnKeyEvents.h"

#include <algorithm>

namespace sagwerk {

OwnKeyEvents& OwnKeyEvents::shared() {
    static OwnKeyEvents events;
    return events;
}

void OwnKeyEvents::injected(unsigned xKeyCode, bool pressed, double now) {
    std::lock_guard guard(mutex_);
    events_.push_back({xKeyCode, pressed, now});
}

bool OwnKeyEvents::claim(unsigned xKeyCode, bool pressed, double now) {
    std::lock_guard guard(mutex_);
    // Pruning from the front relies on events being added in rising time order.
    while (!events_.empty() && now - events_.front().at > window)
        events_.pop_front();
    const auto found = std::find_if(events_.begin(), events_.end(), [&](const Event& event) {
        return event.keyCode == xKeyCode && event.pressed == pressed;
    });
    if (found == events_.end())
        return false;
    events_.erase(found);
    return true;
}

} // namespace sagwerk
