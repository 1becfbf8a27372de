/*
 * Checks the settings window's selection widgets on their own. The appearance and pill pickers
 * read their starting choice from UserDefaults and write each click back at once. Model rows draw
 * a focus ring only after keyboard navigation, and ProgressLine keeps a minimum stub. Two helpers
 * find ChoiceCards by visible text and list the selected ones, so tests address cards by title.
 * AppearancePicker tests wipe user data before and after each case; PillPicker tests that need a
 * wave and bubble run on the SharedController fixture, while PillPickerAlone runs with none.
 */
#include "unit/ControllerFixture.h"

#include "support/WidgetImage.h"
#include "windows/controls/AppearancePicker.h"
#include "windows/controls/ChoiceCard.h"
#include "windows/controls/ModelRow.h"
#include "windows/controls/PillPicker.h"
#include "windows/controls/ProgressLine.h"
#include "windows/theme/Theme.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace sagwerk::test {
namespace {

using test::near;
using test::renderWidget;

// The titles of the cards that show as chosen.
QStringList chosen(const QWidget& picker) {
    // Titles are collected in findChildren order, so expecting a one-element list also proves
    // exactly one card is selected; an empty list means none is.
    QStringList titles;
    for (const ChoiceCard* card : picker.findChildren<ChoiceCard*>())
        if (card->isSelected())
            titles << card->text();
    return titles;
}

// Returns the first card whose text matches the title exactly, or nullptr. The tests click the
// result directly, so the title must exist.
ChoiceCard* card(const QWidget& picker, const char* title) {
    for (ChoiceCard* c : picker.findChildren<ChoiceCard*>())
        if (c->text() == QString::fromUtf8(title))
            return c;
    return nullptr;
}

// UserDefaults::standard() is shared by every test, so wiping on both sides keeps a stored
// appearance from carrying into the next test.
class AppearancePickerTest : public ::testing::Test {
protected:
    void SetUp() override { wipeUserData(); }
    void TearDown() override { wipeUserData(); }
};

TEST_F(AppearancePickerTest, UnknownStoredValueSelectsSystemAndAClickAppliesAtOnce) {
    // Three starts that must all fall back to System: nothing stored, the card title instead of
    // the stored code, and a value of the wrong type.
    for (const nlohmann::json& stored :
         {nlohmann::json(nullptr), nlohmann::json("Dunkel"), nlohmann::json(2)}) {
        // Null stands for "not stored". It runs first, so it sees the wiped defaults; later rounds
        // overwrite the key.
        if (!stored.is_null())
            UserDefaults::standard().set("appearance", stored);
        // A new picker each round, because the stored value decides the selection when the picker
        // is built.
        AppearancePicker picker;
        EXPECT_EQ(chosen(picker), QStringList{QStringLiteral("System")}) << stored.dump();
    }
    AppearancePicker picker;
    // There is no confirm step: the click selects, stores and applies. The key holds the code
    // "dark", not the card's title.
    card(picker, "Dunkel")->click();
    EXPECT_EQ(chosen(picker), QStringList{QStringLiteral("Dunkel")});
    EXPECT_EQ(UserDefaults::standard().get<QString>("appearance"), QStringLiteral("dark"));
    EXPECT_TRUE(Theme::isDark());
    // The chosen one again stores it again.
    UserDefaults::standard().remove("appearance");
    card(picker, "Dunkel")->click();
    EXPECT_EQ(UserDefaults::standard().get<QString>("appearance"), QStringLiteral("dark"));
    card(picker, "Hell")->click();
    EXPECT_FALSE(Theme::isDark());
    // A fresh picker reads back light, so the click's write went through UserDefaults.
    EXPECT_EQ(AppearancePicker().selection(), AppAppearance::light);
}

// The "System" sketch: the light window with its lower-right half dark, each
// half outlined in its own line grey.
TEST_F(AppearancePickerTest, TheSystemSketchOutlinesEachHalfInItsOwnGrey) {
    AppearancePicker picker;
    ChoiceCard* system = card(picker, "System");
    ASSERT_NE(system, nullptr);
    QWidget* sketch = nullptr;
    // The sketch has no name and is found by its 120 by 76 size or size hint; if several children
    // match, the last one wins.
    for (QWidget* child : system->findChildren<QWidget*>())
        if (child->size() == QSize(120, 76) || child->sizeHint() == QSize(120, 76))
            sketch = child;
    ASSERT_NE(sketch, nullptr);
    // A child found only by its size hint may not have that size yet, so it is resized before
    // rendering.
    sketch->resize(120, 76);
    const QImage image = renderWidget(*sketch);
    // Light line grey is 0.85 per channel and dark line grey is 0.28.
    const QColor lightLine = QColor::fromRgbF(0.85f, 0.85f, 0.85f);
    const QColor darkLine = QColor::fromRgbF(0.28f, 0.28f, 0.28f);
    struct Case {
        const char* edge;
        QPoint at;
        QColor line;
    };
    // Each point lies on an outermost row or column. Top (y 0) and left (x 0) belong to the light
    // half; bottom (y 75) and right (x 119) belong to the dark lower-right half.
    for (const Case& c : {Case{"top", {40, 0}, lightLine}, Case{"left", {0, 30}, lightLine},
                          Case{"bottom", {80, 75}, darkLine}, Case{"right", {119, 46}, darkLine}}) {
        SCOPED_TRACE(c.edge);
        // A tolerance of 3 passed to near absorbs small differences from antialiasing.
        EXPECT_PRED3(near, QColor(image.pixel(c.at)), c.line, 3);
    }
}

// A model row shows its focus ring only when the keyboard brought the focus:
// not when "Laden" hides under the pointer and hands the focus on.
TEST(ModelRowFocus, TheRingShowsOnlyAfterKeyboardNavigation) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new ModelRow(QStringLiteral("a"), QStringLiteral("Erstes"), QStringLiteral("Klein"));
    auto* second = new ModelRow(QStringLiteral("b"), QStringLiteral("Zweites"), QStringLiteral("Groß"));
    layout->addWidget(first);
    layout->addWidget(second);
    window.resize(480, 200);
    window.show();
    window.activateWindow();
    // Focus only moves inside an active window, so the test waits for activation before clicking.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The ring's top edge, 2 inside the row.
    const auto ringShows = [](ModelRow* row) {
        // Renders the row offscreen and reads the pixel at mid-width; any alpha there means the
        // ring was painted.
        return renderWidget(*row).pixelColor(row->width() / 2, 2).alpha() > 0;
    };

