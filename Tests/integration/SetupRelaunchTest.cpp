// The setup assistant's restart, for real: the process that asks for it ends,
// and a new, independent process of the program comes up with the assistant
// at the step stored for it.
//
// The permissions step offers the restart only when Accessibility and Input
// Monitoring are there while the key listener is not installed, which the
// headless desktop cannot bring about honestly. So a small tool
// (tools/SetupRelaunch.cpp) stands in for the program's process: it opens the
// assistant on the permissions step and calls the same
// SetupWindowController::relaunch(2) with the real sag-werk as what is
// started again. The tool must really quit, and the real program must come up
// on its own, found by its home, since it is no child of this test.

#include "support/AccessibilityBus.h"
#include "support/DesktopWindows.h"
#include "support/Eventually.h"
#include "support/SagWerkRun.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <iostream>
#include <optional>

namespace sagwerk::test {
namespace {

constexpr int limitMs = 15000;

// A running (not zombie) process of `program` whose HOME is `home`.
std::optional<qint64> findProgram(const QString& program, const QString& home) {
    const QString target = QFileInfo(program).canonicalFilePath();
    const QByteArray homeEntry = "HOME=" + QFile::encodeName(home);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QString base = QStringLiteral("/proc/") + entry;
        if (QFileInfo(base + QStringLiteral("/exe")).symLinkTarget() != target)
            continue;
        if (!readFile(base + QStringLiteral("/environ")).split('\0').contains(homeEntry))
            continue;
        if (readFile(base + QStringLiteral("/status")).contains("State:\tZ"))
            continue;
        return pid;
    }
    return std::nullopt;
}

bool gone(qint64 pid) {
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    return status.isEmpty() || status.contains("State:\tZ");
}

nlohmann::json defaults(const SagWerkRun& run) {
    auto values = nlohmann::json::parse(
        readFile(run.settingsDirectory() + QStringLiteral("/defaults.json")).toStdString(), nullptr, false);
    return values.is_object() ? values : nlohmann::json::object();
}

TEST(SetupRelaunch, TheProcessEndsAndANewOneOpensTheAssistantAtAppearance) {
    const QString home = temporaryHome() + QStringLiteral("/relaunch");
    SagWerkRun run(home);
    run.setNewUser(true);
    // A new user on the permissions step.
    ASSERT_TRUE(run.writeDefaults({{"setupStep", 1}, {"dongleVisible", false}}));

    QProcess tool;
    tool.setProcessEnvironment(run.environment());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(SAGWERK_SETUP_RELAUNCH), {QStringLiteral(SAGWERK_BINARY)});
    ASSERT_TRUE(tool.waitForStarted(limitMs));
    // The program started again must not be left behind, whatever fails.
    std::optional<qint64> relaunched;
    struct Reaper {
        std::optional<qint64>& pid;
        ~Reaper() {
            if (pid && !gone(*pid)) {
                ::kill(static_cast<pid_t>(*pid), SIGTERM);
                if (!eventually([this] { return gone(*pid); }, limitMs))
                    ::kill(static_cast<pid_t>(*pid), SIGKILL);
            }
        }
    } reaper{relaunched};

    ASSERT_TRUE(tool.waitForFinished(limitMs)) << "the tool did not quit";
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
    // Quitting is no closing of the assistant: nothing marks it done.
    const nlohmann::json stored = defaults(run);
    EXPECT_EQ(stored.value("setupStep", -1), 2) << stored.dump();
    EXPECT_FALSE(stored.contains("setupCompleted")) << stored.dump();

    ASSERT_TRUE(eventually(
        [&] {
            return (relaunched = findProgram(
                        // The entry program becomes the full one beside it.
                        QFileInfo(QStringLiteral(SAGWERK_BINARY)).absolutePath() +
                            QStringLiteral("/sag-werk-app"),
                        home))
                .has_value();
        },
        limitMs))
        << "no sag-werk came up with the home " << home.toStdString();
    EXPECT_NE(*relaunched, tool.processId());

    // Up and in its event loop before the accessibility bus is asked.
    DesktopWindows windows;
    ASSERT_TRUE(eventually([&] { return windows.answersPing(*relaunched, 100); }, limitMs));
    AccessibilityBus bus;
    ASSERT_TRUE(bus.connected());
    const QString caption = QStringLiteral("Schritt 3 von 8 · Erscheinungsbild");
    EXPECT_TRUE(
        eventually([&] { return bus.showing(*relaunched, QStringLiteral("label"), caption); }, limitMs))
        << "the assistant does not show " << caption.toStdString() << " in\n"
        << bus.dump(*relaunched).toStdString();
}

} // namespace
} // namespace sagwerk::test
