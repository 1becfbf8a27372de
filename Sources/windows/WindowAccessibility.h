#pragma once

namespace sagwerk {

// Our titled windows are plain widgets, which Qt puts on the accessibility
// bus as a "filler"; screen readers announce a window only as a "frame".
// Installs the factory that gives them the window role, and those of our
// controls; once, after the application object exists.
void installWindowAccessibility();

} // namespace sagwerk
