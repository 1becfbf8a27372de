// The context card's limit as the user meets it: keys and pastes sent to the
// real editor when the text is at or near 1000 characters.

#include "windows/controls/LLMInstructionsCard.h"

#include "fakes/FakePlatform.h"
#include "stores/ConfigStore.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <memory>

namespace sagwerk {
namespace {

// Two 500-character halves make a card already at the 1000 limit; the a/b boundary shows where an
// insertion landed.
const QString a500(500, QLatin1Char('a'));
const QString b500(500, QLatin1Char('b'));
const QString family = QString::fromUtf8("👨‍👩‍👧"); // one character of five code points

// caret, selectTo and expectedCaret are in UTF-16 code units, while the limit counts characters as
// the user sees them. That is why the emoji cases add family.size() to the caret.
struct LimitCase {
    const char* name;
    QString text;     // in the card before the keys
    int caret;        // where the cursor stands, in code units
    int selectTo;     // the selection's other end, or -1
    QString typed;    // typed key by key, or
    QString pasted;   // pasted with Ctrl+V
    QString expected; // what the card then holds
    int expectedCaret;
};

// gtest prints a parameter through this function, so a failure shows the case's name.
void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

class CardAtTheLimit : public ::testing::TestWithParam<LimitCase> {
protected:
    // The shared store is reloaded after the wipe, so it does not keep an earlier test's config.
    // The card is shown so that key events reach its editor.
    void SetUp() override {
        fakes = &test::FakePlatform::install();
        test::wipeUserData();
        ConfigStore::shared().reload();
        card = std::make_unique<LLMInstructionsCard>();
        card->resize(600, 260);
        card->show();
    }
    void TearDown() override { card.reset(); }

    // The text as if the user had it there, the cursor where the case says.
    void prepare(const LimitCase& c) {
        QPlainTextEdit* editor = card->editor();
        editor->setPlainText(c.text);
        QTextCursor cursor = editor->textCursor();
        // The first setPosition places both anchor and cursor; the second, with KeepAnchor,
        // extends a selection to selectTo.
        cursor.setPosition(c.caret);
        if (c.selectTo >= 0)
            cursor.setPosition(c.selectTo, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        editor->setFocus();
    }

    test::FakePlatform* fakes = nullptr;
    std::unique_ptr<LLMInstructionsCard> card;
};

TEST_P(CardAtTheLimit, KeepsTheTextWithinItAndTheCursorInPlace) {
    const LimitCase& c = GetParam();
    prepare(c);
    QPlainTextEdit* editor = card->editor();
    // The paste goes through the application clipboard and Ctrl+V, so the editor's own paste
    // handling meets the limit.
    if (!c.pasted.isEmpty()) {
        QApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    }
    if (!c.typed.isEmpty())
        QTest::keyClicks(editor, c.typed);
    EXPECT_EQ(editor->toPlainText(), c.expected)
        << editor->toPlainText().size() << " vs " << c.expected.size();
    EXPECT_EQ(editor->textCursor().position(), c.expectedCaret);
    // The counter uses InstructionsDraft's count, so an emoji filling the last place still reads
    // "1000 / 1000".
    EXPECT_EQ(card->counterText(),
              QString::number(InstructionsDraft::characterCount(c.expected)) + QStringLiteral(" / 1000"));

    // What the card shows is what it saves.
    fakes->scheduler.advance(InstructionsDraft::saveDelay);
    // Advancing by saveDelay runs the pending save, so the stored text must equal what the editor
    // shows.
    EXPECT_EQ(ConfigStore::shared().config().llm.instructions, c.expected);
}

// Worked cases: selecting 499 to 502 removes one a and two b, leaving 997, so x fits and the text
// is 998 long. With 999 characters, x fills the limit and y is refused, leaving the caret at 501.
// A 20-character paste into 990 keeps its first 10. Into 998, the paste keeps x and one emoji,
// never half an emoji. The name lambda uses each case's name as its test name, so names must be
// valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(
    LLMInstructionsCard, CardAtTheLimit,
    ::testing::Values(
        LimitCase{
            "typingInTheMiddleIsRefused", a500 + b500, 500, -1, QStringLiteral("xy"), {}, a500 + b500, 500},
        LimitCase{
            "typingAtTheEndIsRefused", a500 + b500, 1000, -1, QStringLiteral("x"), {}, a500 + b500, 1000},
        LimitCase{"typingAtTheStartIsRefused", a500 + b500, 0, -1, QStringLiteral("x"), {}, a500 + b500, 0},
        LimitCase{"typingOverASelectionReplacesIt",
                  a500 + b500,
                  499,
                  502,
                  QStringLiteral("x"),
                  {},
                  QString(499, QLatin1Char('a')) + QStringLiteral("x") + QString(498, QLatin1Char('b')),
                  500},
        LimitCase{"typingOneShortOfTheLimitFillsIt",
                  a500 + QString(499, QLatin1Char('b')),
                  500,
                  -1,
                  QStringLiteral("xy"),
                  {},
                  a500 + QStringLiteral("x") + QString(499, QLatin1Char('b')),
                  501},
        LimitCase{"anEmojiOneShortOfTheLimitIsOneCharacter",
                  a500 + QString(499, QLatin1Char('b')),
                  500,
                  -1,
                  {},
                  family,
                  a500 + family + QString(499, QLatin1Char('b')),
                  500 + int(family.size())},
        LimitCase{"aPasteInTheMiddleKeepsWhatFits",
                  QString(990, QLatin1Char('a')),
                  100,
                  -1,
                  {},
                  QStringLiteral("0123456789ABCDEFGHIJ"),
                  QString(100, QLatin1Char('a')) + QStringLiteral("0123456789") +
                      QString(890, QLatin1Char('a')),
                  110},
        LimitCase{"aPasteDoesNotSplitACharacter",
                  QString(998, QLatin1Char('a')),
                  10,
                  -1,
                  {},
                  QStringLiteral("x") + family + family,
                  QString(10, QLatin1Char('a')) + QStringLiteral("x") + family +
                      QString(988, QLatin1Char('a')),
                  11 + int(family.size())},
        LimitCase{"aLongPasteIntoTheEmptyCardKeepsItsStart",
                  QString(),
                  0,
                  -1,
                  {},
                  QString(1500, QLatin1Char('p')),
                  QString(1000, QLatin1Char('p')),
                  1000}),
    [](const auto& param) { return std::string(param.param.name); });

// Uses the fixture without a parameter. After x is refused at the limit, Ctrl+Z leaves the same
// 1000 characters. Then Backspace frees one place and y must take it, so a key after a refusal is
// still accepted.
TEST_F(CardAtTheLimit, TheNextKeyAfterARefusalIsNotLostAndUndoStaysWithinTheLimit) {
    prepare({"", a500 + b500, 500, -1, {}, {}, {}, 0});
    QPlainTextEdit* editor = card->editor();
    QTest::keyClick(editor, Qt::Key_X);
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), a500 + b500);
    // Ctrl+End, Ctrl+Home and 500 Right presses put the caret back at 500 through real key events.
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 500; ++i)
        QTest::keyClick(editor, Qt::Key_Right);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Y);
    // Backspace removed the a in position 499, and y took its place, so the caret ends at 500.
    EXPECT_EQ(editor->toPlainText(), QString(499, QLatin1Char('a')) + QStringLiteral("y") + b500);
    EXPECT_EQ(editor->textCursor().position(), 500);
}

} // namespace
} // namespace sagwerk
