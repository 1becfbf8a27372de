// The history page's rows in the headless desktop: where the page stays and
// where the focus goes after a retry, rows of unusual entries, and the hover
// toolbar under the real pointer (XTest moves, clicks and wheel turns).

#include "engine/Controller.h"
#include "fakes/FakePlatform.h"
#include "stores/HistoryStore.h"
#include "stores/StatsStore.h"
#include "stores/Toast.h"
#include "support/Eventually.h"
#include "support/RecognisingController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"
#include "windows/HistoryRow.h"
#include "windows/HistoryView.h"
#include "windows/MainView.h"
#include "windows/theme/IconButton.h"
#include "windows/theme/SymbolLabel.h"
#include "windows/theme/ThemeLabel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace sagwerk {
namespace {

using test::eventually;

// Writes test::makeWav(0.5) to a new file in the temp directory and returns its path, for use as
// an entry's recording. The random UUID in the name gives each call its own file, so a test that
// deletes one recording leaves every other entry's file in place.
QString recording() {
    const QString path = QDir::tempPath() + QStringLiteral("/diktat-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav");
    test::writeFile(path, test::makeWav(0.5));
    return path;
}

// The rectangle of `widget` in the coordinates of `ancestor`.
QRect rectIn(const QWidget* widget, const QWidget* ancestor) {
    // mapTo gives the widget's top-left corner in the ancestor's coordinates, and the widget's own
    // size is kept. `ancestor` must be a parent in the chain of `widget` for mapTo to hold.
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// Each test starts with the fake platform installed, user data wiped and the shared history store
// empty. TearDown destroys the view while the controller is still registered, and only then
// unregisters the controller and empties the store.
class HistoryRowsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept as a pointer so that tests can later drive the fake scheduler by hand with
        // runBackground and runPosted.
        fakes = &test::FakePlatform::install();
        test::wipeUserData();
        HistoryStore::shared().clear();
    }

    void TearDown() override {
        view.reset();
        Controller::setInstance(nullptr);
        HistoryStore::shared().clear();
    }

    // A controller whose re-recognition yields `text`, its work run by the fake scheduler.
    void startController() {
        controller = test::recognisingController(*fakes, QStringLiteral("Jetzt erkannt"),
                                                 QStringLiteral("jetzt erkannt"));
        Controller::setInstance(controller.get());
    }

    // The main view on the history page, shown and active on the desktop.
    HistoryView* showHistory() {
        // 980 by 660 is tall enough to show several rows and short enough that twenty rows need
        // the scroll bar. The test waits for the window to be exposed and active first, because
        // focus and Tab checks need an active window. setPage(Page::home) is expected to show a
        // HistoryView; if it does not, qobject_cast returns nullptr. The 50 ms wait lets layout
        // finish.
        view = std::make_unique<MainView>();
        view->resize(980, 660);
        view->show();
        view->raise();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        EXPECT_TRUE(eventually([&] { return view->isActiveWindow(); }, 3000));
        view->setPage(Page::home);
        auto* page = qobject_cast<HistoryView*>(view->currentPage());
        QTest::qWait(50);
        return page;
    }

    // Gives screen coordinates, which XTestPointer needs for moves and clicks.
    static QPoint centreOnScreen(const QWidget* widget) {
        return widget->mapToGlobal(widget->rect().center());
    }

    // Starts at the deepest widget at the screen point and walks up the parents to the first
    // HistoryRow. It returns nullptr when no row holds the point, for example outside the window.
    static HistoryRow* rowUnder(QPoint screen) {
        for (QWidget* w = QApplication::widgetAt(screen); w; w = w->parentWidget())
            if (auto* row = qobject_cast<HistoryRow*>(w))
                return row;
        return nullptr;
    }

    test::FakePlatform* fakes = nullptr;
    std::unique_ptr<Controller> controller;
    std::unique_ptr<MainView> view;
};

struct RetryCase {
    const char* name;
    // With 20 entries in total this ranges from 0 to 19. Index 19 is the oldest entry, at the
    // bottom of the page.
    int retried; // position of the failed entry in the list, 0 = newest
    bool keyboard;
};

