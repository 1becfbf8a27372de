// One sag-werk per user, through the real program: a second start on another
// display of the same user (a VNC session beside the local one) becomes no
// second instance, which would write its own history and statistics over
// the first one's and end its speech server; the same display spelled
// otherwise hands over; another user's files, a removed socket and a slow
// quit leave no start unguarded or failing.

#include "engine/Models.h"
#include "platform/linux/SingleInstance.h"
#include "support/DesktopWindows.h"
#include "support/Eventually.h"
#include "support/OwnXServer.h"
#include "support/SagWerkRun.h"
#include "support/SpeechAssets.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sagwerk::test {
namespace {

const QString catalogueModel = QStringLiteral("ggml-small.bin");
constexpr quint16 speechPort = 8178;

constexpr int startLimitMs = 15000;
constexpr int serverLimitMs = 60000;

// The model at a catalogue model's size, made once for the tests that need
// the real speech server.
SpeechAssets& assets() {
    static SpeechAssets shared(catalogueModel, QStringLiteral("Grüß Gott."), [] {
        for (const WhisperModel& m : WhisperModel::all())
            if (m.id == catalogueModel)
                return m.bytes;
        return std::int64_t{0};
    }());
    return shared;
}

// Fields of /proc/<pid>/stat after the name: state, parent, ...
QStringList processStat(qint64 pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int end = stat.lastIndexOf(')');
    if (end < 0)
        return {};
    return QString::fromLatin1(stat.mid(end + 2)).split(QLatin1Char(' '));
}

// The speech server the program runs as its child; 0 when none.
qint64 speechServerOf(qint64 parent) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        const QStringList fields = processStat(pid);
        if (fields.size() > 1 && fields[1].toLongLong() == parent && fields[0] != QStringLiteral("Z") &&
            readFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == "whisper-server")
            return pid;
    }
    return 0;
}

// The display the headless desktop runs, without a screen number.
QString desktopDisplay() {
    QString display = qEnvironmentVariable("DISPLAY");
    const int dot = display.lastIndexOf(QLatin1Char('.'));
    if (dot > display.lastIndexOf(QLatin1Char(':')))
        display.truncate(dot);
    return display;
}

class OneInstancePerUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
    }

    void TearDown() override {
        for (auto& start : starts_) {
            if (start->state() != QProcess::NotRunning) {
                start->terminate();
                if (!start->waitForFinished(10000))
                    start->kill();
                start->waitForFinished(5000);
            }
            if (HasFailure())
                std::cerr << "--- output of a later start:\n" << start->readAll().toStdString() << '\n';
        }
        if (HasFailure() && first)
            std::cerr << "--- output of the first start:\n" << first->output().toStdString() << '\n';
        first.reset();
    }

    // A returning user's first start, up and in its event loop; with the
    // speech server when `dictation` (the model installed and chosen).
    void startFirst(const QString& name, bool dictation = false,
                    const std::function<void(SagWerkRun&)>& prepare = {}) {
        first = std::make_unique<SagWerkRun>(temporaryHome() + QStringLiteral("/OneInstance-") + name);
        if (dictation) {
            ASSERT_TRUE(first->prepareForDictation(assets().model, catalogueModel))
                << assets().error.toStdString();
        }
        // The reopen shows the Wave and stores that choice: a sign that the
        // running one took the start.
        ASSERT_TRUE(first->writeDefaults({{"dongleVisible", false}}));
        if (prepare)
            prepare(*first);
        ASSERT_TRUE(first->start(QStringLiteral(SAGWERK_BINARY)));
        ASSERT_TRUE(first->waitUntilUp(startLimitMs)) << first->output().toStdString();
    }

    // The same user starts the program again, as the desktop does.
    QProcess& startAgain(const std::function<void(QProcessEnvironment&)>& change = {}) {
        auto start = std::make_unique<QProcess>();
        QProcessEnvironment environment = first->environment();
        if (change)
            change(environment);
        start->setProcessEnvironment(environment);
        start->setProcessChannelMode(QProcess::MergedChannels);
        start->start(QStringLiteral(SAGWERK_BINARY), {});
        EXPECT_TRUE(start->waitForStarted(10000));
        starts_.push_back(std::move(start));
        return *starts_.back();
    }

    // The running instance took a start: it shows the Wave again.
    bool reopened() {
        return eventually(
            [&] {
                const auto defaults = nlohmann::json::parse(
                    readFile(first->settingsDirectory() + QStringLiteral("/defaults.json")).toStdString(),
                    nullptr, false);
                return defaults.is_object() && defaults.value("dongleVisible", false) == true;
            },
            10000);
    }

    std::unique_ptr<SagWerkRun> first;
    std::vector<std::unique_ptr<QProcess>> starts_;
};

