// What the windows paint under each appearance: "System" on a desktop that
// announces no colour scheme, and a switch while the windows are open.

#include "fakes/FakePlatform.h"
#include "stores/Appearance.h"
#include "stores/ConfigStore.h"
#include "support/TestEnvironment.h"
#include "support/WidgetImage.h"
#include "windows/MainView.h"
#include "windows/controls/LLMInstructionsCard.h"
#include "windows/pages/SettingsView.h"
#include "windows/setup/SetupView.h"
#include "windows/theme/Theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace sagwerk {
namespace {

using test::colourAt;
using test::renderWidget;

class AppearanceLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes = &test::FakePlatform::install();
        test::wipeUserData();
        ConfigStore::shared().reload();
    }
    void TearDown() override { test::wipeUserData(); }

    test::FakePlatform* fakes = nullptr;
};

// Without a colour scheme from the desktop the windows still paint the
// theme's background everywhere, not the platform palette's grey, and the
// setup window has one ground behind its progress and its step.
TEST_F(AppearanceLookTest, SystemWithoutAColourSchemePaintsTheThemeBackground) {
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus may carry the desktop's colour scheme";
    Appearance::setCurrent(AppAppearance::system);
    const QColor ground = Theme::background();
    for (Page page : Pages::allCases) {
        SCOPED_TRACE(static_cast<int>(page));
        MainView view;
        view.resize(980, 660);
        view.setPage(page);
        view.show();
        QApplication::processEvents();
        const QImage shown = view.grab().toImage();
        // The page's top margin and the margin beside its content, right of the sidebar.
        for (QPoint at : {QPoint(950, 30), QPoint(965, 600)})
            EXPECT_EQ(QColor(shown.pixel(at)).name(), ground.name()) << at.x() << "," << at.y();
    }
    SetupView setup(nullptr);
    setup.show();
    QApplication::processEvents();
    const QImage shown = setup.grab().toImage();
    // Above the progress capsules, and in the step's scroll area below the welcome text.
    for (QPoint at : {QPoint(600, 20), QPoint(600, 460)})
        EXPECT_EQ(QColor(shown.pixel(at)).name(), ground.name()) << at.x() << "," << at.y();
}

// Every widget of every page takes its text colours from the appearance
// applied last, not from the one it was built under.
TEST_F(AppearanceLookTest, EveryWidgetOfEveryPageFollowsALiveSwitch) {
    const QPalette::ColorRole roles[] = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                         QPalette::PlaceholderText};
    for (Page page : Pages::allCases) {
        SCOPED_TRACE(static_cast<int>(page));
        Appearance::setCurrent(AppAppearance::light);
        MainView view;
        view.resize(980, 660);
        view.setPage(page);
        view.show();
        QApplication::processEvents();
        Appearance::setCurrent(AppAppearance::dark);
        QApplication::processEvents();
        const QPalette applied = QApplication::palette();
        for (QWidget* widget : view.findChildren<QWidget*>())
            for (QPalette::ColorRole role : roles)
                EXPECT_EQ(widget->palette().color(role), applied.color(role))
                    << widget->metaObject()->className() << " role " << role;
    }
}

// The context card's placeholder after "System", "Hell", "Dunkel": light
// grey on the dark field, not the first appearance's colour.
TEST_F(AppearanceLookTest, TheContextCardsPlaceholderStaysReadableAfterASwitch) {
    Appearance::setCurrent(AppAppearance::system);
    LLMInstructionsCard card;
    card.resize(600, 260);
    card.show();
    QApplication::processEvents();
    auto* editor = card.findChild<QPlainTextEdit*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->toPlainText().isEmpty());
    // No caret to mistake for the placeholder.
    editor->clearFocus();
    for (AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        SCOPED_TRACE(Appearance::rawValue(look).toStdString());
        Appearance::setCurrent(look);
        QApplication::processEvents();
        const QImage image = renderWidget(card);
        // The word "Optional" at the editor's top left.
        const QPoint origin = editor->mapTo(&card, QPoint(0, 0));
        const QColor field = colourAt(image, origin + QPoint(200, 60));
        float farthest = 0;
        for (int y = origin.y(); y < origin.y() + 24; ++y)
            for (int x = origin.x(); x < origin.x() + 80; ++x)
                farthest =
                    std::max(farthest, std::abs(QColor(image.pixel(x, y)).lightnessF() - field.lightnessF()));
        EXPECT_GT(farthest, 0.4) << farthest << " field " << field.name().toStdString();
    }
}

// The warning orange has a light and a dark value; a page built under one
// shows the other after a switch.
TEST_F(AppearanceLookTest, TheWarningOrangeFollowsALiveSwitch) {
    fakes->permissions.accessibility = false;
    Appearance::setCurrent(AppAppearance::light);
    const QColor lightOrange = Theme::orange();
    SettingsView page;
    page.resize(900, 2400);
    page.show();
    QApplication::processEvents();
    Appearance::setCurrent(AppAppearance::dark);
    QApplication::processEvents();
    const QColor darkOrange = Theme::orange();
    ASSERT_NE(lightOrange.rgb(), darkOrange.rgb());
    const QImage image = renderWidget(*page.widget());
    int light = 0, dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xff000000;
            light += pixel == lightOrange.rgb();
            dark += pixel == darkOrange.rgb();
        }
    EXPECT_GT(dark, 0);
    EXPECT_EQ(light, 0);
}

} // namespace
} // namespace sagwerk