void PrintTo(const RetryCase& c, std::ostream* out) {
    *out << c.name;
}

class RetryFromTheList : public HistoryRowsDesktopTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryFromTheList, KeepsThePageWhereItWasAndTheFocusOnTheRow) {
    const RetryCase& c = GetParam();
    startController();
    auto& store = HistoryStore::shared();
    // Added oldest first: the store puts each new entry on top.
    for (int i = 19; i >= 0; --i) {
        if (i == c.retried)
            store.add(QString(), std::nullopt, QStringLiteral("Der Sprachserver antwortet nicht."),
                      recording());
        else
            store.add(QStringLiteral("Diktat Nummer %1 mit etwas Text").arg(i), std::nullopt, std::nullopt,
                      std::nullopt);
    }
    HistoryView* page = showHistory();
    ASSERT_EQ(page->rows().size(), 20u);
    HistoryRow* row = page->rows()[c.retried];
    // Scrolls just far enough to show the row, with an 80 px margin. `before` is read only after
    // this scroll has settled.
    page->ensureWidgetVisible(row, 0, 80);
    QTest::qWait(50);
    QScrollBar* scroll = page->verticalScrollBar();
    const int before = scroll->value();
    ASSERT_TRUE(row->retryButton());

    // Counts the row as in view when any part of it overlaps the viewport. A fully visible row is
    // not required.
    const auto rowInView = [&] {
        const QRect shown = rectIn(row, page->viewport());
        return page->viewport()->rect().intersects(shown);
    };
    // The keyboard path gives the button Tab-style focus and presses Space. The mouse path clicks
    // it. Both must leave the scroll position alone.
    if (c.keyboard) {
        row->retryButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row->retryButton(), Qt::Key_Space);
    } else {
        QTest::mouseClick(row->retryButton(), Qt::LeftButton);
    }
    QTest::qWait(50);
    ASSERT_TRUE(row->retryButton());
    // The fake scheduler has not run yet, so the retry is still pending and the button shows its
    // running label.
    EXPECT_EQ(row->retryButton()->text(), QStringLiteral("Läuft …"));
    EXPECT_EQ(scroll->value(), before);
    EXPECT_TRUE(rowInView());

    // Runs the queued background recognition first, then the work it posted back. Only after both
    // does the row receive the recognised text.
    fakes->scheduler.runBackground();
    fakes->scheduler.runPosted();
    QTest::qWait(100);
    // Checks that the same HistoryRow object sits at the same index, so the row was updated in
    // place rather than rebuilt.
    ASSERT_EQ(page->rows()[c.retried], row);
    ASSERT_TRUE(row->textLabel());
    EXPECT_EQ(row->textLabel()->text(), QStringLiteral("Jetzt erkannt"));
    // Where the page now ends sooner (the row got lower), as far down as it goes.
    EXPECT_EQ(scroll->value(), std::min(before, scroll->maximum()));
    EXPECT_TRUE(rowInView());
    EXPECT_EQ(QApplication::focusWidget(), row);
}

