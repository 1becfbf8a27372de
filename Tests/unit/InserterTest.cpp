#include "engine/Inserter.h"
#include "engine/FocusInspector.h"
#include "fakes/FakePlatform.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const ClipboardSnapshot imageAndFile{
    {QStringLiteral("image/png"), QByteArrayLiteral("\x89PNG")},
    {QStringLiteral("text/uri-list"), QByteArrayLiteral("file:///home/anna/Bild.png\r\n")},
};

class InserterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes = &FakePlatform::install();
        wipeUserData();
    }

    FakePlatform* fakes = nullptr;
};

TEST_F(InserterTest, PastesTheTextMarkedForClipboardManagers) {
    fakes->clipboard.copyFromElsewhere(imageAndFile);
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
    fakes->scheduler.advance(0.49);
    EXPECT_EQ(fakes->clipboard.plainText(), QStringLiteral("Text"));
    fakes->scheduler.advance(0.01);
    EXPECT_EQ(fakes->clipboard.content, imageAndFile);
}

// A target that is slow to fetch the text must not get the old content.
TEST_F(InserterTest, WaitsForTheTargetToFetchTheTextBeforeRestoring) {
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
        fakes->keySender.targetFetchesLate = true;
        fakes->clipboard.copyFromElsewhere(imageAndFile);
        Inserter::paste(QStringLiteral("Text"), true);

        // Steps of 10 ms; the fetch happens at the start of its step.
        std::optional<double> restoredAt;
        int changesAfterRestore = 0;
        for (int step = 0; step <= 600; ++step) {
            const double t = step / 100.0;
            if (row.fetchedAt && std::lround(*row.fetchedAt * 100) == step)
                fakes->clipboard.fetch();
            if (!restoredAt && fakes->clipboard.content == imageAndFile) {
                restoredAt = t;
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
        fakes->scheduler.advance(0.3);
        if (row.copyBetween)
            fakes->clipboard.copyFromElsewhere(copiedBetween);
        Inserter::paste(QStringLiteral("Zwei"), true);
        EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Eins"), QStringLiteral("Zwei")));
        if (row.secondFetches)
            fakes->clipboard.fetch();
        fakes->scheduler.advance(0.5);
        if (row.secondFetches) {
            EXPECT_EQ(fakes->clipboard.content, row.back) << "not restored half a second after the paste";
        }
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
        if (!row.before.empty())
            fakes->clipboard.copyFromElsewhere(row.before);
        Inserter::paste(QStringLiteral("Text"), row.restore);
        if (row.copiedAt) {
            fakes->scheduler.advance(*row.copiedAt);
            fakes->clipboard.copyFromElsewhere(
                {{QStringLiteral("text/plain"), QByteArrayLiteral("kopiert")}});
        }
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
        fakes->keySender.targetFetchesLate = row.fetchedAt.has_value();
        fakes->clipboard.copyFromElsewhere(imageAndFile);
        if (!row.selectionBefore.empty())
            fakes->selection.copyFromElsewhere(row.selectionBefore);
        else
            fakes->selection.changes = 0;
        Inserter::paste(QStringLiteral("Text"), true);
        EXPECT_THAT(fakes->keySender.sentKeys, ElementsAre(row.keys));
        EXPECT_THAT(fakes->keySender.pasted, ElementsAre(row.pasted));

        for (int step = 1; step <= 600; ++step) {
            const double t = step / 100.0;
            fakes->scheduler.advance(0.01);
            if (row.selectedAt && std::lround(*row.selectedAt * 100) == step)
                fakes->selection.copyFromElsewhere(selectedLater);
            if (row.fetchedAt && std::lround(*row.fetchedAt * 100) == step) {
                // Nothing comes back before the target has its text.
                EXPECT_EQ(fakes->clipboard.plainText(), QStringLiteral("Text")) << t;
                (row.keys == PasteKeys::shiftInsert ? fakes->selection : fakes->clipboard).fetch();
            }
        }
        EXPECT_EQ(fakes->clipboard.content, imageAndFile);
        EXPECT_EQ(fakes->selection.content, row.selectionAfter);
        EXPECT_EQ(fakes->selection.changes, row.selectionChanges)
            << "changed beyond one paste and one restore";
    }
}

TEST_F(InserterTest, PlainTextReplacesEverythingWithoutMarkers) {
    fakes->clipboard.copyFromElsewhere(imageAndFile);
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
    const auto element = [](FocusRole role, bool settable = false) {
        return std::optional(FocusedElement{role, settable});
    };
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
    EXPECT_EQ(FocusInspector::textRoles().size(), 4);
    EXPECT_EQ(FocusInspector::nonTextRoles().size(), 20);
}

} // namespace
} // namespace sagwerk::test