// Before, each display had its own instance: each wrote its own history and
// statistics over the other's, and each dictation of one ended the other's
// speech server.
TEST_F(OneInstancePerUserTest, AStartOnAnotherDisplayIsNoSecondInstance) {
    OwnXServer other;
    ASSERT_FALSE(other.name().isEmpty()) << "no second X server";
    startFirst(QStringLiteral("TwoDisplays"), true);
    ASSERT_TRUE(
        eventually([&] { return speechServerOf(first->pid()) != 0 && listening(speechPort); }, serverLimitMs))
        << "no speech server of the program's own";
    const qint64 server = speechServerOf(first->pid());

    QProcess& second =
        startAgain([&](QProcessEnvironment& e) { e.insert(QStringLiteral("DISPLAY"), other.name()); });
    ASSERT_TRUE(second.waitForFinished(startLimitMs))
        << "a second instance runs on " << other.name().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    // It says where the program runs.
    const QString said = QString::fromLocal8Bit(second.readAll());
    EXPECT_TRUE(said.contains(QStringLiteral("Anzeige ") + qEnvironmentVariable("DISPLAY")))
        << said.toStdString();

    EXPECT_TRUE(first->running());
    EXPECT_EQ(speechServerOf(first->pid()), server) << "the first instance's speech server was ended";
    EXPECT_TRUE(listening(speechPort));
    // Nothing opened on the first one's screen for a start elsewhere.
    const auto defaults = nlohmann::json::parse(
        readFile(first->settingsDirectory() + QStringLiteral("/defaults.json")).toStdString(), nullptr,
        false);
    EXPECT_EQ(defaults.value("dongleVisible", true), false);
}

// Before, ":0" and ":0.0" had sockets of their own: two instances, each
// recording and pasting every key press.
TEST_F(OneInstancePerUserTest, TheSameDisplaySpelledOtherwiseHandsOver) {
    const QString display = desktopDisplay();
    for (const QString& spelling : {display + QStringLiteral(".0"), QStringLiteral("unix") + display}) {
        SCOPED_TRACE(spelling.toStdString());
        startFirst(QStringLiteral("Spelling"));
        QProcess& second =
            startAgain([&](QProcessEnvironment& e) { e.insert(QStringLiteral("DISPLAY"), spelling); });
        ASSERT_TRUE(second.waitForFinished(startLimitMs)) << "a second instance runs";
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
        EXPECT_TRUE(reopened());
        EXPECT_TRUE(first->running());
        EXPECT_TRUE(first->quit(startLimitMs));
    }
}

// Files another user made in the folder while it was open to others (it was
// made private around them): before, every start then ran unguarded.
TEST_F(OneInstancePerUserTest, AnotherUsersLockFilesAreRemovedAndTheStartStaysGuarded) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the user nobody";
    for (const bool runtimeFolder : {true, false}) {
        SCOPED_TRACE(runtimeFolder ? "in the runtime folder" : "in the data folder");
        QStringList foreign;
        startFirst(QStringLiteral("Foreign"), false, [&](SagWerkRun& run) {
            if (!runtimeFolder)
                run.environment().remove(QStringLiteral("XDG_RUNTIME_DIR"));
            // Where the program looks, for this environment.
            EnvironmentScope scope;
            for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
                const QString value = run.environment().value(QString::fromLatin1(name));
                if (value.isEmpty())
                    scope.unset(name);
                else
                    scope.set(name, QFile::encodeName(value));
            }
            foreign = {SingleInstance::defaultSocketPath() + QStringLiteral(".lock"),
                       SingleInstance::defaultRunningLockPath()};
            const QString folder = QFileInfo(foreign.first()).path();
            ASSERT_TRUE(QDir().mkpath(folder));
            for (const QString& path : foreign) {
                QFile::remove(path);
                ASSERT_TRUE(writeFile(path, {}));
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
            }
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        });
        QProcess& second = startAgain();
        ASSERT_TRUE(second.waitForFinished(startLimitMs)) << "a second instance runs beside the first";
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
        EXPECT_TRUE(reopened());
        for (const QString& path : foreign) {
            struct stat info {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
            EXPECT_EQ(info.st_uid, ::getuid()) << path.toStdString();
        }
        EXPECT_TRUE(first->quit(startLimitMs));
    }
}

