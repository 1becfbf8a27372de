#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace sagwerk {

// All types of the clipboard's content, in the owner's order.
using ClipboardSnapshot = std::vector<std::pair<QString, QByteArray>>;

// What one read of the content brought.
struct ClipboardRead {
    // Why some types are missing.
    enum class Gap {
        none,
        ownerSilent, // the owner left a request unanswered for too long
        tooLarge,    // beyond what a read holds
        outOfTime,   // the read was ended before it got to them
        noDisplay,   // no connection to the X server
    };

    // The types read in full, in the owner's order.
    ClipboardSnapshot content;
    // The types that could not be read in full, in the owner's order; just
    // "TARGETS" when not even the list of types came. Types the owner
    // refuses to hand out are no gap: they are left out silently.
    QStringList missing;
    Gap gap = Gap::none;
    // How long the owner had left its last request unanswered.
    double silentFor = 0;
};

// A read of the content under way on a thread of its own.
class ClipboardReading {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~ClipboardReading() = default;

    // Waits for the read to end, at most until the deadline; true once it has.
    virtual bool waitUntil(Deadline deadline) = 0;
    // How long the owner has left the request under way unanswered, in
    // seconds; 0 while none waits. An owner that keeps answering is sending
    // a large content, one that does not is hung.
    virtual double silentFor() = 0;
    // Ends the read at once and hands over what it brought: everything read
    // in full so far, and what is missing.
    virtual ClipboardRead take() = 0;
};

// The system clipboard, or the primary selection of X11. Counts every change
// by anyone.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Starts reading the whole content without keeping the main thread: the
    // owner of the content may be slow, hung or hold hundreds of megabytes.
    // The read is bounded in time and in size.
    virtual std::shared_ptr<ClipboardReading> startReading() = 0;

    // Starts a read now for a paste soon after; a read started ahead before
    // ends.
    void readAhead() {
        dropReadAhead();
        aheadChanges_ = changeCount();
        ahead_ = startReading();
    }
    // The read for a paste now: the one started ahead while the content has
    // not changed since it began, else a new one. The read ahead serves this
    // paste only.
    std::shared_ptr<ClipboardReading> readForPaste() {
        auto ahead = std::exchange(ahead_, nullptr);
        if (ahead && changeCount() == aheadChanges_)
            return ahead;
        if (ahead)
            ahead->take();
        return startReading();
    }
    // Ends a read started ahead that no paste will use.
    void dropReadAhead() {
        if (auto ahead = std::exchange(ahead_, nullptr))
            ahead->take();
    }
    virtual void write(const ClipboardSnapshot& content) = 0;
    virtual void clear() = 0;
    virtual int changeCount() const = 0;

    // Calls fn once, on the main thread, when another program has read the
    // text of the last write(); never when the content is replaced first.
    // A paste is asynchronous: the target fetches the text when it gets to it.
    virtual void whenFetched(std::function<void()> fn) = 0;

private:
    std::shared_ptr<ClipboardReading> ahead_;
    int aheadChanges_ = 0;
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
    // Whether that shortcut pastes the primary selection. Asked as a
    // recording starts: an implementation answers without the slower
    // questions that only tell the other shortcuts apart.
    virtual bool focusPastesSelection() const { return pasteKeysOfFocus() == PasteKeys::shiftInsert; }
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
