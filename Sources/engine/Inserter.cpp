#include "engine/Inserter.h"

#include "platform/Clipboard.h"
#include "platform/Platform.h"
#include "stores/DiagLog.h"
#include "stores/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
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
// How long a paste waits for the reads of the previous content, all boards
// together: a hung owner delays the paste no longer. An owner still sending
// (a large image whose read the user's speech did not cover) is waited for in
// steps while it answers, up to the longest read: its content is the user's.
constexpr std::chrono::milliseconds hungAfter{400};
constexpr std::chrono::milliseconds answerStep{200};
constexpr std::chrono::seconds longestRead{5};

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

// While an earlier paste's text is still on a board, the user's content is
// the one that paste is waiting to put back: it moves over to this paste,
// else it would be lost for good.
std::optional<ClipboardSnapshot> handedOver(Clipboard* board) {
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
    return std::nullopt;
}

QString secondsText(double seconds) {
    return QString::number(seconds, 'f', 1);
}

// What could not be read goes to the log: what was read in full comes back,
// the rest is lost to the user.
void logGaps(Clipboard* board, const ClipboardRead& read) {
    if (read.missing.isEmpty())
        return;
    const QString name =
        board == platform().selection ? QStringLiteral("Auswahl") : QStringLiteral("Zwischenablage");
    const bool nothing = read.missing == QStringList{QStringLiteral("TARGETS")};
    QString why;
    switch (read.gap) {
    case ClipboardRead::Gap::ownerSilent:
        why = QStringLiteral("ihr Besitzer antwortet nicht, seit %1 s").arg(secondsText(read.silentFor));
        break;
    case ClipboardRead::Gap::tooLarge:
        why = QStringLiteral("zu groß");
        break;
    case ClipboardRead::Gap::noDisplay:
        why = QStringLiteral("keine Verbindung zum X-Server");
        break;
    case ClipboardRead::Gap::none:
    case ClipboardRead::Gap::outOfTime:
        why = read.silentFor > 0 ? QStringLiteral("keine Zeit mehr, ihr Besitzer antwortet seit %1 s nicht")
                                       .arg(secondsText(read.silentFor))
                                 : QStringLiteral("keine Zeit mehr");
        break;
    }
    DiagLog::write(nothing ? QStringLiteral("%1 nicht gelesen, bleibt leer (%2)").arg(name, why)
                           : QStringLiteral("%1 nicht ganz gelesen, fehlt: %2 (%3)")
                                 .arg(name, read.missing.join(QStringLiteral(", ")), why));
}

double toSeconds(std::chrono::milliseconds duration) {
    return std::chrono::duration<double>(duration).count();
}

// What each board held before our paste.
std::vector<ClipboardSnapshot> contentBefore(const std::vector<Clipboard*>& boards) {
    std::vector<ClipboardSnapshot> before(boards.size());
    std::vector<std::shared_ptr<ClipboardReading>> reads(boards.size());
    for (std::size_t i = 0; i < boards.size(); ++i) {
        if (auto handed = handedOver(boards[i]))
            before[i] = std::move(*handed);
        else
            reads[i] = boards[i]->readForPaste();
    }
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start + hungAfter;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        if (!reads[i])
            continue;
        while (!reads[i]->waitUntil(deadline) && reads[i]->silentFor() < toSeconds(answerStep) &&
               deadline < start + longestRead)
            deadline = std::min(std::chrono::steady_clock::now() + answerStep, start + longestRead);
        ClipboardRead read = reads[i]->take();
        logGaps(boards[i], read);
        before[i] = std::move(read.content);
    }
    return before;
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

    std::vector<ClipboardSnapshot> before =
        restoreClipboard ? contentBefore(boards) : std::vector<ClipboardSnapshot>(boards.size());
    // A read started ahead serves this paste only.
    for (Clipboard* board : {platform().clipboard, platform().selection})
        if (board)
            board->dropReadAhead();

    auto pending = std::make_shared<PendingRestore>();
    for (std::size_t i = 0; i < boards.size(); ++i) {
        Clipboard* board = boards[i];
        Board& held = pending->boards.emplace_back();
        held.board = board;
        held.before = std::move(before[i]);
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

void readAhead() {
    const Platform& p = platform();
    std::vector<Clipboard*> boards{p.clipboard};
    if (p.selection && p.keySender->focusPastesSelection())
        boards.push_back(p.selection);
    for (Clipboard* board : {p.clipboard, p.selection})
        if (board)
            board->dropReadAhead();
    for (Clipboard* board : boards)
        board->readAhead();
}

void putPlainText(const QString& text) {
    Clipboard* clipboard = platform().clipboard;
    // Nothing will be put back.
    clipboard->dropReadAhead();
    clipboard->clear();
    clipboard->write({{plainText, text.toUtf8()}});
}

} // namespace sagwerk::Inserter
