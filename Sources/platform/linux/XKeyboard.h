#pragma once

using Display = struct _XDisplay;

namespace sagwerk::XKeyboard {

// The key that gives `keysym` without Shift in the current layout group; else
// in any group (the toolkits match shortcuts of a non-Latin layout on its
// Latin companion); else `fallback`.
unsigned char keyCodeFor(Display* display, unsigned long keysym, unsigned char fallback);

} // namespace sagwerk::XKeyboard
