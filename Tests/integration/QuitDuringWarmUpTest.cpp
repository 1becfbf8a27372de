// The real program quits while the smoothing's warm-up waits for an LLM
// runner that took the request and never answers: the program is gone at
// once and ends cleanly, whether the user chose "Beenden" in the tray or the
// session sent SIGTERM.

#include "stores/Config.h"
#include "support/Eventually.h"
#include "support/SagWerkRun.h"
#include "support/SilentPeer.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <QDir>

#include <csignal>
#include <iostream>
#include <memory>

namespace sagwerk::test {
namespace {

constexpr int limitMs = 15000;
// What the user may wait for the program to go.
constexpr int quitLimitMs = 3000;

class QuitDuringWarmUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        ASSERT_TRUE(keyboard.connected());
        // Present before the program starts, so its tray item registers here.
        watcher = std::make_unique<StatusNotifierWatcher>();
        ASSERT_TRUE(watcher->registered()) << "another StatusNotifierWatcher holds the session bus name";
    }
    void TearDown() override {
        if (HasFailure() && run)
            std::cerr << "--- output of sag-werk:\n" << run->output().toStdString() << '\n';
        run.reset();
        watcher.reset();
    }

    XTestKeyboard keyboard;
    std::unique_ptr<StatusNotifierWatcher> watcher;
    std::unique_ptr<SagWerkRun> run;
};

TEST_F(QuitDuringWarmUpTest, EndsAtOnceAndCleanlyWhileTheRunnerHangs) {
    enum class Quit { trayMenu, sigterm };
    struct Row {
        const char* name;
        Quit quit;
    };
    for (const Row& row : {Row{"Beenden", Quit::trayMenu}, Row{"SIGTERM", Quit::sigterm}}) {
        SCOPED_TRACE(row.name);
        SilentPeer runner;
        ASSERT_TRUE(runner.ready());
        run = std::make_unique<SagWerkRun>(temporaryHome() + QStringLiteral("/QuitDuringWarmUp-") +
                                           QString::fromLatin1(row.name));
        Config config;
        config.language = QStringLiteral("de");
        config.llm.enabled = true;
        config.llm.endpoint = runner.endpoint();
        config.llm.timeoutSeconds = 60;
        ASSERT_TRUE(QDir().mkpath(run->dataDirectory()));
        ASSERT_TRUE(writeFile(run->dataDirectory() + QStringLiteral("/config.json"), Config::encode(config)));
        ASSERT_TRUE(run->writeDefaults({{"setupCompleted", true}}));
        const auto earlierItems = watcher->items().size();
        ASSERT_TRUE(run->start(QStringLiteral(SAGWERK_BINARY)));
        ASSERT_TRUE(run->waitUntilUp(limitMs));
        const qint64 pid = run->pid();
        // The item this run registers; the earlier rows' came before it.
        QString item;
        ASSERT_TRUE(eventually(
            [&] {
                if (watcher->items().size() <= earlierItems)
                    return false;
                item = watcher->items().back();
                const auto menu = statusNotifierMenu(item);
                return menu && menu->contains(QStringLiteral("Beenden"));
            },
            limitMs))
            << "no tray menu with Beenden";

        // The warm-up goes out as the recording starts.
        keyboard.press(XTestKeyboard::rightAlt);
        const bool asked = eventually([&] { return runner.received("POST /api/chat "); }, limitMs);
        keyboard.release(XTestKeyboard::rightAlt);
        ASSERT_TRUE(asked) << "the warm-up never reached the runner";

        if (row.quit == Quit::trayMenu)
            ASSERT_TRUE(clickStatusNotifierMenuItem(item, QStringLiteral("Beenden")));
        else
            ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
        ASSERT_TRUE(eventually([&] { return !run->running(); }, quitLimitMs))
            << "still running " << quitLimitMs << " ms after the quit";
        EXPECT_EQ(run->exitStatus(), 0) << "crashed or failed on its way out";
        run.reset();
    }
}

} // namespace
} // namespace sagwerk::test
