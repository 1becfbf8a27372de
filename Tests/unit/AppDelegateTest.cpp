/*
 * Tests the main menu that AppDelegate builds: its standard shortcuts, hiding, editing commands
 * that reach the focused widget, closing and minimizing the active window, and reopening. Each
 * test builds a new AppDelegate over the fixture's controller and windows after
 * ControllerFixture::SetUp. It calls applicationDidFinishLaunching before any entry is looked up
 * by its title. TearDown destroys the delegate first, so it is gone before the controller and
 * windows it was built over are torn down.
 */
#include "engine/AppDelegate.h"
#include "unit/ControllerFixture.h"
#include "windows/controls/PopupPicker.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <gmock/gmock.h>

namespace sagwerk::test {
namespace {

class AppDelegateTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        delegate = std::make_unique<AppDelegate>(*controller, windows);
        delegate->applicationDidFinishLaunching();
    }

    void TearDown() override {
        delegate.reset();
        ControllerFixture::TearDown();
    }

    // Finds an entry by its exact text. A missing title records a non-fatal failure and returns a
    // static empty action, so callers can still call trigger() or shortcut() without a null
    // pointer and the test goes on to report the rest.
    QAction* action(const QString& title) const {
        for (QAction* a : delegate->mainMenu())
            if (a->text() == title)
                return a;
        ADD_FAILURE() << "no main-menu entry " << title.toStdString();
        static QAction none;
        return &none;
    }

