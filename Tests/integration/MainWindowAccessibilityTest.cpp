// The main window used as assistive technology uses it: from outside the
// program, over the AT-SPI bus.

#include "stores/HistoryStore.h"
#include "support/AccessibilityBus.h"
#include "support/Eventually.h"
#include "support/SagWerkRun.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

// X key codes of the evdev key map.
constexpr unsigned downKey = 116;
constexpr unsigned returnKey = 36;

TEST(MainWindowAccessibility, OpenFromTheTrayAndCopyAHistoryRow) {
    const QString home = temporaryHome() + QStringLiteral("/accessibility");
    SagWerkRun run(home);
    // A user who finished the setup and dictated once.
    ASSERT_TRUE(run.writeDefaults({{"setupCompleted", true}, {"dongleVisible", false}}));
    HistoryStore::Entry entry;
    entry.id = QUuid::createUuid();
    entry.date = QDateTime::currentDateTime();
    entry.text = QStringLiteral("Hallo aus dem Verlauf");
    ASSERT_TRUE(QDir().mkpath(run.dataDirectory()));
    QFile history(run.dataDirectory() + QStringLiteral("/history.json"));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write(HistoryStore::encode({entry}));
    history.close();

    ASSERT_TRUE(run.start(QStringLiteral(SAGWERK_BINARY)));
    ASSERT_TRUE(run.waitUntilUp(10000)) << run.output().toStdString();

    AccessibilityBus bus;
    ASSERT_TRUE(bus.connected());
    std::optional<QPoint> icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIconCentre(run.pid())).has_value(); }, 5000));
    XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());
    pointer.click(*icon);
    // Qt leaves popup menus out of the application's accessible children, so
    // the menu's first entry (it opens the window, whether or not the
    // permission warning comes first) is taken with the keyboard.
    QTest::qWait(300);
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.connected());
    for (unsigned key : {downKey, returnKey}) {
        keyboard.press(key);
        keyboard.release(key);
        QTest::qWait(50);
    }
    ASSERT_TRUE(
        eventually([&] { return bus.showing(run.pid(), QStringLiteral("push button"), entry.text); }, 5000))
        << "the history row does not show in\n"
        << bus.dump(run.pid()).toStdString();

    ASSERT_TRUE(bus.press(run.pid(), QStringLiteral("push button"), entry.text));
    EXPECT_TRUE(eventually([&] { return QGuiApplication::clipboard()->text() == entry.text; }, 3000));
    EXPECT_TRUE(run.quit(5000));
}

} // namespace
} // namespace sagwerk::test
