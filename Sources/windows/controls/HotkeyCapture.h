#pragma once

#include "platform/KeyListener.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>

namespace sagwerk::HotkeyCapture {

// What the key recorder does with one event while it listens.
enum class Verdict {
    cancel, // Escape: stop, the key stays as it was
    take,   // an activation key went down: store it, stop
    reject, // any other key pressed: hint and beep, keep listening
    ignore, // releases, Caps Lock, other key-ups: keep listening
};

inline const QString rejectHint = QStringLiteral("Modifier- oder Funktionstaste wählen");

// The decision for an event in the program's key codes; `flags` are the
// device-dependent masks of the modifier keys held after the event.
Verdict decide(KeyEvent::Type type, std::int64_t keyCode, std::uint64_t flags);

// Whether a key that `decide` takes is stored only when it comes up again
// with nothing pressed in between: Shift, which starts Shift+Tab, the way
// back through the controls.
bool takenOnRelease(std::int64_t keyCode);

// Turns the native key events our windows receive into the program's key
// events, through the key listener's table, so left and right modifiers stay
// apart. Modifier keys held before listening began are unknown to it; only
// the event's own key matters to the decision.
class NativeKeys final {
public:
    // None for an automatic repeat of a modifier: its flags do not change.
    std::optional<KeyEvent> translate(const KeyListener& listener, bool pressed, std::uint32_t nativeKeyCode,
                                      bool autoRepeat);

private:
    std::set<std::int64_t> held_; // the program's codes of the keys down, as seen here
};

} // namespace sagwerk::HotkeyCapture