// The name generator uses each case's name, so these must be valid gtest identifiers (letters,
// digits and underscores only).
INSTANTIATE_TEST_SUITE_P(HistoryRowsDesktopTest, RetryFromTheList,
                         ::testing::Values(RetryCase{"secondRowByMouse", 1, false},
                                           RetryCase{"middleRowByMouse", 11, false},
                                           RetryCase{"middleRowByKeyboard", 11, true},
                                           RetryCase{"lastRowByKeyboard", 19, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(HistoryRowsDesktopTest, AnEntryWithoutTextOrErrorIsARowLikeAnyOther) {
    auto& store = HistoryStore::shared();
    store.add(QStringLiteral("Hallo"), std::nullopt, std::nullopt, std::nullopt);
    // Added second, so the blank entry is on top at index 0, and "Hallo" is at index 1.
    store.add(QString(), std::nullopt, std::nullopt, std::nullopt);
    HistoryView* page = showHistory();
    ASSERT_EQ(page->rows().size(), 2u);
    HistoryRow* blank = page->rows()[0];
    HistoryRow* hello = page->rows()[1];

    EXPECT_EQ(blank->height(), hello->height());
    ASSERT_TRUE(blank->textLabel());
    EXPECT_TRUE(blank->textLabel()->isVisible());
    EXPECT_EQ(blank->textLabel()->height(), hello->textLabel()->height());
    // Its buttons lie inside it, where Tab and the accessibility bus find them.
    ASSERT_FALSE(blank->toolButtons().empty());
    // The check uses each button's rectangle in the row's coordinates, so a button that sticks out
    // past any edge fails.
    for (IconButton* button : blank->toolButtons())
        EXPECT_TRUE(blank->rect().contains(rectIn(button, blank))) << button->toolTip().toStdString();
}

struct ErrorCase {
    const char* name;
    QString error;
    bool wraps; // too long for one line beside the button
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedRow : public HistoryRowsDesktopTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FailedRow, PutsItsRetryButtonDirectlyAfterTheError) {
    HistoryStore::shared().add(QString(), std::nullopt, GetParam().error, recording());
    HistoryView* page = showHistory();
    HistoryRow* row = page->rows().at(0);
    QPushButton* retry = row->retryButton();
    ASSERT_TRUE(retry);
    // findChild returns the first SymbolLabel under the row. The test takes that one to be the
    // error label.
    auto* error = row->findChild<SymbolLabel*>();
    ASSERT_TRUE(error);
    const QRect errorRect = rectIn(error, row);
    const QRect retryRect = rectIn(retry, row);
    // QRect::right() is left + width − 1, so this yields the empty pixels in between. For example,
    // an error label ending at x = 215 and a retry button starting at x = 226 give 226 − 215 − 1 =
    // 10.
    EXPECT_EQ(retryRect.left() - errorRect.right() - 1, 10);
    // The label is as wide as its text, or it wraps for want of room.
    QLabel* label = error->label();
    // The text's width as a single line. A wrapped label must be taller than two lines. An
    // unwrapped label must be within 2 px of this width.
    const int oneLine = label->fontMetrics().horizontalAdvance(GetParam().error);
    if (GetParam().wraps)
        EXPECT_GT(label->height(), 2 * label->fontMetrics().height());
    else
        EXPECT_LE(std::abs(label->width() - oneLine), 2);
    // And both stay clear of the toolbar's room.
    EXPECT_LE(retryRect.right(), row->width() - 16 - row->reservedWidth());
}

INSTANTIATE_TEST_SUITE_P(
    HistoryRowsDesktopTest, FailedRow,
    ::testing::Values(ErrorCase{"shortError", QStringLiteral("Nichts erkannt."), false},
                      ErrorCase{"longError",
                                QStringLiteral("Der Sprachserver antwortet nicht. Prüfe, ob das "
                                               "Sprachmodell geladen ist, und versuche es dann "
                                               "noch einmal mit derselben Aufnahme."),
                                true}),
    [](const auto& param) { return std::string(param.param.name); });

struct GoneRecordingCase {
    const char* name;
    bool failed;
    bool keyboard; // reached with Tab, else under the pointer
};

void PrintTo(const GoneRecordingCase& c, std::ostream* out) {
    *out << c.name;
}

class GoneRecording : public HistoryRowsDesktopTest, public ::testing::WithParamInterface<GoneRecordingCase> {
protected:
    // Lists the tooltips of the row's tool buttons in order. Comparing these lists checks both
    // which buttons exist and their order.
    static std::vector<QString> tooltips(const HistoryRow* row) {
        std::vector<QString> names;
        for (const IconButton* button : row->toolButtons())
            names.push_back(button->toolTip());
        return names;
    }
};

TEST_P(GoneRecording, TakesItsButtonsAwayOnceTheRowIsReachedAgain) {
    const GoneRecordingCase& c = GetParam();
    startController();
    auto& store = HistoryStore::shared();
    // The entry with a recording is added first, and "Oben" goes on top of it. This puts the entry
    // at index 1 both in entries() and in the page's rows.
    if (c.failed)
        store.add(QString(), std::nullopt, QStringLiteral("Der Sprachserver antwortet nicht."), recording());
    else
        store.add(QStringLiteral("Mit Aufnahme"), std::nullopt, std::nullopt, recording());
    store.add(QStringLiteral("Oben"), std::nullopt, std::nullopt, std::nullopt);
    const HistoryEntry entry = store.entries().at(1);
    const auto file = store.audioURL(entry);
    ASSERT_TRUE(file);
    HistoryView* page = showHistory();
    HistoryRow* above = page->rows().at(0);
    HistoryRow* row = page->rows().at(1);
    const QString play = QStringLiteral("Aufnahme anhören");
    const QString again = QStringLiteral("Neu erkennen (z. B. mit aktuellem Wörterbuch)");
    const QString copy = QStringLiteral("Kopieren");
    const QString remove = QStringLiteral("Löschen");
    if (c.failed) {
        ASSERT_EQ(tooltips(row), (std::vector<QString>{play, remove}));
        ASSERT_TRUE(row->retryButton());
    } else {
        ASSERT_EQ(tooltips(row), (std::vector<QString>{play, again, copy, remove}));
    }
    // Read only for a successful entry. A failed row's text width is never compared.
    const int textWidth = c.failed ? 0 : row->textLabel()->width();

    // Deleted by hand while the page shows; nothing on screen moves yet.
    ASSERT_TRUE(QFile::remove(*file));
    QTest::qWait(100);

    test::XTestPointer pointer;
    test::XTestKeyboard keyboard;
    ASSERT_TRUE(pointer.connected() && keyboard.connected());
    // Sent as a raw keycode through XTest, as a press followed by a release.
    constexpr unsigned tabKey = 23;
    if (c.keyboard) {
        // From the row above: its copy and delete buttons, then this row.
        pointer.moveTo(view->mapToGlobal(QPoint(5, view->height() - 5)));
        above->setFocus(Qt::MouseFocusReason);
        QWidget* before = above;
        // Each Tab waits for the focus to move before the next one is sent, so no key press runs
        // ahead of the focus change it depends on.
        for (int i = 0; i < 3; ++i) {
            keyboard.press(tabKey);
            keyboard.release(tabKey);
            ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() != before; }, 2000));
            before = QApplication::focusWidget();
        }
        ASSERT_EQ(QApplication::focusWidget(), row);
    } else {
        // A point 30 px from the row's left and 12 px from its top, inside the row. The test waits
        // for the row to report hovering before going on.
        pointer.moveTo(row->mapToGlobal(QPoint(30, 12)));
        ASSERT_TRUE(eventually([&] { return row->hovering(); }, 2000));
    }

    // Play and re-recognise need the recording, so only copy and delete stay on a successful row,
    // and only delete stays on a failed one. The failed row's retry button goes as well.
    const std::vector<QString> left =
        c.failed ? std::vector<QString>{remove} : std::vector<QString>{copy, remove};
    ASSERT_TRUE(eventually([&] { return tooltips(row) == left; }, 2000));
    EXPECT_EQ(row->retryButton(), nullptr);
    // Gone from the window, not only hidden from the eye.
    for (const IconButton* button : view->findChildren<IconButton*>())
        EXPECT_FALSE(button->toolTip() == play || button->toolTip() == again)
            << button->toolTip().toStdString();
    // The text takes the room the buttons kept free; the toolbar stays in its corner.
    EXPECT_EQ(row->reservedWidth(), 30 * static_cast<int>(left.size()));
    QTest::qWait(50);
    if (!c.failed) {
        // The label grows by 60 px, the room of the two removed buttons (play and re-recognise) at
        // 30 px each.
        EXPECT_EQ(row->textLabel()->width(), textWidth + 60);
    }
    const IconButton* last = row->toolButtons().back();
    // With right() = left + width − 1, this puts the last button's outer edge exactly 16 px from
    // the row's right side.
    EXPECT_EQ(rectIn(last, row).right(), row->width() - 16 - 1);

    if (c.keyboard) {
        // Tab goes on to what is left.
        keyboard.press(tabKey);
        keyboard.release(tabKey);
        ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() != row; }, 2000));
        // The focus moves into the row's first remaining button: copy on a successful row, delete
        // on a failed one.
        EXPECT_EQ(QApplication::focusWidget(), row->toolButtons().front());
    }
}

