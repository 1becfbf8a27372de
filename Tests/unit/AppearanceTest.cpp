/*
 * Tests how Appearance reads the stored "appearance" choice, writes it, and turns it into a
 * palette. Reads go through UserDefaults. setCurrent stores the raw name and replaces the
 * application palette in one call. resolveSystem decides what "system" means from an announced
 * scheme or from the desktop's palette.
 */
#include "stores/Appearance.h"

#include "stores/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPalette>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

namespace sagwerk {
namespace {

class AppearanceTest : public ::testing::Test {
protected:
    // Wiping user data keeps an earlier test's stored choice out of current().
    void SetUp() override { test::wipeUserData(); }

    // Builds an opaque grey with all three channels at one level; for example, grey(0.985) is the
    // light window colour expected below. The level is narrowed to float because that is what
    // fromRgbF takes.
    static QColor grey(double white) {
        const auto level = static_cast<float>(white);
        return QColor::fromRgbF(level, level, level);
    }
};

TEST_F(AppearanceTest, ReadsOnlyExactCaseNames) {
    struct Case {
        nlohmann::json stored; // null: nothing stored
        AppAppearance expected;
    };
    // Only the exact lower-case names map to a choice. Wrong case, a leading space, an empty
    // string and a non-string JSON value all fall back to system, and so does a missing key.
    const Case cases[] = {
        {nullptr, AppAppearance::system},  {"light", AppAppearance::light}, {"dark", AppAppearance::dark},
        {"system", AppAppearance::system}, {"Dark", AppAppearance::system}, {" light", AppAppearance::system},
        {"", AppAppearance::system},       {true, AppAppearance::system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        // A null case removes the key instead of storing JSON null, so the missing-key path is
        // what gets tested.
        if (c.stored.is_null())
            UserDefaults::standard().remove("appearance");
        else
            UserDefaults::standard().set("appearance", c.stored);
        EXPECT_EQ(Appearance::current(), c.expected);
    }
}

TEST_F(AppearanceTest, RawValuesRoundTrip) {
    for (auto appearance : {AppAppearance::system, AppAppearance::light, AppAppearance::dark})
        EXPECT_EQ(Appearance::fromRaw(Appearance::rawValue(appearance)), appearance);
    // fromRaw is case-sensitive too: "Light" gives no value at all rather than a fallback.
    EXPECT_EQ(Appearance::fromRaw(QStringLiteral("Light")), std::nullopt);
}

TEST_F(AppearanceTest, SettingAChoiceStoresItAndRecoloursAtOnce) {
    QWidget window;
    struct Case {
        AppAppearance choice;
        const char* raw;
        double window, base, text;
    };
    // Light, then dark, then light again checks that switching back restores the light values and
    // does not keep dark ones.
    for (const Case c : {Case{AppAppearance::light, "light", 0.985, 1.0, 0.05},
                         Case{AppAppearance::dark, "dark", 0.055, 0.105, 0.96},
                         Case{AppAppearance::light, "light", 0.985, 1.0, 0.05}}) {
        SCOPED_TRACE(c.raw);
        Appearance::setCurrent(c.choice);
        EXPECT_EQ(UserDefaults::standard().get<QString>("appearance"), QString::fromLatin1(c.raw));
        EXPECT_EQ(Appearance::current(), c.choice);
        // Open windows follow once Qt delivers the change to them.
        QCoreApplication::sendPostedEvents();
        // Both the application palette and a widget created before any switch must carry the new
        // colours. The highlight is the same in both appearances.
        for (const QPalette& palette : {QApplication::palette(), window.palette()}) {
            EXPECT_EQ(palette.color(QPalette::Window), grey(c.window));
            EXPECT_EQ(palette.color(QPalette::Base), grey(c.base));
            EXPECT_EQ(palette.color(QPalette::WindowText), grey(c.text));
            EXPECT_EQ(palette.color(QPalette::Highlight), QColor::fromRgbF(0.48f, 0.36f, 0.98f));
        }
    }
}

TEST_F(AppearanceTest, SystemStandsForTheAnnouncedSchemeElseForTheDesktopsPalette) {
    QPalette lightDesktop(QColor(0xef, 0xef, 0xef));
    QPalette darkDesktop(QColor(0x31, 0x36, 0x3b));
    struct Case {
        const char* name;
        std::optional<AppAppearance> announced;
        const QPalette& desktop;
        AppAppearance expected;
    };
    // An announced scheme wins over the desktop palette. Only when nothing is announced does the
    // desktop's light or dark palette decide.
    const Case cases[] = {
        {"nothing announced, light desktop", std::nullopt, lightDesktop, AppAppearance::light},
        {"nothing announced, dark desktop", std::nullopt, darkDesktop, AppAppearance::dark},
        {"dark announced", AppAppearance::dark, lightDesktop, AppAppearance::dark},
        {"light announced", AppAppearance::light, darkDesktop, AppAppearance::light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Appearance::resolveSystem(c.announced, c.desktop), c.expected);
    }
}

// A desktop that announces no colour scheme (a plain X11 session): the
// windows still get the program's own light or dark palette, and the
// desktop's palette stays readable for what belongs to the desktop.
TEST_F(AppearanceTest, SystemWithoutAnAnnouncedSchemeAppliesOneOfTheProgramsPalettes) {
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus may carry the desktop's colour scheme";
    const QPalette platform = QApplication::palette();
    // Precondition: no application palette has been set yet, so the palette read above is the
    // platform's own.
    ASSERT_FALSE(QCoreApplication::testAttribute(Qt::AA_SetPalette));
    // Starts from dark and from light, so switching to system is checked after either explicit
    // choice.
    for (AppAppearance before : {AppAppearance::dark, AppAppearance::light}) {
        SCOPED_TRACE(Appearance::rawValue(before).toStdString());
        Appearance::setCurrent(before);
        Appearance::setCurrent(AppAppearance::system);
        EXPECT_EQ(UserDefaults::standard().get<QString>("appearance"), QStringLiteral("system"));
        EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_SetPalette));
        // The expected palette follows the platform window colour: lightness below 0.5 expects the
        // dark greys, anything else the light ones.
        const bool dark = platform.color(QPalette::Window).lightnessF() < 0.5;
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), grey(dark ? 0.055 : 0.985));
        EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), grey(dark ? 0.96 : 0.05));
        // desktopPalette still reports the platform's colours even after the application palette
        // has been replaced.
        EXPECT_EQ(Appearance::desktopPalette().color(QPalette::Window), platform.color(QPalette::Window));
        EXPECT_EQ(Appearance::desktopPalette().color(QPalette::WindowText),
                  platform.color(QPalette::WindowText));
    }
}

} // namespace
} // namespace sagwerk
