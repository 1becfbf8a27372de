// The real program while its sound server hangs (stopped with SIGSTOP): the
// window keeps taking keys and switching pages, the pages say what the server
// last answered, and once it runs again they show the truth.

#include "support/AccessibilityBus.h"
#include "support/Eventually.h"
#include "support/PulseServer.h"
#include "support/SagWerkRun.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>

namespace sagwerk::test {
namespace {

constexpr int limitMs = 10000;
// A window that waits on the server is stuck for a second or more at a
// time (each question gives up after one); one that never waits answers a
// key far sooner, even on a busy machine.
constexpr int responsiveMs = 600;

const QString radio = QStringLiteral("radio button");
const QString heading = QStringLiteral("heading");
const QString missing = QStringLiteral("Fehlt");

class HungSoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ready()) << server_.error().toStdString();
        ASSERT_TRUE(server_.addPipeSource(QStringLiteral("hung_mic"), QStringLiteral("Testmikrofon")));
        ASSERT_TRUE(bus_.connected());
        ASSERT_TRUE(keyboard_.connected());
    }

    // The program started with `defaults`; its environment names the server above.
    void start(const nlohmann::json& defaults) {
        if (!run_)
            run_ = std::make_unique<SagWerkRun>(temporaryHome() + QStringLiteral("/hung-sound"));
        ASSERT_TRUE(run_->writeDefaults(defaults));
        ASSERT_TRUE(run_->start(QStringLiteral(SAGWERK_BINARY)));
        ASSERT_TRUE(run_->waitUntilUp(limitMs)) << run_->output().toStdString();
    }

    // The main window on the history page, smoothing on (the settings page's longest form).
    void openMainWindow() {
        run_ = std::make_unique<SagWerkRun>(temporaryHome() + QStringLiteral("/hung-sound"));
        ASSERT_TRUE(QDir().mkpath(run_->dataDirectory()));
        QFile config(run_->dataDirectory() + QStringLiteral("/config.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"({"llm":{"enabled":true}})");
        config.close();
        start({{"setupCompleted", true}, {"dongleVisible", false}});
        QProcess second;
        second.setProcessEnvironment(run_->environment());
        second.start(QStringLiteral(SAGWERK_BINARY), {});
        ASSERT_TRUE(second.waitForFinished(limitMs));
        ASSERT_TRUE(
            eventually([&] { return bus_.showing(pid(), heading, QStringLiteral("Verlauf")); }, limitMs))
            << bus_.dump(pid()).toStdString();
    }

    void TearDown() override {
        if (stopped_)
            ::kill(server_.pid(), SIGCONT);
        if (run_) {
            EXPECT_TRUE(run_->quit(limitMs));
        }
    }

    qint64 pid() const { return run_->pid(); }

    void hang() {
        ASSERT_EQ(::kill(server_.pid(), SIGSTOP), 0);
        stopped_ = true;
    }
    void resume() {
        ASSERT_EQ(::kill(server_.pid(), SIGCONT), 0);
        stopped_ = false;
    }

    // Focuses the page's button in the sidebar, then presses Space on it.
    ::testing::AssertionResult switchTo(const QString& page) {
        if (!bus_.act(pid(), radio, page, QStringLiteral("SetFocus")))
            return ::testing::AssertionFailure() << "no button " << page.toStdString();
        keyboard_.press(XTestKeyboard::space);
        keyboard_.release(XTestKeyboard::space);
        if (eventually([&] { return bus_.showing(pid(), heading, page); }, responsiveMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << page.toStdString() << " is not shown within " << responsiveMs << " ms of the key";
    }

    PulseServer server_;
    std::unique_ptr<SagWerkRun> run_;
    AccessibilityBus bus_;
    XTestKeyboard keyboard_;
    bool stopped_ = false;
};

TEST_F(HungSoundServerTest, TheWindowKeepsAnsweringAndShowsTheTruthOnceTheServerRunsAgain) {
    ASSERT_NO_FATAL_FAILURE(openMainWindow());
    const QString context = QStringLiteral("Eigener Kontext");
    const QString label = QStringLiteral("label");
    const QString check = QStringLiteral("Prüfen");
    ASSERT_TRUE(switchTo(QStringLiteral("Einstellungen")));
    ASSERT_TRUE(eventually([&] { return bus_.showing(pid(), label, QStringLiteral("Erteilt")); }, limitMs));
    ASSERT_FALSE(bus_.showing(pid(), label, missing)) << "the microphone is there";

    hang();
    // The history page asks as it shows: it comes at once, and warns once its
    // question went unanswered.
    EXPECT_TRUE(switchTo(QStringLiteral("Verlauf")));
    EXPECT_TRUE(
        eventually([&] { return bus_.showing(pid(), QStringLiteral("push button"), check); }, limitMs))
        << "the history page does not warn:\n"
        << bus_.dump(pid()).toStdString();
    // So does the settings page: without an answer, no microphone.
    EXPECT_TRUE(switchTo(QStringLiteral("Einstellungen")));
    EXPECT_TRUE(eventually([&] { return bus_.showing(pid(), label, missing); }, limitMs))
        << bus_.dump(pid()).toStdString();

    // A character typed into the context field is there at once.
    ASSERT_TRUE(bus_.act(pid(), QStringLiteral("text"), context, QStringLiteral("SetFocus")))
        << bus_.dump(pid()).toStdString();
    keyboard_.press(XTestKeyboard::a);
    keyboard_.release(XTestKeyboard::a);
    EXPECT_TRUE(eventually(
        [&] {
            return bus_.text(pid(), QStringLiteral("text"), context).value_or(QString()) ==
                   QStringLiteral("a");
        },
        responsiveMs));
    EXPECT_TRUE(switchTo(QStringLiteral("Verlauf")));

    // Running again, with nothing else happening: both pages catch up.
    resume();
    EXPECT_TRUE(
        eventually([&] { return !bus_.showing(pid(), QStringLiteral("push button"), check); }, limitMs))
        << "the history page still warns";
    EXPECT_TRUE(switchTo(QStringLiteral("Einstellungen")));
    EXPECT_TRUE(eventually([&] { return !bus_.showing(pid(), label, missing); }, limitMs))
        << "the settings page still misses the microphone";
}

// A quit while a question to the silent server is under way waits for it
// instead of pulling the sound server's connection from under it.
TEST_F(HungSoundServerTest, AQuitWhileAQuestionWaitsOnTheServerEndsCleanly) {
    ASSERT_NO_FATAL_FAILURE(openMainWindow());
    hang();
    // Showing the history page asks the server; each question waits a second.
    ASSERT_TRUE(switchTo(QStringLiteral("Einstellungen")));
    ASSERT_TRUE(switchTo(QStringLiteral("Verlauf")));
    ASSERT_TRUE(run_->quit(limitMs)) << "did not end cleanly: " << run_->output().toStdString();
    resume();
    // And the next start in the same home comes up.
    start({{"setupCompleted", true}, {"dongleVisible", false}});
}

TEST_F(HungSoundServerTest, TheSetupsPermissionStepKeepsTakingKeys) {
    run_ = std::make_unique<SagWerkRun>(temporaryHome() + QStringLiteral("/hung-sound"));
    run_->setNewUser(true);
    start({{"setupStep", 1}, {"dongleVisible", false}});
    ASSERT_TRUE(eventually(
        [&] {
            return bus_.showing(pid(), QStringLiteral("label"),
                                QStringLiteral("Schritt 2 von 8 · Berechtigungen"));
        },
        limitMs))
        << bus_.dump(pid()).toStdString();

    hang();
    // Each Tab moves the focus at once, however long the server keeps silent
    // (a poll that waits on it held every few keys back).
    for (int i = 0; i < 8; ++i) {
        const auto before = bus_.focused(pid());
        ASSERT_TRUE(before) << bus_.dump(pid()).toStdString();
        keyboard_.press(XTestKeyboard::tab);
        keyboard_.release(XTestKeyboard::tab);
        EXPECT_TRUE(eventually(
            [&] {
                const auto now = bus_.focused(pid());
                return now && (now->role != before->role || now->name != before->name);
            },
            responsiveMs))
            << "Tab " << i + 1 << " took longer than " << responsiveMs << " ms from "
            << before->name.toStdString();
    }
}

} // namespace
} // namespace sagwerk::test
