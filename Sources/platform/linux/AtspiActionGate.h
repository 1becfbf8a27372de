#pragma once

namespace sagwerk {

// A mouse click cannot reach a window behind an open modal dialog; Qt's
// AT-SPI bridge lets every call through, so a screen reader could press a
// button behind "Statistik zurücksetzen?" or type into a field there. The
// gate stands in front of the bridge: a call that changes something (an
// action, focus, text, a value, a selection) on an object whose window a
// modal dialog blocks is refused; reading passes. It also gives the span of
// a text without attributes, which Qt's line edits leave empty.
namespace AtspiActionGate {

// Once, after the application object exists; takes effect when the bridge
// connects to the accessibility bus.
void install();

} // namespace AtspiActionGate

} // namespace sagwerk
