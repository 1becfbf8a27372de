#include "engine/Inserter.h"

#include "platform/Clipboard.h"
#include "platform/Platform.h"
#include "stores/Scheduler.h"

#include <memory>

namespace sagwerk::Inserter {

namespace {

// The previous clipboard comes back this long after the paste at the earliest,
// and once the target has fetched the text; a target that never fetches it
// gets the old content back after the longest wait.
constexpr double restoreDelay = 0.5;
constexpr double longestWait = 5.0;
const QString plainText = QStringLiteral("text/plain;charset=utf-8");

struct PendingRestore {
    Clipboard* clipboard = nullptr;
    ClipboardSnapshot before;
    int ours = 0;
    bool fetched = false;
    bool due = false;
    bool done = false;
    TimerHandle deadline;
};

void restore(PendingRestore& pending) {
    if (pending.done)
        return;
    pending.done = true;
    pending.deadline.cancel();
    const ClipboardSnapshot before = std::move(pending.before);
    Clipboard* clipboard = platform().clipboard;
    // Someone copied meanwhile: theirs wins.
    if (clipboard->changeCount() != pending.ours)
        return;
    clipboard->clear();
    clipboard->write(before);
}

// The restore still waiting to run, if any.
std::weak_ptr<PendingRestore> waiting;

// What the clipboard held before our paste. While an earlier paste's text is
// still on it, the user's content is the one that paste is waiting to put
// back: it moves over to this paste, else it would be lost for good.
ClipboardSnapshot userContent(Clipboard* clipboard) {
    const auto previous = waiting.lock();
    if (previous && !previous->done && previous->clipboard == clipboard &&
        clipboard->changeCount() == previous->ours) {
        previous->done = true;
        previous->deadline.cancel();
        return std::move(previous->before);
    }
    return clipboard->snapshot();
}

} // namespace

void paste(const QString& text, bool restoreClipboard) {
    Clipboard* clipboard = platform().clipboard;
    const ClipboardSnapshot before = restoreClipboard ? userContent(clipboard) : ClipboardSnapshot{};

    clipboard->clear();
    clipboard->write({{plainText, text.toUtf8()},
                      {QLatin1String(transient), QByteArray()},
                      {QLatin1String(passwordManagerHint), QByteArrayLiteral("secret")}});

    // An empty clipboard before leaves the dictated text where it is.
    if (before.empty()) {
        platform().keySender->sendPaste();
        return;
    }

    auto pending = std::make_shared<PendingRestore>();
    pending->clipboard = clipboard;
    pending->before = before;
    waiting = pending;
    pending->ours = clipboard->changeCount();
    // Putting the old content back before the target has fetched the text
    // would paste the old content.
    clipboard->whenFetched([pending] {
        pending->fetched = true;
        if (pending->due)
            restore(*pending);
    });
    Scheduler* scheduler = platform().scheduler;
    pending->deadline = scheduler->after(longestWait, [pending] { restore(*pending); });
    scheduler->after(restoreDelay, [pending] {
        pending->due = true;
        if (pending->fetched)
            restore(*pending);
    });

    platform().keySender->sendPaste();
}

void putPlainText(const QString& text) {
    Clipboard* clipboard = platform().clipboard;
    clipboard->clear();
    clipboard->write({{plainText, text.toUtf8()}});
}

} // namespace sagwerk::Inserter
