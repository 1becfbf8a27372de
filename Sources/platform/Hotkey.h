#pragma once

#include <QString>

#include <cstdint>
#include <map>

namespace sagwerk {

// The selectable activation keys: nine modifier keys and F1 to F20, in the
// key codes that "hotkeyKeyCode" stores.
namespace Hotkey {

struct Modifier {
    QString name;
    std::uint64_t mask; // the key's own bit in the event flags
};

const std::map<std::int64_t, Modifier>& modifiers();
const std::map<std::int64_t, QString>& functionKeys();

bool isModifier(std::int64_t keyCode);
bool isFunctionKey(std::int64_t keyCode);

// Caps Lock: never an activation key, nor another key held beside one.
inline constexpr std::int64_t capsLockKeyCode = 57;
// The keys whose presses and releases arrive as a change of the event flags:
// the modifiers and Caps Lock.
bool reportsFlagsChange(std::int64_t keyCode);

// "Rechte Alt", "F5", or "Taste " + the code.
QString name(std::int64_t keyCode);
// A text with key names as a screen reader should say them: the Shift glyph
// in words ("Linke ⇧ halten" becomes "Linke Umschalt halten").
QString spoken(QString text);

} // namespace Hotkey

} // namespace sagwerk
