#pragma once

#include <QString>

namespace sagwerk::Inserter {

// The marker that tells clipboard managers not to record the entry.
inline constexpr const char* transient = "org.nspasteboard.TransientType";
// The hint the Linux clipboard managers honour for the same purpose.
inline constexpr const char* passwordManagerHint = "x-kde-passwordManagerHint";

// Puts the text on the clipboard with the transient markers (and on the
// primary selection too when the focused terminal pastes from there), sends
// the paste shortcut to the focused application and, with restoreClipboard,
// puts the previous content of each back afterwards unless it changed
// meanwhile or was empty: half a second after the paste, or later once the
// target has fetched the text, at the latest after five seconds. The previous
// content comes from readAhead or is read now; either way the paste waits for
// it a short while at most and puts back what was read in full by then.
void paste(const QString& text, bool restoreClipboard);

// Starts reading what the clipboard holds (and the primary selection, when
// the focused terminal pastes from there) in the background, for the next
// paste to put back: its owner may be slow, hung or hold hundreds of
// megabytes, and the user speaks for seconds before the paste. That paste
// takes the read if the board has not changed since it began.
void readAhead();

// Replaces the clipboard with the text as plain text only.
void putPlainText(const QString& text);

} // namespace sagwerk::Inserter
