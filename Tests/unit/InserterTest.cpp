/*
 * Drives Inserter's paste path against freshly installed fake platform services, then checks the
 * clipboard, the primary selection, the keys sent and the diagnostic log. A paste writes the
 * dictated text to the clipboard and sends the paste key that the focused target asks for. Later
 * it puts the user's earlier content back. The fake scheduler's advance moves time, so the 0.5 s
 * restore, the wait for a slow target (capped at 5 s) and the short wait for hung owners can each
 * be pinned to a step. Read-ahead tests check that a read begun earlier serves exactly one paste,
 * and a final table checks how FocusInspector classifies the focused element.
 */
#include "engine/Inserter.h"
#include "engine/FocusInspector.h"
#include "fakes/FakePlatform.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <chrono>

#include <gmock/gmock.h>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The user's clipboard before a paste. It holds two entries, so a restore that brings back only
// some of the types, as in the hung-owner test, fails the whole-snapshot comparison.
const ClipboardSnapshot imageAndFile{
    {QStringLiteral("image/png"), QByteArrayLiteral("\x89PNG")},
    {QStringLiteral("text/uri-list"), QByteArrayLiteral("file:///home/anna/Bild.png\r\n")},
};

class InserterTest : public ::testing::Test {
protected:
    // Every test starts from newly installed fakes and wiped user data. The table tests below
    // install the fakes again for each row, so every row starts over with fakes of its own.
    void SetUp() override {
        fakes = &FakePlatform::install();
        wipeUserData();
    }

    FakePlatform* fakes = nullptr;
};

