// The dictionary and snippets pages driven with keyboard and mouse on the
// real X server: the sheets open from their buttons, Return saves into
// config.json and Escape leaves it alone.

#include "stores/ConfigStore.h"
#include "support/Eventually.h"
#include "support/TestEnvironment.h"
#include "windows/pages/DictEditor.h"
#include "windows/pages/DictionaryPage.h"
#include "windows/pages/SnippetsPage.h"
#include "windows/theme/IconButton.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace sagwerk {
namespace {

using test::eventually;

// An empty array when the file cannot be opened, so the before-and-after comparisons also work
// while no config file exists.
QByteArray configFile() {
    QFile file(Config::url());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `std::get` throws if `decode` returns anything other than a `Config`, so an unreadable file
// fails the test with an exception.
Config savedConfig() {
    return std::get<Config>(Config::decode(configFile()));
}

// The window is activated so the key clicks reach it; an `ASSERT` failing in here only returns
// from this helper, and the test goes on.
template <typename Page> void showPage(Page& page) {
    page.resize(760, 660);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
}

// The sheet is up and has the keyboard.
bool sheetFocused(QDialog* sheet) {
    // True only while the sheet is shown and the widget holding the keyboard focus lies inside it.
    return sheet && sheet->isVisible() && sheet->isAncestorOf(QApplication::focusWidget());
}

class PagesFlowTest : public ::testing::Test {
protected:
    // Every test starts without a config file, so the first save produces the only entries.
    void SetUp() override { test::wipeUserData(); }
};

TEST_F(PagesFlowTest, DictionarySheetSavesWithReturnAndCancelsWithEscape) {
    // Each test uses its own store rather than the shared one, and the page reads and writes
    // through it.
    ConfigStore store;
    DictionaryPage page(store);
    showPage(page);

    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    // Polls for up to 5000 ms until the sheet is up and holds the focus.
    ASSERT_TRUE(eventually([&] { return sheetFocused(page.editor()); }, 5000));
    DictEditor* sheet = page.editor();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Return does nothing while there is nothing to save.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    // The leading spaces are typed on purpose; the saved value "Kubernetes" shows they are
    // trimmed.
    QTest::keyClicks(QApplication::focusWidget(), "  Kubernetes");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // After a save `editor()` returns null, which is how the test knows the sheet has closed.
    ASSERT_TRUE(eventually([&] { return !page.editor(); }, 5000));
    EXPECT_EQ(savedConfig().dictionary, (QStringList{"Kubernetes"}));
    ASSERT_EQ(page.list()->items().size(), 1u);

    // A snapshot of the file's bytes: after Escape the file must be byte for byte the same.
    const QByteArray before = configFile();
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return sheetFocused(page.editor()); }, 5000));
    QTest::keyClicks(QApplication::focusWidget(), "Docker");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return !page.editor(); }, 5000));
    EXPECT_EQ(configFile(), before);

    // Editing a line from its pencil: a correction brings its word along.
    DictRow* row = page.list()->rowAt(0);
    ASSERT_NE(row, nullptr);
    // The pointer is moved onto the row before its edit button is clicked, as a user would.
    QTest::mouseMove(row);
    QTest::mouseClick(row->editButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return sheetFocused(page.editor()); }, 5000));
    sheet = page.editor();
    EXPECT_EQ(sheet->wordField()->text(), "Kubernetes");
    // Tab moves the focus from the word field to the switch, and Space turns it on, which has to
    // show the field for the wrong spelling.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // the switch
    ASSERT_TRUE(eventually([&] { return sheet->wrongField()->isVisible(); }, 2000));
    // The focus is set explicitly instead of relying on where it lands after the switch.
    sheet->wrongField()->setFocus();
    QTest::keyClicks(sheet->wrongField(), "Kuber Netes");
    QTest::keyClick(sheet->wrongField(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !page.editor(); }, 5000));
    // Still one dictionary term, now with one replacement mapping the wrong spelling to it.
    EXPECT_EQ(savedConfig().dictionary, (QStringList{"Kubernetes"}));
    EXPECT_EQ(savedConfig().replacements, (std::map<QString, QString>{{"Kuber Netes", "Kubernetes"}}));
}

TEST_F(PagesFlowTest, SnippetSheetKeepsLineBreaksAndSavesFromTheTrigger) {
    // Each test builds its own store, so the first added snippet becomes the only entry.
    ConfigStore store;
    SnippetsPage page(store);
    showPage(page);

    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return sheetFocused(page.editor()); }, 5000));
    SnippetEditor* sheet = page.editor();
    // Spaces on both sides; the saved trigger "Gruss" shows both are trimmed.
    QTest::keyClicks(sheet->triggerField(), " Gruss ");
    QTest::keyClick(sheet->triggerField(), Qt::Key_Tab);
    // Tab has to move the focus from the trigger to the text field.
    ASSERT_TRUE(eventually([&] { return sheet->textField()->hasFocus(); }, 2000));
    QTest::keyClicks(sheet->textField(), "Viele Gruesse");
    // In the text Return starts a new line, which belongs to the snippet.
    QTest::keyClick(sheet->textField(), Qt::Key_Return);
    QTest::keyClicks(sheet->textField(), "Anna");
    // The Return in the text field must not have saved or closed the sheet.
    EXPECT_TRUE(sheet->isVisible());
    sheet->triggerField()->setFocus();
    // From the trigger field, Return saves; the saved text keeps its "\n".
    QTest::keyClick(sheet->triggerField(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !page.editor(); }, 5000));
    EXPECT_EQ(savedConfig().snippets, (std::map<QString, QString>{{"Gruss", "Viele Gruesse\nAnna"}}));
    ASSERT_EQ(page.rows().size(), 1u);

    // A second sheet, closed with Escape, must leave the file's bytes untouched.
    const QByteArray before = configFile();
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return sheetFocused(page.editor()); }, 5000));
    QTest::keyClicks(QApplication::focusWidget(), "Mail");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return !page.editor(); }, 5000));
    EXPECT_EQ(configFile(), before);
}

} // namespace
} // namespace sagwerk
