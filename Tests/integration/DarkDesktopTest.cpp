// A dark desktop that announces no colour scheme (KDE's colours file, read by
// Qt's own KDE theme; no portal): "System" paints the program's dark theme,
// and the tray image takes the desktop's light text colour.

#include "support/AccessibilityBus.h"
#include "support/Eventually.h"
#include "support/SagWerkRun.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

// Breeze Dark's main colours.
constexpr const char* kdeDarkColours = R"([Colors:Window]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:View]
BackgroundNormal=35,38,41
ForegroundNormal=239,240,241
[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=239,240,241
[Colors:Tooltip]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
)";

// grabWindow with window 0 captures from the whole screen, so `area` is in screen coordinates.
QImage screen(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

// Runs the program in its own home with kdeglobals written into XDG_CONFIG_HOME and the KDE
// session variables set. The dongle is turned off through stored defaults.
TEST(DarkDesktop, SystemPaintsTheDarkThemeAndTheTrayTheDesktopsLightText) {
    SagWerkRun run(temporaryHome() + QStringLiteral("/dark-desktop"));
    ASSERT_TRUE(run.writeDefaults({{"dongleVisible", false}}));
    const QString config = run.home() + QStringLiteral("/.config");
    ASSERT_TRUE(QDir().mkpath(config));
    QFile colours(config + QStringLiteral("/kdeglobals"));
    ASSERT_TRUE(colours.open(QIODevice::WriteOnly));
    colours.write(kdeDarkColours);
    colours.close();
    run.environment().insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    run.environment().insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    run.environment().insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
    ASSERT_TRUE(run.start(QStringLiteral(SAGWERK_BINARY)));
    ASSERT_TRUE(run.waitUntilUp(10000)) << run.output().toStdString();

    // The tray image: light bars, nothing dark.
    std::optional<QPoint> icon;
    // Polls until the tray icon for the program's process id can be located.
    ASSERT_TRUE(eventually([&] { return (icon = trayIconCentre(run.pid())).has_value(); }, 5000));
    // Samples the 16×16 square around the icon's centre.
    const QImage tray = screen(QRect(*icon - QPoint(8, 8), QSize(16, 16)));
    // Keeps the lowest lightness over the sample. Every pixel must be lighter than 0.5 for the
    // check below to pass.
    float darkest = 1;
    for (int y = 0; y < tray.height(); ++y)
        for (int x = 0; x < tray.width(); ++x)
            darkest = std::min(darkest, QColor(tray.pixel(x, y)).lightnessF());
    EXPECT_GT(darkest, 0.5f) << "dark bars for a dark desktop";

    // The main window's page above its title: the theme's dark background.
    QProcess second;
    second.setProcessEnvironment(run.environment());
    // A second start with the same environment must exit within 10 s. After that, the "Verlauf"
    // heading is looked for in the first process.
    second.start(QStringLiteral(SAGWERK_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    AccessibilityBus bus;
    ASSERT_TRUE(bus.connected());
    std::optional<AccessibilityBus::Element> title;
    ASSERT_TRUE(eventually(
        [&] {
            return (title = bus.element(run.pid(), QStringLiteral("heading"), QStringLiteral("Verlauf")))
                .has_value();
        },
        5000))
        << bus.dump(run.pid()).toStdString();
    // One pixel 16 px above the heading's top-left corner; it must read #0e0e0e within 3 s.
    const QPoint beside = title->screen.topLeft() - QPoint(0, 16);
    EXPECT_TRUE(eventually(
        [&] { return QColor(screen(QRect(beside, QSize(1, 1))).pixel(0, 0)).name() == "#0e0e0e"; }, 3000))
        << QColor(screen(QRect(beside, QSize(1, 1))).pixel(0, 0)).name().toStdString() << " at " << beside.x()
        << "," << beside.y() << "\n"
        << bus.dump(run.pid()).toStdString();
    // The program must also quit within 5 s.
    EXPECT_TRUE(run.quit(5000));
}

} // namespace
} // namespace sagwerk::test
