/*
 * Classifies key events for the key recorder and turns native key presses into the program's key
 * events. decide cancels on Escape, takes function keys on key down, and takes a modifier on a
 * flags change only when the modifier's own mask is set, that is, when the key went down.
 * NativeKeys keeps the set of keys it has seen held and builds the flags from that set.
 */
#include "windows/controls/HotkeyCapture.h"

#include "platform/Hotkey.h"

namespace sagwerk::HotkeyCapture {

namespace {

constexpr std::int64_t escapeKeyCode = 53;

} // namespace

Verdict decide(KeyEvent::Type type, std::int64_t keyCode, std::uint64_t flags) {
    switch (type) {
    case KeyEvent::Type::KeyDown:
        if (keyCode == escapeKeyCode)
            return Verdict::cancel;
        return Hotkey::isFunctionKey(keyCode) ? Verdict::take : Verdict::reject;
    case KeyEvent::Type::FlagsChanged: {
        const auto it = Hotkey::modifiers().find(keyCode);
        if (it == Hotkey::modifiers().end())
            return Verdict::ignore;
        // A modifier going up clears its bit, so only its press is taken.
        return (it->second.mask & flags) != 0 ? Verdict::take : Verdict::ignore;
    }
    case KeyEvent::Type::KeyUp:
        break;
    }
    return Verdict::ignore;
}

bool takenOnRelease(std::int64_t keyCode) {
    const auto it = Hotkey::modifiers().find(keyCode);
    // Left and right Shift, by their bits in the event flags.
    return it != Hotkey::modifiers().end() && (it->second.mask & (0x02 | 0x04)) != 0;
}

std::optional<KeyEvent> NativeKeys::translate(const KeyListener& listener, bool pressed,
                                              std::uint32_t nativeKeyCode, bool autoRepeat) {
    KeyEvent event;
    event.keyCode = listener.keyCode(nativeKeyCode);
    event.isRepeat = autoRepeat;
    // The held set is updated before the flags are built, so a press includes its own mask and a
    // release leaves it out.
    if (pressed)
        held_.insert(event.keyCode);
    else
        held_.erase(event.keyCode);
    if (!Hotkey::reportsFlagsChange(event.keyCode)) {
        event.type = pressed ? KeyEvent::Type::KeyDown : KeyEvent::Type::KeyUp;
        return event;
    }
    if (autoRepeat)
        return std::nullopt;
    event.type = KeyEvent::Type::FlagsChanged;
    for (const auto& [code, modifier] : Hotkey::modifiers())
        if (held_.contains(code))
            event.flags |= modifier.mask;
    return event;
}

} // namespace sagwerk::HotkeyCapture
