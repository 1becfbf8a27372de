#pragma once

#include <bitset>

using Display = struct _XDisplay;

namespace sagwerk::XKeyboard {

// The key that gives `keysym` without Shift in the current layout group; else
// in any group (the toolkits match shortcuts of a non-Latin layout on its
// Latin companion); else `fallback`.
unsigned char keyCodeFor(Display* display, unsigned long keysym, unsigned char fallback);

// The keys the keymap gives neither a symbol nor an action in any group: no
// application acts on them, by X key code.
std::bitset<256> silentKeys(Display* display);

} // namespace sagwerk::XKeyboard
