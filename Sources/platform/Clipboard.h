#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace sagwerk {

// All types of the clipboard's content, in the owner's order.
using ClipboardSnapshot = std::vector<std::pair<QString, QByteArray>>;

// The system clipboard, or the primary selection of X11. Counts every change
// by anyone.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual ClipboardSnapshot snapshot() const = 0;
    virtual void write(const ClipboardSnapshot& content) = 0;
    virtual void clear() = 0;
    virtual int changeCount() const = 0;

    // Calls fn once, on the main thread, when another program has read the
    // text of the last write(); never when the content is replaced first.
    // A paste is asynchronous: the target fetches the text when it gets to it.
    virtual void whenFetched(std::function<void()> fn) = 0;
};

// The paste shortcuts and what each pastes.
enum class PasteKeys {
    controlV,      // the clipboard
    controlShiftV, // the clipboard, in most terminal emulators
    shiftInsert,   // the primary selection, in terminals without Ctrl+Shift+V
};

// Synthetic key presses into the focused application.
class KeySender {
public:
    virtual ~KeySender() = default;

    // The paste shortcut of the application that has the focus now.
    virtual PasteKeys pasteKeysOfFocus() const = 0;
    // Sends that shortcut. Every other held modifier is lifted first and left
    // up; the user's own release of it later changes nothing.
    virtual void sendPaste(PasteKeys keys) = 0;
    // Presses and releases a key no application acts upon, so that the
    // modifier held meanwhile comes up as part of a chord: a lone tap of Alt
    // or Super opens a menu bar or a launcher.
    virtual void sendNeutralKey() = 0;
    virtual void beep() = 0;
};

} // namespace sagwerk
