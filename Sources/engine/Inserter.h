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
// target has fetched the text, at the latest after five seconds.
void paste(const QString& text, bool restoreClipboard);

// Replaces the clipboard with the text as plain text only.
void putPlainText(const QString& text);

} // namespace sagwerk::Inserter
