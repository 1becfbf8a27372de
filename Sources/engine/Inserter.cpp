#include "engine/Inserter.h"

#include "platform/Clipboard.h"
#include "platform/Platform.h"
#include "stores/Scheduler.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace sagwerk::Inserter {

namespace {

// The previous clipboard comes back this long after the paste at the earliest,
// and once the target has fetched the text; a target that never fetches it
// gets the old content back after the longest wait.
constexpr double restoreDelay = 0.5;
constexpr double longestWait = 5.0;
const QString plainText = QStringLiteral("text/plain;charset=utf-8");

// One board our text went on: the clipboard, and the primary selection for
// a terminal that pastes from there.
struct Board {
    Clipboard* board = nullptr;
    ClipboardSnapshot before;
    int ours = 0;
    // Handed over to a later paste, or put back.
    bool done = false;
};

struct PendingRestore {
    std::vector<Board> boards;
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
    for (Board& board : pending.boards) {
        if (std::exchange(board.done, true))
            continue;
        const ClipboardSnapshot before = std::move(board.before);
        // Someone copied or selected meanwhile: theirs wins.
        if (board.board->changeCount() != board.ours)
            continue;
        board.board->clear();
        board.board->write(before);
    }
}

// The restores still waiting to run.
std::vector<std::weak_ptr<PendingRestore>> waiting;

// What a board held before our paste. While an earlier paste's text is still
// on it, the user's content is the one that paste is waiting to put back: it
// moves over to this paste, else it would be lost for good.
ClipboardSnapshot userContent(Clipboard* board) {
    std::erase_if(waiting, [](const auto& pending) {
        const auto alive = pending.lock();
        return !alive || alive->done;
    });
    for (const auto& entry : waiting) {
        const auto previous = entry.lock();
        for (Board& held : previous->boards) {
            if (held.board == board && !held.done && board->changeCount() == held.ours) {
                held.done = true;
                return std::move(held.before);
            }
        }
    }
    return board->snapshot();
}

} // namespace

void paste(const QString& text, bool restoreClipboard) {
    KeySender* keySender = platform().keySender;
    const PasteKeys keys = keySender->pasteKeysOfFocus();
    std::vector<Clipboard*> boards{platform().clipboard};
    // Shift+Insert pastes the primary selection; the clipboard gets the text
    // all the same, for the user's own paste and for a terminal set to paste
    // the clipboard with it.
    if (keys == PasteKeys::shiftInsert && platform().selection)
        boards.push_back(platform().selection);

    auto pending = std::make_shared<PendingRestore>();
    for (Clipboard* board : boards) {
        Board& held = pending->boards.emplace_back();
        held.board = board;
        if (restoreClipboard)
            held.before = userContent(board);
        board->clear();
        board->write({{plainText, text.toUtf8()},
                      {QLatin1String(transient), QByteArray()},
                      {QLatin1String(passwordManagerHint), QByteArrayLiteral("secret")}});
        held.ours = board->changeCount();
        // An empty board before keeps the dictated text.
        held.done = held.before.empty();
    }

    if (std::all_of(pending->boards.begin(), pending->boards.end(),
                    [](const Board& held) { return held.done; })) {
        keySender->sendPaste(keys);
        return;
    }

    waiting.push_back(pending);
    // Putting the old content back before the target has fetched the text
    // would paste the old content. The target reads one of the boards.
    for (const Board& held : pending->boards) {
        held.board->whenFetched([pending] {
            pending->fetched = true;
            if (pending->due)
                restore(*pending);
        });
    }
    Scheduler* scheduler = platform().scheduler;
    pending->deadline = scheduler->after(longestWait, [pending] { restore(*pending); });
    scheduler->after(restoreDelay, [pending] {
        pending->due = true;
        if (pending->fetched)
            restore(*pending);
    });

    keySender->sendPaste(keys);
}

void putPlainText(const QString& text) {
    Clipboard* clipboard = platform().clipboard;
    clipboard->clear();
    clipboard->write({{plainText, text.toUtf8()}});
}

} // namespace sagwerk::Inserter