TEST_F(InserterTest, PastesTheTextMarkedForClipboardManagers) {
    fakes->clipboard.copyFromElsewhere(imageAndFile);
    // Passing true asks for a restore. Until then the clipboard holds only the text as UTF-8 plain
    // text plus two marker entries, one empty and one with a fixed value; the image and file
    // entries are gone.
    Inserter::paste(QStringLiteral("Grüße"), true);

    EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Grüße")));
    EXPECT_EQ(fakes->clipboard.content,
              (ClipboardSnapshot{
                  {QStringLiteral("text/plain;charset=utf-8"), QString("Grüße").toUtf8()},
                  {QStringLiteral("org.nspasteboard.TransientType"), QByteArray()},
                  {QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")},
              }));
}

TEST_F(InserterTest, PutsThePreviousClipboardBackHalfASecondLater) {
    fakes->clipboard.copyFromElsewhere(imageAndFile);
    Inserter::paste(QStringLiteral("Text"), true);
    // At 0.49 s the dictated text is still there, and the next 0.01 s brings back the exact
    // earlier snapshot, so the restore happens at 0.5 s and not a step earlier.
    fakes->scheduler.advance(0.49);
    EXPECT_EQ(fakes->clipboard.plainText(), QStringLiteral("Text"));
    fakes->scheduler.advance(0.01);
    EXPECT_EQ(fakes->clipboard.content, imageAndFile);
}

// A target that is slow to fetch the text must not get the old content.
TEST_F(InserterTest, WaitsForTheTargetToFetchTheTextBeforeRestoring) {
    // Each row pairs a fetch time with the expected restore time. The restore comes at 0.5 s or at
    // the fetch, whichever is later, and at 5.0 s if the target never fetches. For example, a
    // fetch at 0.0 gives 0.5, one at 1.2 gives 1.2, and none gives 5.0.
    struct Row {
        const char* name;
        std::optional<double> fetchedAt; // seconds after the paste; none: never
        double restoredAt;
    };
    const std::vector<Row> rows{
        {"fetched at once", 0.0, 0.5},
        {"fetched late", 1.2, 1.2},
        {"fetched just before the longest wait", 4.9, 4.9},
        {"never fetched", std::nullopt, 5.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fakes = &FakePlatform::install();
        // The late-fetching target does not take the text by itself; the loop below calls fetch()
        // at the row's time.
        fakes->keySender.targetFetchesLate = true;
        fakes->clipboard.copyFromElsewhere(imageAndFile);
        Inserter::paste(QStringLiteral("Text"), true);

        // Steps of 10 ms; the fetch happens at the start of its step.
        std::optional<double> restoredAt;
        int changesAfterRestore = 0;
        // 601 steps of 10 ms cover 0 to 6.0 s, which is past the 5 s cap. lround turns a fetch
        // time into its step index, so 1.2 s becomes step 120 even if 1.2 * 100 falls just short
        // in floating point.
        for (int step = 0; step <= 600; ++step) {
            const double t = step / 100.0;
            if (row.fetchedAt && std::lround(*row.fetchedAt * 100) == step)
                fakes->clipboard.fetch();
            if (!restoredAt && fakes->clipboard.content == imageAndFile) {
                restoredAt = t;
                // The change count at the first restore. Any later write raises it, and the check
                // after the loop reports that as a second restore.
                changesAfterRestore = fakes->clipboard.changes;
            }
            fakes->scheduler.advance(0.01);
        }
        ASSERT_TRUE(restoredAt.has_value());
        EXPECT_NEAR(*restoredAt, row.restoredAt, 0.011); // one step of rounding
        EXPECT_EQ(fakes->clipboard.changes, changesAfterRestore) << "restored more than once";
    }
}

// A second paste while the first restore still waits (its target ignored
// Ctrl+V) must not take the first dictated text for the user's clipboard.
TEST_F(InserterTest, SecondPasteWhileARestoreWaitsKeepsTheUsersClipboard) {
    const ClipboardSnapshot copiedBetween{{QStringLiteral("text/plain"), QByteArrayLiteral("dazwischen")}};
    struct Row {
        const char* name;
        bool copyBetween;       // another program copies between the pastes
        bool secondFetches;     // the second target fetches its text
        ClipboardSnapshot back; // what the clipboard finally holds
    };
    const std::vector<Row> rows{
        {"second target fetches", false, true, imageAndFile},
        {"second target ignores it too", false, false, imageAndFile},
        {"copied between the pastes", true, true, copiedBetween},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fakes = &FakePlatform::install();
        fakes->keySender.targetFetchesLate = true;
        fakes->clipboard.copyFromElsewhere(imageAndFile);
        Inserter::paste(QStringLiteral("Eins"), true);
        // At 0.3 s the first target has still not fetched, so its restore is still waiting when
        // the second paste writes "Zwei". That paste must keep, as what comes back, the snapshot
        // from before "Eins", or whatever another program copied in between.
        fakes->scheduler.advance(0.3);
        if (row.copyBetween)
            fakes->clipboard.copyFromElsewhere(copiedBetween);
        Inserter::paste(QStringLiteral("Zwei"), true);
        EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Eins"), QStringLiteral("Zwei")));
        if (row.secondFetches)
            fakes->clipboard.fetch();
        // When the second target fetches at once, its restore is due 0.5 s later. The row where
        // nothing fetches is only checked after the following 6 s, which outlast the 5 s cap.
        fakes->scheduler.advance(0.5);
        if (row.secondFetches) {
            EXPECT_EQ(fakes->clipboard.content, row.back) << "not restored half a second after the paste";
        }
        // Changes are counted before the long wait; a row that already restored at 0.5 s must not
        // write again in the 6 s that follow.
        const int changes = fakes->clipboard.changes;
        fakes->scheduler.advance(6.0);
        EXPECT_EQ(fakes->clipboard.content, row.back);
        if (row.secondFetches) {
            EXPECT_EQ(fakes->clipboard.changes, changes) << "restored twice";
        }
    }
}

TEST_F(InserterTest, LeavesTheClipboardAloneWhenThereIsNothingToRestore) {
    struct Row {
        const char* name;
        ClipboardSnapshot before;
        bool restore;
        bool targetFetchesLate;
        std::optional<double> copiedAt; // another program copies this long after the paste
        QString expected;
    };
    // The rows cover each case where the dictated text must stay or a foreign copy must win:
    // nothing held before; another program copying at 0.2 s, or at 2.0 s while a slow target is
    // still awaited; and no restore asked for.
    const std::vector<Row> rows{
        {"empty before", {}, true, false, std::nullopt, QStringLiteral("Text")},
        {"empty before, slow target", {}, true, true, std::nullopt, QStringLiteral("Text")},
        {"copied meanwhile", imageAndFile, true, false, 0.2, QStringLiteral("kopiert")},
        {"copied while waiting for the target", imageAndFile, true, true, 2.0, QStringLiteral("kopiert")},
        {"no restore asked", imageAndFile, false, false, std::nullopt, QStringLiteral("Text")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fakes = &FakePlatform::install();
        fakes->keySender.targetFetchesLate = row.targetFetchesLate;
        // An empty snapshot is not copied in, so the clipboard stays as the fakes were installed.
        if (!row.before.empty())
            fakes->clipboard.copyFromElsewhere(row.before);
        Inserter::paste(QStringLiteral("Text"), row.restore);
        if (row.copiedAt) {
            fakes->scheduler.advance(*row.copiedAt);
            fakes->clipboard.copyFromElsewhere(
                {{QStringLiteral("text/plain"), QByteArrayLiteral("kopiert")}});
        }
        // 6 s is past both the 0.5 s restore and the 5 s cap, so any restore that is going to
        // happen has happened.
        fakes->scheduler.advance(6.0);
        EXPECT_EQ(fakes->clipboard.plainText(), row.expected);
    }
}

// xterm and rxvt paste the primary selection with Shift+Insert: the text goes
// there too, and the user's selection comes back by the clipboard's rules.
TEST_F(InserterTest, PrimarySelectionCarriesTheTextForTerminalsThatPasteIt) {
    const ClipboardSnapshot selected{{QStringLiteral("text/plain"), QByteArrayLiteral("markiert")}};
    const ClipboardSnapshot selectedLater{{QStringLiteral("text/plain"), QByteArrayLiteral("neu markiert")}};
    struct Row {
        const char* name;
        PasteKeys keys;
        ClipboardSnapshot selectionBefore;
        std::optional<double> fetchedAt;  // none: at once
        std::optional<double> selectedAt; // the user selects other text then
        QString pasted;
        ClipboardSnapshot selectionAfter;
        int selectionChanges;
    };
    // selectionChanges counts every write the fake selection records, the setup copy included. The
    // Ctrl+V rows stay at that single write; the Shift+Insert rows pin exact counts, so one extra
    // write fails. In the last row the user selects new text at 0.3 s, and that selection is kept,
    // not overwritten by the restore.
    const std::vector<Row> rows{
        {"Ctrl+V leaves the selection alone", PasteKeys::controlV, selected, {}, {}, "Text", selected, 1},
        {"so does Ctrl+Shift+V", PasteKeys::controlShiftV, selected, {}, {}, "Text", selected, 1},
        {"Shift+Insert", PasteKeys::shiftInsert, selected, {}, {}, "Text", selected, 5},
        {"Shift+Insert, fetched late", PasteKeys::shiftInsert, selected, 1.2, {}, "Text", selected, 5},
        {"Shift+Insert, nothing selected before",
         PasteKeys::shiftInsert,
         {},
         {},
         {},
         "Text",
         {{QStringLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("Text")},
          {QStringLiteral("org.nspasteboard.TransientType"), QByteArray()},
          {QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")}},
         2},
        {"Shift+Insert, selected meanwhile",
         PasteKeys::shiftInsert,
         selected,
         {},
         0.3,
         "Text",
         selectedLater,
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fakes = &FakePlatform::install();
        fakes->keySender.focusPastesWith = row.keys;
        // Rows with a fetch time use a late-fetching target; the others fetch at once.
        fakes->keySender.targetFetchesLate = row.fetchedAt.has_value();
        fakes->clipboard.copyFromElsewhere(imageAndFile);
        if (!row.selectionBefore.empty())
            fakes->selection.copyFromElsewhere(row.selectionBefore);
        else
            fakes->selection.changes = 0;
        Inserter::paste(QStringLiteral("Text"), true);
        // Exactly one key combination is sent, the one the focus reports.
        EXPECT_THAT(fakes->keySender.sentKeys, ElementsAre(row.keys));
        EXPECT_THAT(fakes->keySender.pasted, ElementsAre(row.pasted));

        // Here time moves first and events follow, so at step 120 a full 1.2 s has passed.
        // Shift+Insert targets fetch from the selection, because that is what those terminals
        // read; all others fetch from the clipboard.
        for (int step = 1; step <= 600; ++step) {
            const double t = step / 100.0;
            fakes->scheduler.advance(0.01);
            if (row.selectedAt && std::lround(*row.selectedAt * 100) == step)
                fakes->selection.copyFromElsewhere(selectedLater);
            // Even at 1.2 s, well past the 0.5 s mark, the clipboard must still hold the dictated
            // text until the target fetches.
            if (row.fetchedAt && std::lround(*row.fetchedAt * 100) == step) {
                // Nothing comes back before the target has its text.
                EXPECT_EQ(fakes->clipboard.plainText(), QStringLiteral("Text")) << t;
                (row.keys == PasteKeys::shiftInsert ? fakes->selection : fakes->clipboard).fetch();
            }
        }
        // In every row the clipboard ends with the user's image and file, whichever board the
        // target read.
        EXPECT_EQ(fakes->clipboard.content, imageAndFile);
        EXPECT_EQ(fakes->selection.content, row.selectionAfter);
        EXPECT_EQ(fakes->selection.changes, row.selectionChanges)
            << "changed beyond one paste and one restore";
    }
}

// The read started when the recording begins serves the paste as long as
// nobody has copied since; else the paste reads afresh. A read ahead serves
// one paste only, and one no paste will use is ended.
TEST_F(InserterTest, AReadAheadServesThePasteUnlessTheClipboardChangedSince) {
    const ClipboardSnapshot copiedLater{{QStringLiteral("text/plain"), QByteArrayLiteral("später kopiert")}};
    struct Row {
        const char* name;
        bool readAhead;
        bool copiedWhileSpeaking;
        std::size_t reads;      // the clipboard's reads in all
        int firstReadEnded;     // how often the first read was ended
        ClipboardSnapshot back; // what comes back after the paste
    };
    // reads counts the clipboard's reads in all; firstReadEnded counts how often the first read
    // was ended. A read ahead followed by a copy is stale, so the paste starts a second read.
    // Without a read ahead, the paste makes the single read itself.
    const std::vector<Row> rows{
        {"read ahead, nothing copied since", true, false, 1, 1, imageAndFile},
        {"read ahead, copied while speaking", true, true, 2, 1, copiedLater},
        {"no read ahead", false, false, 1, 1, imageAndFile},
        {"no read ahead, copied while speaking", false, true, 1, 1, copiedLater},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fakes = &FakePlatform::install();
        fakes->clipboard.copyFromElsewhere(imageAndFile);
        // readAhead() is called before any copy, as at the start of a recording, so a copy made
        // afterwards is newer than what was read.
        if (row.readAhead)
            Inserter::readAhead();
        if (row.copiedWhileSpeaking)
            fakes->clipboard.copyFromElsewhere(copiedLater);
        Inserter::paste(QStringLiteral("Text"), true);
        EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Text")));
        fakes->scheduler.advance(0.5);
        EXPECT_EQ(fakes->clipboard.content, row.back);
        ASSERT_EQ(fakes->clipboard.readings.size(), row.reads);
        // A value of 1 in every row means the first read was ended exactly once, whether or not
        // the paste used it.
        EXPECT_EQ(fakes->clipboard.readings.front()->taken, row.firstReadEnded);

        // The next paste does not take the old read again.
        fakes->clipboard.copyFromElsewhere(imageAndFile);
        Inserter::paste(QStringLiteral("Noch einer"), true);
        // The second paste starts a new read instead of reusing the one already taken, so the
        // count grows by one.
        EXPECT_EQ(fakes->clipboard.readings.size(), row.reads + 1);
        fakes->scheduler.advance(0.5);
        EXPECT_EQ(fakes->clipboard.content, imageAndFile);
    }

    // Text left on the clipboard needs nothing put back.
    fakes = &FakePlatform::install();
    fakes->clipboard.copyFromElsewhere(imageAndFile);
    Inserter::readAhead();
    // putPlainText asks for no restore, so the read ahead is ended unused and no second read is
    // started.
    Inserter::putPlainText(QStringLiteral("liegt"));
    ASSERT_EQ(fakes->clipboard.readings.size(), 1u);
    EXPECT_EQ(fakes->clipboard.readings.front()->taken, 1);
}

// The primary selection is read ahead only for a terminal that pastes it.
TEST_F(InserterTest, TheSelectionIsReadAheadForTerminalsThatPasteIt) {
    // The clipboard is read ahead once for every key combination, but the selection only for
    // Shift+Insert.
    for (const PasteKeys keys : {PasteKeys::controlV, PasteKeys::controlShiftV, PasteKeys::shiftInsert}) {
        fakes = &FakePlatform::install();
        fakes->keySender.focusPastesWith = keys;
        Inserter::readAhead();
        EXPECT_EQ(fakes->clipboard.readings.size(), 1u);
        EXPECT_EQ(fakes->selection.readings.size(), keys == PasteKeys::shiftInsert ? 1u : 0u);
    }
}

// Owners that hang hold the paste up for one short wait, both boards
// together; what they handed out in full comes back, the rest is logged.
TEST_F(InserterTest, HungOwnersHoldThePasteUpBrieflyAndTheLogSaysWhatIsMissing) {
    const ClipboardSnapshot selected{{QStringLiteral("text/plain"), QByteArrayLiteral("markiert")}};
    fakes->keySender.focusPastesWith = PasteKeys::shiftInsert;
    fakes->clipboard.copyFromElsewhere(imageAndFile);
    fakes->selection.copyFromElsewhere(selected);
    // The clipboard owner answers for one type and then hangs, so image/png comes through and
    // text/uri-list does not. The selection owner hangs before its first type.
    fakes->clipboard.ownerHangsAfter = 1;
    fakes->selection.ownerHangsAfter = 0;

    // Wall-clock time, since the recorded deadlines are steady_clock points. The single deadline
    // must fall more than 300 ms and at most 450 ms after the paste starts.
    const auto before = std::chrono::steady_clock::now();
    Inserter::paste(QStringLiteral("Text"), true);
    EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Text")));
    ASSERT_EQ(fakes->clipboard.readings.size(), 1u);
    ASSERT_EQ(fakes->selection.readings.size(), 1u);
    const auto& waited = fakes->clipboard.readings.front()->deadlines;
    ASSERT_EQ(waited.size(), 1u);
    EXPECT_LE(waited.front() - before, std::chrono::milliseconds(450));
    EXPECT_GT(waited.front() - before, std::chrono::milliseconds(300)) << "no wait for a slow owner";
    // Both readings record the same single deadline, which shows the two boards were waited on
    // together rather than one after the other.
    EXPECT_EQ(fakes->selection.readings.front()->deadlines, waited)
        << "the boards waited one after the other";

    fakes->scheduler.advance(0.5);
    // After the 0.5 s restore, the clipboard gets back only the type that was read in full. The
    // selection was not read at all, so it keeps the dictated text.
    EXPECT_EQ(fakes->clipboard.content, ClipboardSnapshot{imageAndFile.front()});
    EXPECT_EQ(fakes->selection.plainText(), QStringLiteral("Text")) << "nothing read, nothing put back";
    // Each missing part is logged exactly once, naming the missing type (or that the selection
    // stays empty) and the 0.4 s for which its owner has not answered.
    EXPECT_EQ(diagLogLines()
                  .filter(QStringLiteral(" Zwischenablage nicht ganz gelesen, fehlt: text/uri-list "
                                         "(keine Zeit mehr, ihr Besitzer antwortet seit 0.4 s nicht)"))
                  .size(),
              1);
    EXPECT_EQ(diagLogLines()
                  .filter(QStringLiteral(" Auswahl nicht gelesen, bleibt leer (keine Zeit mehr, ihr Besitzer "
                                         "antwortet seit 0.4 s nicht)"))
                  .size(),
              1);
}

// A large content whose read the user's speech did not cover (Ctrl+Super+V
// gives it no time at all): the paste waits while its owner keeps sending,
// and all of it comes back.
TEST_F(InserterTest, AnOwnerStillSendingIsWaitedForAndAllOfItComesBack) {
    fakes->clipboard.copyFromElsewhere(imageAndFile);
    // With ownerSlowWaits = 3, the reading records four deadlines. The last must still fall within
    // 5 s of the paste's start, and the full snapshot comes back.
    fakes->clipboard.ownerSlowWaits = 3;

    const auto before = std::chrono::steady_clock::now();
    Inserter::paste(QStringLiteral("Text"), true);
    ASSERT_EQ(fakes->clipboard.readings.size(), 1u);
    const auto& waited = fakes->clipboard.readings.front()->deadlines;
    ASSERT_EQ(waited.size(), 4u);
    EXPECT_LE(waited.back() - before, std::chrono::seconds(5));
    EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Text")));

    fakes->scheduler.advance(0.5);
    EXPECT_EQ(fakes->clipboard.content, imageAndFile);
    // When the owner delivered everything, no line about an incompletely read clipboard is logged.
    EXPECT_TRUE(diagLogLines().filter(QStringLiteral("Zwischenablage nicht")).isEmpty());
}

TEST_F(InserterTest, PlainTextReplacesEverythingWithoutMarkers) {
    fakes->clipboard.copyFromElsewhere(imageAndFile);
    // putPlainText replaces every type with a single UTF-8 plain-text entry, keeping the newline.
    // It adds no marker entries, sends no keys and schedules no restore, as the text still there
    // after 1 s shows.
    Inserter::putPlainText(QStringLiteral("Zeile 1\nZeile 2"));
    EXPECT_EQ(fakes->clipboard.content, (ClipboardSnapshot{{QStringLiteral("text/plain;charset=utf-8"),
                                                            QByteArrayLiteral("Zeile 1\nZeile 2")}}));
    EXPECT_THAT(fakes->keySender.pasted, IsEmpty());
    fakes->scheduler.advance(1.0);
    EXPECT_EQ(fakes->clipboard.plainText(), QStringLiteral("Zeile 1\nZeile 2"));
}

TEST_F(InserterTest, FocusTestTrustsTextRolesAndEditableElements) {
    using Result = FocusInspector::Result;
    struct Row {
        bool trusted;
        std::optional<FocusedElement> element;
        Result expected;
    };
    // settable defaults to false, so only the list row marks its element as settable.
    const auto element = [](FocusRole role, bool settable = false) {
        return std::optional(FocusedElement{role, settable});
    };
    // Untrusted focus or no element gives unknown. Text and search fields, and a settable list,
    // give text. Button and browser give notText, and other gives unknown.
    const std::vector<Row> rows{
        {false, element(FocusRole::textField), Result::unknown},
        {true, std::nullopt, Result::unknown},
        {true, element(FocusRole::textField), Result::text},
        {true, element(FocusRole::searchField), Result::text},
        {true, element(FocusRole::list, true), Result::text},
        {true, element(FocusRole::button), Result::notText},
        {true, element(FocusRole::browser), Result::notText},
        // A web area, or no role at all.
        {true, element(FocusRole::other), Result::unknown},
    };
    for (const Row& row : rows) {
        fakes->focus.trusted = row.trusted;
        fakes->focus.element = row.element;
        EXPECT_EQ(FocusInspector::check(), row.expected)
            << (row.element ? std::to_string(static_cast<int>(row.element->role)) : "none") << " trusted "
            << row.trusted;
    }
    // The role tables hold 4 text roles and 20 non-text roles, so adding a role to either changes
    // these counts.
    EXPECT_EQ(FocusInspector::textRoles().size(), 4);
    EXPECT_EQ(FocusInspector::nonTextRoles().size(), 20);
}

} // namespace
} // namespace sagwerk::test
