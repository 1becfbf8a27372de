#pragma once

class QWindow;

namespace sagwerk {

// Whether a visible modal window keeps input from `window`, by Qt's rules: an
// application-modal one holds every other window, a window-modal one the
// windows it was opened from; pop-ups and tool tips are never held.
bool blockedByModal(const QWindow* window);

} // namespace sagwerk
