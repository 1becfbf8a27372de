/*
 * Maps the program's key codes to display names and, for modifiers, their own flag bit, using two
 * tables built once on first use. The is-functions test membership in those tables. name() looks
 * in the modifier table first, then the function-key table, and otherwise gives a generic label.
 * spoken() rewrites the Shift glyph for screen readers.
 */
#include "platform/Hotkey.h"

namespace sagwerk {

namespace Hotkey {

const std::map<std::int64_t, Modifier>& modifiers() {
    // A function-local static is built on the first call and kept for the life of the program, so
    // the returned reference stays valid.
    static const std::map<std::int64_t, Modifier> table{
        {61, {QStringLiteral("Rechte Alt"), 0x40}},    {58, {QStringLiteral("Linke Alt"), 0x20}},
        {54, {QStringLiteral("Rechte Super"), 0x10}},  {55, {QStringLiteral("Linke Super"), 0x08}},
        {62, {QStringLiteral("Rechte Strg"), 0x2000}}, {59, {QStringLiteral("Linke Strg"), 0x01}},
        {60, {QStringLiteral("Rechte ⇧"), 0x04}},      {56, {QStringLiteral("Linke ⇧"), 0x02}},
        {63, {QStringLiteral("Fn"), 0x800000}},
    };
    return table;
}

const std::map<std::int64_t, QString>& functionKeys() {
    static const std::map<std::int64_t, QString> table{
        {122, QStringLiteral("F1")},  {120, QStringLiteral("F2")},  {99, QStringLiteral("F3")},
        {118, QStringLiteral("F4")},  {96, QStringLiteral("F5")},   {97, QStringLiteral("F6")},
        {98, QStringLiteral("F7")},   {100, QStringLiteral("F8")},  {101, QStringLiteral("F9")},
        {109, QStringLiteral("F10")}, {103, QStringLiteral("F11")}, {111, QStringLiteral("F12")},
        {105, QStringLiteral("F13")}, {107, QStringLiteral("F14")}, {113, QStringLiteral("F15")},
        {106, QStringLiteral("F16")}, {64, QStringLiteral("F17")},  {79, QStringLiteral("F18")},
        {80, QStringLiteral("F19")},  {90, QStringLiteral("F20")},
    };
    return table;
}

bool isModifier(std::int64_t keyCode) {
    return modifiers().count(keyCode) != 0;
}

// Caps Lock is not in the modifier table, so isModifier(57) is false while this is true: it
// arrives as a flags change but cannot be picked as a modifier.
bool reportsFlagsChange(std::int64_t keyCode) {
    return isModifier(keyCode) || keyCode == capsLockKeyCode;
}

bool isFunctionKey(std::int64_t keyCode) {
    return functionKeys().count(keyCode) != 0;
}

// A code in neither table gets a number label: 57, Caps Lock, gives "Taste 57".
QString name(std::int64_t keyCode) {
    if (auto it = modifiers().find(keyCode); it != modifiers().end())
        return it->second.name;
    if (auto it = functionKeys().find(keyCode); it != functionKeys().end())
        return it->second;
    return QStringLiteral("Taste ") + QString::number(keyCode);
}

// The text is taken by value, so every "⇧" is replaced in the copy that is returned.
QString spoken(QString text) {
    return text.replace(QStringLiteral("⇧"), QStringLiteral("Umschalt"));
}

} // namespace Hotkey

} // namespace sagwerk