// Before, a start after a tidy-up of the runtime folder failed after two
// seconds (socket gone) or ran beside the first (lock file gone too).
TEST_F(OneInstancePerUserTest, AStartStillReachesTheRunningOneAfterItsFilesWereRemoved) {
    for (const bool lockToo : {false, true}) {
        SCOPED_TRACE(lockToo ? "socket and lock file removed" : "socket removed");
        startFirst(QStringLiteral("Removed"));
        const QStringList sockets =
            QDir(first->runtimeDirectory()).entryList({QStringLiteral("*.sock")}, QDir::System);
        ASSERT_EQ(sockets.size(), 1) << "no single-instance socket in the runtime folder";
        const QString socket = first->runtimeDirectory() + QLatin1Char('/') + sockets.first();
        ASSERT_TRUE(QFile::remove(socket));
        if (lockToo) {
            ASSERT_TRUE(QFile::remove(socket + QStringLiteral(".lock")));
        }
        // The running one notices at once; a start in the same moment would
        // still race it.
        EXPECT_TRUE(eventually(
            [&] { return QFile::exists(socket) && QFile::exists(socket + QStringLiteral(".lock")); }, 5000));

        QProcess& second = startAgain();
        ASSERT_TRUE(second.waitForFinished(startLimitMs)) << "a second instance runs beside the first";
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
        EXPECT_TRUE(reopened());
        EXPECT_TRUE(first->running());
        EXPECT_TRUE(first->quit(startLimitMs));
    }
}

// A quit that takes long: here the speech server is stopped and is killed
// after its grace time, and the program itself is held up for a while in
// the middle of its quit, as a slow disk would. Before, a start meanwhile got
// no answer and failed; it waits for the quitting one now and then runs.
TEST_F(OneInstancePerUserTest, AStartDuringASlowQuitRunsOnceTheQuitEnds) {
    startFirst(QStringLiteral("SlowQuit"), true);
    ASSERT_TRUE(
        eventually([&] { return speechServerOf(first->pid()) != 0 && listening(speechPort); }, serverLimitMs))
        << "no speech server of the program's own";
    const qint64 server = speechServerOf(first->pid());
    const auto firstPid = static_cast<pid_t>(first->pid());
    ASSERT_EQ(::kill(static_cast<pid_t>(server), SIGSTOP), 0);
    ASSERT_EQ(::kill(firstPid, SIGTERM), 0);
    QTest::qWait(300);
    ASSERT_TRUE(first->running()) << "the quit was not slow";
    ASSERT_EQ(::kill(firstPid, SIGSTOP), 0);

    QProcess& second = startAgain();
    QTest::qWait(5000);
    ::kill(firstPid, SIGCONT);
    ASSERT_TRUE(eventually([&] { return !first->running(); }, startLimitMs));
    EXPECT_EQ(first->exitStatus(), 0);
    DesktopWindows windows;
    EXPECT_TRUE(eventually(
        [&] { return second.state() != QProcess::Running || windows.answersPing(second.processId(), 100); },
        startLimitMs));
    EXPECT_EQ(second.state(), QProcess::Running) << "ended with status " << second.exitCode() << ":\n"
                                                 << second.readAll().toStdString();
}

} // namespace
} // namespace sagwerk::test
