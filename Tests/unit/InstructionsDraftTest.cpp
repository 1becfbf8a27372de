/*
 * Tests InstructionsDraft against a real ConfigStore and a FakeScheduler. A change is saved once,
 * 0.5 s after the last change; text is cut to 1000 characters, counted as the user sees them.
 * Appearing loads the stored text without writing, disappearing writes a pending change at once,
 * and a scheduled save still runs after the draft is destroyed. Saves are counted through the
 * store's configChanged signal and read back from the config file.
 */
#include "windows/controls/InstructionsDraft.h"

#include "fakes/FakeScheduler.h"
#include "stores/ConfigStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

// WipedUserData is a base class, so it is constructed before the members below, and the store
// starts on wiped data.
class InstructionsDraftTest : public ::testing::Test, private WipedUserData {
protected:
    // Returns an empty string when the file cannot be opened. std::get throws if decoding yields
    // anything other than a Config, which fails the test.
    static QString onDisk() {
        QFile file(Config::url());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return std::get<Config>(Config::decode(file.readAll())).llm.instructions;
    }

    // A store, its publications counted, and the card's logic over it.
    ConfigStore store;
    // Members are built in declaration order: the spy comes after store, and draft after both
    // store and clock, because it is given those two.
    QSignalSpy saves{&store, &ConfigStore::configChanged};
    FakeScheduler clock;
    InstructionsDraft draft{store, clock};
};

TEST_F(InstructionsDraftTest, ABurstOfKeystrokesIsSavedOnceHalfASecondAfterTheLast) {
    draft.appear();
    draft.change(QStringLiteral("I"));
    clock.advance(0.2);
    draft.change(QStringLiteral("Ic"));
    clock.advance(0.2);
    draft.change(QStringLiteral("Ich"));
    // Changes at 0, 0.2 and 0.4 s put the save at 0.9 s: nothing at 0.89, one save at 0.90, and no
    // more in the next 5 s.
    clock.advance(0.49);
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(onDisk(), QString());
    clock.advance(0.01);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(store.config().llm.instructions, QStringLiteral("Ich"));
    EXPECT_EQ(onDisk(), QStringLiteral("Ich"));
    clock.advance(5);
    EXPECT_EQ(saves.count(), 1);
}

TEST_F(InstructionsDraftTest, APasteOverTheLimitIsCutAndOnlyTheCutTextIsSaved) {
    draft.appear();
    const QString pasted(1500, QLatin1Char('x'));
    // change() returns the cut text only when it had to cut; the 1500 pasted characters come back
    // as the first 1000.
    const auto cut = draft.change(pasted);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 1000);
    // The editor shows the cut text, which comes back as a change.
    EXPECT_FALSE(draft.change(*cut));
    EXPECT_EQ(InstructionsDraft::characterCount(draft.text()), 1000);
    clock.advance(0.5);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(onDisk(), QString(1000, QLatin1Char('x')));
}

TEST_F(InstructionsDraftTest, CharactersAreCountedAsTheUserSeesThem) {
    const QString a999(999, QLatin1Char('a'));
    const QString family = QString::fromUtf8("👨‍👩‍👧"); // one character of five code points
    const QString accent = QStringLiteral("e") + QChar(0x0301);     // e and a combining acute
    struct Row {
        const char* name;
        QString text;
        int count;
        QString kept; // what the limit leaves
    };
    // The limit keeps whole characters. An emoji or an accented e in position 1000 counts as one
    // and stays, while an emoji that would be the 1001st is dropped whole. value_or falls back to
    // the input, because change() returns nothing when no cut was needed.
    const Row rows[] = {
        {"exactly the limit", QString(1000, QLatin1Char('a')), 1000, QString(1000, QLatin1Char('a'))},
        {"an emoji as the last character", a999 + family, 1000, a999 + family},
        {"a combining accent as the last character", a999 + accent, 1000, a999 + accent},
        {"one over after an emoji", a999 + family + QStringLiteral("b"), 1001, a999 + family},
        {"one over after an accent", a999 + accent + QStringLiteral("b"), 1001, a999 + accent},
        {"an emoji across the limit", a999 + QStringLiteral("b") + family, 1001, a999 + QStringLiteral("b")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(InstructionsDraft::characterCount(row.text), row.count) << row.name;
        // A fresh draft for each row, so every row's text is cut from an empty start.
        InstructionsDraft fresh{store, clock};
        const auto cut = fresh.change(row.text);
        EXPECT_EQ(cut.value_or(row.text), row.kept) << row.name;
    }
}

TEST_F(InstructionsDraftTest, ComingIntoViewFillsTheEditorAndWritesNothing) {
    store.update([](Config& config) { config.llm.instructions = QStringLiteral("Ich duze alle."); });
    // Clears the emission caused by the update above, so only saves made by the draft are counted.
    saves.clear();
    EXPECT_EQ(draft.appear(), QStringLiteral("Ich duze alle."));
    clock.advance(1);
    EXPECT_EQ(saves.count(), 0);
}

TEST_F(InstructionsDraftTest, LeavingSavesAtOnceAndTheTimedRunFindsNothingToDo) {
    draft.appear();
    draft.change(QStringLiteral("Werbeagentur"));
    // Leaving at 0.1 s writes at once, and the timed run due at 0.5 s then finds nothing pending.
    clock.advance(0.1);
    draft.disappear();
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(onDisk(), QStringLiteral("Werbeagentur"));
    clock.advance(1);
    EXPECT_EQ(saves.count(), 1);
}

TEST_F(InstructionsDraftTest, LeavingWithNothingPendingWritesNothing) {
    draft.disappear();
    draft.appear();
    clock.advance(1);
    draft.disappear();
    EXPECT_EQ(saves.count(), 0);
}

TEST_F(InstructionsDraftTest, ClearingSavesAnEmptyText) {
    store.update([](Config& config) { config.llm.instructions = QStringLiteral("alt"); });
    draft.appear();
    // An empty change is still pending and replaces the stored "alt".
    draft.change(QString());
    clock.advance(0.5);
    EXPECT_EQ(store.config().llm.instructions, QString());
    EXPECT_EQ(onDisk(), QString());
}

TEST_F(InstructionsDraftTest, ATimedSaveOutlivesTheCard) {
    {
        InstructionsDraft gone{store, clock};
        gone.appear();
        gone.change(QStringLiteral("später"));
    }
    // The draft is destroyed before any time passes, yet advancing the clock it was given still
    // runs the save it scheduled.
    clock.advance(0.5);
    EXPECT_EQ(onDisk(), QStringLiteral("später"));
}

} // namespace
} // namespace sagwerk::test
