// The tray image sits on the desktop's panel: it takes the desktop's text
// colour, whatever appearance the program's own windows have.

#include "support/AccessibilityBus.h"
#include "support/Eventually.h"
#include "support/SagWerkRun.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

// The headless desktop announces no colour scheme and its panel (the XEmbed
// tray) is light, as the platform palette is.
TEST(TrayImage, TheBarsTakeTheDesktopsTextColourInEveryAppearance) {
    ASSERT_LT(QGuiApplication::palette().color(QPalette::Window).lightnessF(), 1.0);
    ASSERT_GT(QGuiApplication::palette().color(QPalette::Window).lightnessF(), 0.5)
        << "this desktop's palette is not a light one";
    for (const char* appearance : {"dark", "light", "system"}) {
        SCOPED_TRACE(appearance);
        SagWerkRun run(temporaryHome() + QStringLiteral("/tray-") + QString::fromLatin1(appearance));
        ASSERT_TRUE(run.writeDefaults({{"appearance", appearance}, {"dongleVisible", false}}));
        ASSERT_TRUE(run.start(QStringLiteral(SAGWERK_BINARY)));
        ASSERT_TRUE(run.waitUntilUp(10000)) << run.output().toStdString();
        std::optional<QPoint> icon;
        ASSERT_TRUE(eventually([&] { return (icon = trayIconCentre(run.pid())).has_value(); }, 5000));
        // The darkest and the lightest pixel of the icon as the panel shows it.
        float darkest = 1, lightest = 0;
        ASSERT_TRUE(eventually(
            [&] {
                const QImage shown = QGuiApplication::primaryScreen()
                                         ->grabWindow(0, icon->x() - 8, icon->y() - 8, 16, 16)
                                         .toImage();
                darkest = 1;
                lightest = 0;
                for (int y = 0; y < shown.height(); ++y)
                    for (int x = 0; x < shown.width(); ++x) {
                        const float lightness = QColor(shown.pixel(x, y)).lightnessF();
                        darkest = std::min(darkest, lightness);
                        lightest = std::max(lightest, lightness);
                    }
                return lightest - darkest > 0.3f;
            },
            3000))
            << "no image in the tray";
        EXPECT_LT(darkest, 0.25f) << "dark bars on the light panel";
        ASSERT_TRUE(run.quit(5000));
    }
}

} // namespace
} // namespace sagwerk::test