    // The click gives the load button focus by mouse, not by keyboard.
    QTest::mouseClick(first->loadButton(), Qt::LeftButton);
    ASSERT_TRUE(first->loadButton()->hasFocus());
    // A loading state at progress 0 replaces the load button, so focus is handed on. Either row
    // may receive it, hence the check that follows.
    ModelRow::State loading;
    loading.progress = 0.0;
    first->apply(loading);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused == first || focused == second) << focused->metaObject()->className();
    // The handover started with a mouse click, so no ring may show.
    EXPECT_FALSE(ringShows(static_cast<ModelRow*>(focused)));

    // Tab away and Backtab back return focus to the same row by keyboard, which must now paint the
    // ring.
    QTest::keyClick(&window, Qt::Key_Tab);
    QTest::keyClick(&window, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), focused);
    EXPECT_TRUE(ringShows(static_cast<ModelRow*>(focused)));
}

// The shared controller fixture supplies the wave and bubble fakes used below.
class PillPickerTest : public SharedController {};

TEST_F(AppearancePickerTest, AChosenCardShowsTheKeyboardFocus) {
    // Stores light so that the Hell card starts out selected.
    UserDefaults::standard().set("appearance", "light");
    AppearancePicker picker;
    picker.show();
    picker.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    ChoiceCard* light = card(picker, "Hell");
    ASSERT_TRUE(light && light->isSelected());
    // Baseline image of the selected card without keyboard focus.
    const QImage unfocused = renderWidget(*light);
    // Reached from the keyboard, as Tab reaches it.
    light->setFocus(Qt::TabFocusReason);
    // Qt draws keyboard focus only when the window carries WA_KeyboardFocusChange, which Tab
    // navigation would set; setting it by hand imitates that.
    picker.setAttribute(Qt::WA_KeyboardFocusChange);
    ASSERT_TRUE(light->hasFocus());
    // Any pixel difference shows that a selected card adds a focus indication on top of its
    // selected look.
    EXPECT_NE(renderWidget(*light), unfocused);
}