INSTANTIATE_TEST_SUITE_P(HistoryRowsDesktopTest, GoneRecording,
                         ::testing::Values(GoneRecordingCase{"successByPointer", false, false},
                                           GoneRecordingCase{"successByKeyboard", false, true},
                                           GoneRecordingCase{"failedByPointer", true, false},
                                           GoneRecordingCase{"failedByKeyboard", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// A click on a tool must not pin that row's toolbar open. Once the pointer moves to another row,
// the first row's toolbar hides and its buttons fade to zero opacity. Keyboard focus on a tool is
// the exception checked at the end.
TEST_F(HistoryRowsDesktopTest, AClickOnAToolLeavesTheToolbarToThePointer) {
    auto& store = HistoryStore::shared();
    store.add(QStringLiteral("Unten"), std::nullopt, std::nullopt, std::nullopt);
    store.add(QStringLiteral("Oben"), std::nullopt, std::nullopt, std::nullopt);
    HistoryView* page = showHistory();
    HistoryRow* top = page->rows()[0];
    HistoryRow* bottom = page->rows()[1];
    test::XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());

    pointer.moveTo(top->mapToGlobal(QPoint(30, 12)));
    ASSERT_TRUE(eventually([&] { return top->toolbarShown(); }, 2000));
    IconButton* copy = top->toolButtons().at(0);
    ASSERT_EQ(copy->toolTip(), QStringLiteral("Kopieren"));
    pointer.click(centreOnScreen(copy));
    // The toast appears only after the click has reached the copy button, so this wait confirms
    // the click landed.
    ASSERT_TRUE(eventually([&] { return Toast::shared().message().has_value(); }, 2000));

    pointer.moveTo(bottom->mapToGlobal(QPoint(30, 12)));
    ASSERT_TRUE(eventually([&] { return bottom->toolbarShown(); }, 2000));
    QTest::qWait(100);
    EXPECT_FALSE(top->toolbarShown());
    EXPECT_EQ(copy->opacity(), 0);

    // Reached with the keyboard, a tool keeps its toolbar in sight.
    top->setFocus(Qt::MouseFocusReason);
    // A synthetic key event sent straight to the row, not through XTest. The focus then has to sit
    // on one of the row's own children.
    QTest::keyClick(top, Qt::Key_Tab);
    ASSERT_TRUE(top->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(top->toolbarShown());
}

TEST_F(HistoryRowsDesktopTest, TheHoverFollowsTheRowsUnderAStillPointerWhenTheWheelScrolls) {
    auto& store = HistoryStore::shared();
    for (int i = 19; i >= 0; --i)
        store.add(QStringLiteral("Diktat %1").arg(i), std::nullopt, std::nullopt, std::nullopt);
    HistoryView* page = showHistory();
    // Row 2 lies well inside the first screen. The pointer is placed at its vertical middle, 60 px
    // in from the left.
    HistoryRow* first = page->rows().at(2);
    const QPoint spot = first->mapToGlobal(QPoint(60, first->height() / 2));
    test::XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());
    pointer.moveTo(spot);
    ASSERT_TRUE(eventually([&] { return first->hovering(); }, 2000));

    QScrollBar* scroll = page->verticalScrollBar();
    const int before = scroll->value();
    pointer.wheel(3);
    // The test waits until the page has scrolled by more than one row's height, so a different row
    // is now under the unmoved pointer.
    ASSERT_TRUE(eventually([&] { return scroll->value() > before + first->height(); }, 2000));
    QTest::qWait(100);
    HistoryRow* now = rowUnder(spot);
    ASSERT_TRUE(now);
    ASSERT_NE(now, first);
    EXPECT_TRUE(eventually([&] { return now->hovering() && now->toolbarShown(); }, 1000));
    EXPECT_FALSE(first->hovering());
    EXPECT_FALSE(first->toolbarShown());
    // Exactly one row may report hovering, and it must be the row now under the pointer.
    for (HistoryRow* row : page->rows())
        EXPECT_EQ(row->hovering(), row == now) << row->entry().text.toStdString();
}

} // namespace
} // namespace sagwerk