    // A shown, active titled window whose line edit has the focus.
    QLineEdit* activeWindowWithEdit(QWidget& window, const QString& text) {
        auto* edit = new QLineEdit(text, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        window.show();
        // The window is made active before the edit takes focus, so the edit becomes
        // QApplication::focusWidget(), which the editing-command test asserts before it triggers
        // anything.
        QApplication::setActiveWindow(&window);
        edit->setFocus();
        return edit;
    }

    // Held by pointer so TearDown can destroy it before the fixture's own teardown.
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, MenuHoldsTheStandardShortcuts) {
    const std::vector<std::pair<QString, QKeySequence>> expected = {
        {QStringLiteral("sag-werk ausblenden"), QKeySequence(Qt::CTRL | Qt::Key_H)},
        {QStringLiteral("sag-werk beenden"), QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {QStringLiteral("Widerrufen"), QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {QStringLiteral("Ausschneiden"), QKeySequence(Qt::CTRL | Qt::Key_X)},
        {QStringLiteral("Kopieren"), QKeySequence(Qt::CTRL | Qt::Key_C)},
        {QStringLiteral("Einsetzen"), QKeySequence(Qt::CTRL | Qt::Key_V)},
        {QStringLiteral("Alles auswählen"), QKeySequence(Qt::CTRL | Qt::Key_A)},
        {QStringLiteral("Schließen"), QKeySequence(Qt::CTRL | Qt::Key_W)},
        {QStringLiteral("Minimieren"), QKeySequence(Qt::CTRL | Qt::Key_M)},
    };
    // A missing title fails twice: once in action(), and once because the placeholder's empty
    // shortcut differs from the expected one.
    for (const auto& [title, shortcut] : expected)
        EXPECT_EQ(action(title)->shortcut(), shortcut) << title.toStdString();
}

// Titled windows go; the Wave and the bubble (tool windows) stay where they are.
TEST_F(AppDelegateTest, HideHidesTheTitledWindowsOnly) {
    QWidget main;
    QWidget dialog(nullptr, Qt::Dialog);
    // Only this frameless, stay-on-top tool window is expected to survive the hide; a plain
    // top-level widget and a Qt::Dialog both count as titled.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    for (QWidget* w : {&main, &dialog, &panel})
        w->show();

    action(QStringLiteral("sag-werk ausblenden"))->trigger();
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(AppDelegateTest, TitledWindowsGetTheShortcutsAndPanelsDoNot) {
    QWidget main;
    QWidget panel(nullptr, Qt::Tool);
    main.show();
    panel.show();
    // Pending events are delivered before the window actions are inspected.
    QApplication::processEvents();
    EXPECT_TRUE(main.actions().contains(action(QStringLiteral("Kopieren"))));
    EXPECT_FALSE(panel.actions().contains(action(QStringLiteral("Kopieren"))));
}

TEST_F(AppDelegateTest, EditingCommandsReachTheFocusedField) {
    QWidget window;
    QLineEdit* edit = activeWindowWithEdit(window, QStringLiteral("Hallo Welt"));
    ASSERT_EQ(QApplication::focusWidget(), edit);

    // Traced: select all selects "Hallo Welt", cut empties the edit, paste restores "Hallo Welt",
    // and undo takes back the paste, which leaves the edit empty again.
    action(QStringLiteral("Alles auswählen"))->trigger();
    EXPECT_EQ(edit->selectedText(), QStringLiteral("Hallo Welt"));
    action(QStringLiteral("Ausschneiden"))->trigger();
    EXPECT_EQ(edit->text(), QString());
    action(QStringLiteral("Einsetzen"))->trigger();
    EXPECT_EQ(edit->text(), QStringLiteral("Hallo Welt"));
    action(QStringLiteral("Widerrufen"))->trigger();
    EXPECT_EQ(edit->text(), QString());
    edit->setText(QStringLiteral("Kopie"));
    edit->selectAll();
    action(QStringLiteral("Kopieren"))->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Kopie"));
}

// A picker takes no text: the editing commands (a dictation's paste among
// them) pass it by, without Qt's complaint that it has no such method.
TEST_F(AppDelegateTest, EditingCommandsPassAPickerBy) {
    QWidget window;
    auto* picker = new PopupPicker(&window);
    picker->addItems({QStringLiteral("Deutsch"), QStringLiteral("Englisch")});
    (new QVBoxLayout(&window))->addWidget(picker);
    window.show();
    QApplication::setActiveWindow(&window);
    picker->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), picker);

    // Static because the handler must be a captureless lambda to convert to QtMessageHandler.
    // Cleared because a static keeps its contents across repeated runs.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { messages << message; });
    for (const char* title : {"Widerrufen", "Ausschneiden", "Kopieren", "Einsetzen", "Alles auswählen"})
        action(QString::fromUtf8(title))->trigger();
    // The previous handler is restored before any expectation runs, so later messages go to the
    // usual output.
    qInstallMessageHandler(previous);
    EXPECT_THAT(messages, ::testing::IsEmpty());
    // The picker's selection is unchanged: none of the commands moved it off its first item.
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST_F(AppDelegateTest, CloseAndMinimizeActOnTheActiveWindow) {
    QWidget first;
    QWidget second;
    activeWindowWithEdit(first, QString());
    second.show();

    // Only the first window is active, because activeWindowWithEdit activated it, so only it is
    // minimized. The second window is merely shown.
    action(QStringLiteral("Minimieren"))->trigger();
    EXPECT_TRUE(first.isMinimized());
    EXPECT_FALSE(second.isMinimized());

    QApplication::setActiveWindow(&second);
    action(QStringLiteral("Schließen"))->trigger();
    EXPECT_FALSE(second.isVisible());
}

TEST_F(AppDelegateTest, ReopenShowsTheWaveAndTheMainWindow) {
    // Stored as hidden first, so the reopen must switch the setting back to visible, bring the
    // wave to the front once more, and show the main window exactly once.
    UserDefaults::standard().set(Controller::dongleVisibleSetting.key, false);
    const int orders = wave->frontOrders;
    delegate->applicationShouldHandleReopen();
    EXPECT_EQ(UserDefaults::standard().value(Controller::dongleVisibleSetting), true);
    EXPECT_EQ(wave->frontOrders, orders + 1);
    EXPECT_EQ(windows.mainWindowShows, 1);
}

} // namespace
} // namespace sagwerk::test