TEST_F(PillPickerTest, StartsFromTheStoredChoice) {
    struct Row {
        const char* name;
        nlohmann::json visible; // null: absent
        nlohmann::json dock;
        QStringList chosen;
    };
    // Each row gives what dongleVisible and dongleDock hold (null: key not set) and the one card
    // expected selected. False chooses Aus whatever the dock. A non-bool visible does not hide the
    // wave, so the dock decides. An unknown dock and nothing stored both give Unten.
    const Row rows[] = {
        {"nothing stored", nullptr, nullptr, {QStringLiteral("Unten")}},
        {"hidden, whatever the dock", false, "left", {QStringLiteral("Aus")}},
        {"visible at the right", true, "right", {QStringLiteral("Rechts")}},
        {"visible not a Bool", "nein", "free", {QStringLiteral("Frei")}},
        {"unknown dock", true, "top", {QStringLiteral("Unten")}},
    };
    for (const Row& row : rows) {
        // Each row wipes again, since earlier rows leave their keys behind.
        wipeUserData();
        if (!row.visible.is_null())
            UserDefaults::standard().set("dongleVisible", row.visible);
        if (!row.dock.is_null())
            UserDefaults::standard().set("dongleDock", row.dock);
        PillPicker picker;
        EXPECT_EQ(chosen(picker), row.chosen) << row.name;
    }
}

TEST_F(PillPickerTest, OffThenLeftShowsTheWaveAgainAtTheLeftWithTheBubbleHiddenFirst) {
    // The wave starts shown so that the Aus click has something to hide.
    wave->visible = true;
    PillPicker picker;
    card(picker, "Aus")->click();
    EXPECT_FALSE(wave->visible);
    EXPECT_EQ(UserDefaults::standard().get<bool>("dongleVisible"), false);
    // Switching off keeps the dock where it was (bottom here) and leaves the bubble alone.
    EXPECT_EQ(wave->dockValue, DongleDock::bottom);
    EXPECT_EQ(bubble->hides, 0);
    EXPECT_EQ(chosen(picker), QStringList{QStringLiteral("Aus")});

    // Choosing a side after Aus shows the wave again at that dock, hides the bubble exactly once
    // and stores visible as true.
    card(picker, "Links")->click();
    EXPECT_TRUE(wave->visible);
    EXPECT_EQ(wave->dockValue, DongleDock::left);
    EXPECT_EQ(bubble->hides, 1);
    EXPECT_EQ(UserDefaults::standard().get<bool>("dongleVisible"), true);
    EXPECT_EQ(chosen(picker), QStringList{QStringLiteral("Links")});
}

TEST(PillPickerAlone, StoresTheChoiceWithoutAWave) {
    wipeUserData();
    // No controller or wave exists here; the picker still writes both keys.
    PillPicker picker;
    card(picker, "Frei")->click();
    EXPECT_EQ(UserDefaults::standard().get<bool>("dongleVisible"), true);
    EXPECT_EQ(UserDefaults::standard().get<QString>("dongleDock"), QStringLiteral("free"));
    // Aus clears only dongleVisible and leaves the stored dock at free.
    card(picker, "Aus")->click();
    EXPECT_EQ(UserDefaults::standard().get<bool>("dongleVisible"), false);
    EXPECT_EQ(UserDefaults::standard().get<QString>("dongleDock"), QStringLiteral("free"));
}

// The filled width is progress times track width, with a floor of 4 for small progress. For a 200
// track: 0 and 0.01 (0 and 2) give 4, 0.5 gives 100 and 1 gives the full 200.
TEST(ProgressLine, AStubAtZeroAndTheWholeTrackAtOne) {
    EXPECT_EQ(ProgressLine::filledWidth(0, 200), 4);
    EXPECT_EQ(ProgressLine::filledWidth(0.01, 200), 4);
    EXPECT_EQ(ProgressLine::filledWidth(0.5, 200), 100);
    EXPECT_EQ(ProgressLine::filledWidth(1, 200), 200);
}

} // namespace
} // namespace sagwerk::test
