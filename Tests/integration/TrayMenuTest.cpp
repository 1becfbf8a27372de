// The tray menu as the headless desktop's panels show it: drawn by the program
// for the XEmbed tray, and read over com.canonical.dbusmenu from the real
// program by a panel that hosts StatusNotifierItems.

#include "engine/Brand.h"
#include "engine/Controller.h"
#include "fakes/FakeHistory.h"
#include "fakes/FakePanels.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeSpeechEngine.h"
#include "platform/Platform.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/TrayStatusItem.h"
#include "stores/HistoryStore.h"
#include "support/DesktopFixture.h"
#include "support/Eventually.h"
#include "support/SagWerkRun.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace sagwerk::test {
namespace {

constexpr int limitMs = 10000;
const QString loginItem = QStringLiteral("Beim Login starten");
const QString loginFailure = QStringLiteral("sag-werk: Autostart-Änderung fehlgeschlagen: ");

bool eventually(const std::function<bool()>& condition, int ms = limitMs) {
    return test::eventually(condition, ms, 20);
}

// A file where the autostart folder should be: the login item cannot be made,
// even by root.
bool blockAutostartFolder(const QString& entryPath) {
    const QString folder = QFileInfo(entryPath).absolutePath();
    QDir(folder).removeRecursively();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);
    return blocker.open(QIODevice::WriteOnly);
}

QAction* findAction(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// --- The menu the program draws (XEmbed tray) ---------------------------------

class TrayMenuTest : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        changePlatform([&](Platform& p) { p.loginItem = &autostart; });

        auto trayItem = std::make_unique<TrayStatusItem>(&Brand::menuBarImage);
        tray = trayItem.get();
        Controller::Parts parts;
        parts.statusItem = std::move(trayItem);
        parts.recorder = std::make_unique<FakeRecorder>();
        parts.engine = std::make_unique<FakeSpeechEngine>();
        parts.dongle = std::make_unique<FakeWave>();
        parts.bubble = std::make_unique<FakeBubble>();
        parts.scheduler = &fakes->scheduler;
        parts.windows = &windows;
        parts.updater = &updater;
        parts.history = &history;
        parts.stats = &stats;
        controller = std::make_unique<Controller>(std::move(parts));
        controller->setup();
    }
    void TearDown() override {
        controller.reset();
        const QString folder = QFileInfo(AutostartEntry::path()).absolutePath();
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        DesktopFixture::TearDown();
    }

    // Opens the menu as a click on the tray icon does; false when it does not show.
    bool open() {
        tray->menu().popup(QPoint(200, 200));
        return QTest::qWaitForWindowExposed(&tray->menu());
    }

    // The entry names the program users start; the test runner has none beside it.
    AutostartEntry autostart{QStringLiteral(SAGWERK_BINARY)};
    FakeWindows windows;
    FakeUpdater updater;
    FakeHistory history;
    FakeStats stats;
    TrayStatusItem* tray = nullptr;
    std::unique_ptr<Controller> controller;
};

TEST_F(TrayMenuTest, ARefusedLoginItemIsUntickedAtTheNextOpening) {
    ASSERT_TRUE(blockAutostartFolder(AutostartEntry::path()));
    ASSERT_TRUE(open());
    QMenu& menu = tray->menu();
    QAction* login = findAction(menu, loginItem);
    ASSERT_NE(login, nullptr);
    ASSERT_FALSE(login->isChecked());
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(login).center());
    ASSERT_TRUE(eventually([&] { return !menu.isVisible(); }));
    ASSERT_EQ(fakes->systemLog.size(), 1u);
    EXPECT_TRUE(fakes->systemLog[0].startsWith(loginFailure)) << fakes->systemLog[0].toStdString();

    ASSERT_TRUE(open());
    login = findAction(menu, loginItem);
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->isChecked());
    menu.hide();

    // Once the folder can be made, the same item registers and is ticked.
    QFile::remove(QFileInfo(AutostartEntry::path()).absolutePath());
    ASSERT_TRUE(open());
    login = findAction(menu, loginItem);
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(login).center());
    ASSERT_TRUE(eventually([&] { return !menu.isVisible(); }));
    EXPECT_TRUE(QFile::exists(AutostartEntry::path()));
    ASSERT_TRUE(open());
    login = findAction(menu, loginItem);
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->isChecked());
    menu.hide();
}

// --- The menu a D-Bus panel reads from the real program -----------------------

class TrayMenuOverDBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        watcher = std::make_unique<StatusNotifierWatcher>();
        ASSERT_TRUE(watcher->registered()) << "another StatusNotifierWatcher holds the session bus name";
        const QString name =
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        run = std::make_unique<SagWerkRun>(temporaryHome() + QStringLiteral("/") + name);
    }
    void TearDown() override {
        if (HasFailure() && run)
            std::cerr << "--- output of sag-werk:\n" << run->output().toStdString() << '\n';
        run.reset();
        watcher.reset();
    }

    // Started and its item registered; the item's bus name, empty when not.
    QString launch() {
        if (!run->start(QStringLiteral(SAGWERK_BINARY)) || !run->waitUntilUp(limitMs))
            return {};
        if (!eventually([&] { return !watcher->items().isEmpty(); }))
            return {};
        return watcher->items().front();
    }

    // The first menu a panel can read: the one with its items in it.
    QStringList firstMenu(const QString& item) {
        QStringList menu;
        eventually([&] {
            menu = statusNotifierMenu(item).value_or(QStringList());
            return menu.contains(QStringLiteral("Beenden"));
        });
        return menu;
    }

    std::unique_ptr<StatusNotifierWatcher> watcher;
    std::unique_ptr<SagWerkRun> run;
};

TEST_F(TrayMenuOverDBusTest, ThePanelReadsTheStateAfterStartAndDictationsAsSpoken) {
    // Newest first in the menu.
    const QStringList texts{QStringLiteral("A_&_B && C"), QStringLiteral("Tom & Jerry & Co"),
                            QStringLiteral("snake_case und __init__")};
    {
        HistoryStore history(run->dataDirectory());
        for (auto it = texts.rbegin(); it != texts.rend(); ++it)
            history.add(*it, std::nullopt, std::nullopt, std::nullopt);
    }
    const QString item = launch();
    ASSERT_FALSE(item.isEmpty()) << "the program registers no StatusNotifierItem";

    const QStringList menu = firstMenu(item);
    const QString shown = menu.join('\n');
    // The key listener and the Wave are up before the menu is first filled.
    EXPECT_FALSE(menu.contains(QStringLiteral("Berechtigungen fehlen: Einstellungen öffnen")))
        << shown.toStdString();
    EXPECT_TRUE(menu.contains(QStringLiteral("Wave anzeigen ✓"))) << shown.toStdString();
    QStringList recent;
    for (const QString& text : texts)
        recent << QStringLiteral("Letzte Diktate/") + text;
    EXPECT_EQ(menu.filter(QStringLiteral("Letzte Diktate/")), recent) << shown.toStdString();
}

// A dictation's end changes the state and the history at once; the menu a
// panel reads follows a moment later, built once, not on the way to the paste.
TEST_F(TrayMenuOverDBusTest, ChangesReachTheExportedMenuOnceAMomentLater) {
    TrayStatusItem tray(&Brand::menuBarImage);
    int builds = 0;
    QString newest = QStringLiteral("Erstes Diktat");
    tray.setMenuBuilder([&](QMenu& menu) {
        ++builds;
        menu.addAction(newest);
    });
    const int before = builds;
    newest = QStringLiteral("Zweites Diktat");
    tray.setImage(DictationState::idle);
    tray.refreshMenuSoon();
    tray.refreshMenuSoon();
    EXPECT_EQ(builds, before);
    EXPECT_TRUE(eventually([&] { return findAction(tray.menu(), newest) != nullptr; }, 3000));
    QTest::qWait(400);
    // One draft to compare, one fill of the exported menu.
    EXPECT_EQ(builds, before + 2);
}

TEST_F(TrayMenuOverDBusTest, ARefusedLoginItemIsUntickedAtTheNextOpening) {
    ASSERT_TRUE(blockAutostartFolder(run->home() + QStringLiteral("/.config/autostart/sag-werk.desktop")));
    const QString item = launch();
    ASSERT_FALSE(item.isEmpty()) << "the program registers no StatusNotifierItem";
    ASSERT_TRUE(firstMenu(item).contains(loginItem));

    // Each refused choice: the first may find the menu due for a refill anyway.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(clickStatusNotifierMenuItem(item, loginItem));
        ASSERT_TRUE(eventually([&] { return run->output().count(loginFailure) == attempt; }));
        QStringList menu;
        EXPECT_TRUE(eventually([&] {
            menu = statusNotifierMenu(item, true).value_or(QStringList());
            return menu.contains(loginItem);
        })) << menu.join('\n').toStdString();
        // And it stays so.
        QTest::qWait(300);
        menu = statusNotifierMenu(item, true).value_or(QStringList());
        EXPECT_TRUE(menu.contains(loginItem)) << menu.join('\n').toStdString();
    }
}

} // namespace
} // namespace sagwerk::test
