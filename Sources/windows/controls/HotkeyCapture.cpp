#include "windows/controls/HotkeyCapture.h"

#include "platform/Hotkey.h"
#include "platform/linux/X11KeyCodes.h"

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

std::optional<KeyEvent> NativeKeys::translate(bool pressed, unsigned xKeyCode, bool autoRepeat) {
    KeyEvent event;
    event.keyCode = x11::programKeyCode(xKeyCode);
    event.isRepeat = autoRepeat;
    const bool flagsKey = Hotkey::isModifier(event.keyCode) || event.keyCode == x11::capsLockProgramCode;
    if (xKeyCode < held_.size())
        held_.set(xKeyCode, pressed);
    if (!flagsKey) {
        event.type = pressed ? KeyEvent::Type::KeyDown : KeyEvent::Type::KeyUp;
        return event;
    }
    if (autoRepeat)
        return std::nullopt;
    event.type = KeyEvent::Type::FlagsChanged;
    for (const auto& [code, modifier] : Hotkey::modifiers()) {
        const auto x = x11::xKeyCode(code);
        if (x && *x < held_.size() && held_.test(*x))
            event.flags |= modifier.mask;
    }
    return event;
}

} // namespace sagwerk::HotkeyCapture
