#pragma once

// X key codes (evdev + 8) and the program's own key codes, which are the ones
// "hotkeyKeyCode" stores. No X headers here: the table is plain data.

#include <array>
#include <cstdint>
#include <optional>

namespace sagwerk::x11 {

struct KeyCodePair {
    unsigned x;
    std::int64_t program;
};

// The selectable activation keys, plus the keys the program itself names by
// code: Caps Lock (never counts as another key), Escape and V (the cancel and
// paste-last hot keys). Fn has no X key code; its entry in Hotkey never fires.
// F13 to F20 carry other key names in the default keymap, so codes it is.
inline constexpr std::array<KeyCodePair, 31> keyCodes{{
    {108, 61},  // right Alt
    {64, 58},   // left Alt
    {134, 54},  // right Super
    {133, 55},  // left Super
    {105, 62},  // right Control
    {37, 59},   // left Control
    {62, 60},   // right Shift
    {50, 56},   // left Shift
    {67, 122},  // F1
    {68, 120},  // F2
    {69, 99},   // F3
    {70, 118},  // F4
    {71, 96},   // F5
    {72, 97},   // F6
    {73, 98},   // F7
    {74, 100},  // F8
    {75, 101},  // F9
    {76, 109},  // F10
    {95, 103},  // F11
    {96, 111},  // F12
    {191, 105}, // F13
    {192, 107}, // F14
    {193, 113}, // F15
    {194, 106}, // F16
    {195, 64},  // F17
    {196, 79},  // F18
    {197, 80},  // F19
    {198, 90},  // F20
    {66, 57},   // Caps Lock
    {9, 53},    // Escape
    {55, 9},    // V
}};

inline constexpr unsigned capsLockKeyCode = 66;

// Every other key keeps its X code, moved past all of the program's codes so
// that it can never be taken for an activation key.
inline constexpr std::int64_t unlistedBase = 0x10000;

constexpr std::int64_t programKeyCode(unsigned x) {
    for (const KeyCodePair& pair : keyCodes)
        if (pair.x == x)
            return pair.program;
    return unlistedBase + x;
}

constexpr std::optional<unsigned> xKeyCode(std::int64_t program) {
    for (const KeyCodePair& pair : keyCodes)
        if (pair.program == program)
            return pair.x;
    // A listed key has its own code; moved past the others it names no key
    // (only a hand-edited "hotkeyKeyCode" holds such a number).
    if (program >= unlistedBase && program < unlistedBase + 256) {
        const auto x = static_cast<unsigned>(program - unlistedBase);
        if (programKeyCode(x) == program)
            return x;
    }
    return std::nullopt;
}

} // namespace sagwerk::x11
