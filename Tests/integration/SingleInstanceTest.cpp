// Which start runs: the lock beside the socket decides, a socket of a live
// instance is never taken over, and only our own user's answer counts.

#include "platform/linux/SingleInstance.h"
#include "platform/linux/InstanceSocket.h"
#include "support/Eventually.h"
#include "support/SagWerkRun.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <future>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using sagwerk::SingleInstance;
using Start = SingleInstance::Start;

// A socket of our own at `path`: bound, and listening when asked.
int bindSocket(const QString& path, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (listening && ::listen(fd, 4) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir folder_;
    QString path_ = folder_.path() + QStringLiteral("/sag-werk-test.sock");

    // begin() of a second start on a thread of its own, while this thread's
    // event loop serves the first.
    Start secondStart(int timeoutMs = 2000, const QString& display = qEnvironmentVariable("DISPLAY"),
                      QString* runningDisplay = nullptr) {
        auto second = std::async(std::launch::async, [&] {
            SingleInstance instance(path_);
            instance.setDisplay(display);
            const Start start = instance.begin(timeoutMs, 300);
            if (runningDisplay)
                *runningDisplay = instance.runningDisplay();
            return start;
        });
        while (second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return second.get();
    }
};

TEST_F(SingleInstanceTest, TheFirstStartRunsAndALaterOneHandsOver) {
    SingleInstance first(path_);
    ASSERT_EQ(first.begin(), Start::first);
    first.serve();
    int reopens = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++reopens; });

    EXPECT_EQ(secondStart(), Start::handedOver);
    EXPECT_TRUE(sagwerk::test::eventually([&] { return reopens == 1; }, 2000));
    EXPECT_EQ(secondStart(), Start::handedOver);
    EXPECT_TRUE(sagwerk::test::eventually([&] { return reopens == 2; }, 2000));
}

// A display is its host and its number: the screen and the ways of naming
// this machine make no other one.
TEST(DisplayKeyTest, NamesOneDisplayByHostAndNumber) {
    using sagwerk::InstanceSocket::displayKey;
    using sagwerk::InstanceSocket::sameDisplay;
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {":0", ":0.0", true},
        {":0", ":0.1", true},
        {":0", "unix:0", true},
        {":0", "unix/:0", true},
        {":0", "localhost:0.0", true},
        {":0", "127.0.0.1:0", true},
        {":10", ":010", true},
        {":0", ":1", false},
        {":1", ":10", false},
        {":0", "far.example.org:0", false},
        {"far.example.org:0", "FAR.example.org:0.0", true},
        {"far.example.org:0", "tcp/far.example.org:0", true},
        {":0", "", false},
        {"", "", false},
        {":x", ":x", false},
        {":0", ":0x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sameDisplay(c.a, c.b), c.same);
        EXPECT_EQ(sameDisplay(c.b, c.a), c.same);
    }
    EXPECT_EQ(displayKey("unix:7.2"), ":7");
}

// A start on the running instance's display, however spelled, opens its
// window; one on another display is told where it runs, and nothing opens
// on a screen nobody may be watching.
TEST_F(SingleInstanceTest, OnlyAStartOnTheSameDisplayReopens) {
    SingleInstance first(path_);
    first.setDisplay(QStringLiteral(":7"));
    ASSERT_EQ(first.begin(), Start::first);
    first.serve();
    int reopens = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++reopens; });

    struct Case {
        const char* display;
        Start start;
    };
    for (const Case& c : {Case{":7.0", Start::handedOver}, Case{"unix:7", Start::handedOver},
                          Case{":8", Start::elsewhere}, Case{"", Start::elsewhere}}) {
        SCOPED_TRACE(c.display);
        const int before = reopens;
        QString running;
        EXPECT_EQ(secondStart(2000, QString::fromLatin1(c.display), &running), c.start);
        if (c.start == Start::handedOver) {
            EXPECT_TRUE(sagwerk::test::eventually([&] { return reopens == before + 1; }, 2000));
        } else {
            EXPECT_EQ(running, QStringLiteral(":7"));
            QCoreApplication::processEvents();
            EXPECT_EQ(reopens, before);
        }
    }
}

// Someone tidies the folder while the program runs: the running instance
// makes its socket (and its lock file) anew, so the next start still reaches
// it instead of failing or running beside it.
TEST_F(SingleInstanceTest, ARemovedSocketOrLockFileIsMadeAnew) {
    SingleInstance first(path_);
    ASSERT_EQ(first.begin(), Start::first);
    first.serve();
    for (const bool lockToo : {false, true}) {
        SCOPED_TRACE(lockToo ? "socket and lock file" : "socket");
        ASSERT_TRUE(QFile::remove(path_));
        if (lockToo) {
            ASSERT_TRUE(QFile::remove(path_ + QStringLiteral(".lock")));
        }
        // Made anew at once, before any later start comes.
        EXPECT_TRUE(sagwerk::test::eventually(
            [&] {
                QCoreApplication::processEvents();
                return QFile::exists(path_) && QFile::exists(path_ + QStringLiteral(".lock"));
            },
            2000, 5));
        EXPECT_EQ(secondStart(), Start::handedOver);
    }
}

// A quitting instance lets go of its socket first and of its lock last: a
// start meanwhile waits for the lock and then runs, instead of failing on an
// instance that no longer answers.
TEST_F(SingleInstanceTest, AStartDuringAQuitRunsOnceTheQuitEnds) {
    auto first = std::make_unique<SingleInstance>(path_);
    ASSERT_EQ(first->begin(), Start::first);
    first->serve();
    first->stopServing();
    auto second = std::async(std::launch::async, [&] {
        SingleInstance instance(path_);
        return instance.begin(300, 10000);
    });
    // Longer than a start waits for an answer.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
    first.reset();
    EXPECT_EQ(second.get(), Start::first);
}

TEST_F(SingleInstanceTest, LeftoversOfAnEndedInstanceAreTakenOver) {
    struct Case {
        const char* name;
        bool lockFile;
        bool socketFile;
    };
    for (const Case& c : {Case{"a socket file nobody listens on", false, true},
                          Case{"a lock file nobody holds", true, false}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(path_);
        QFile::remove(path_ + QStringLiteral(".lock"));
        if (c.socketFile) {
            const int stale = bindSocket(path_, false);
            ASSERT_GE(stale, 0);
            ::close(stale);
        }
        if (c.lockFile) {
            QFile lock(path_ + QStringLiteral(".lock"));
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        }
        SingleInstance instance(path_);
        ASSERT_EQ(instance.begin(), Start::first);
        instance.serve();
        EXPECT_EQ(secondStart(), Start::handedOver);
    }
}

TEST_F(SingleInstanceTest, ALiveInstanceThatDoesNotAnswerKeepsItsSocket) {
    // A running instance that hangs: it holds the lock and its socket, but
    // never reads.
    const int lock = ::open(QFile::encodeName(path_ + QStringLiteral(".lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const int listening = bindSocket(path_, true);
    ASSERT_GE(listening, 0);
    const ino_t before = inodeOf(path_);

    EXPECT_EQ(secondStart(300), Start::notAnswering);
    EXPECT_EQ(inodeOf(path_), before) << "the live instance's socket was replaced";
    ::close(listening);
    ::close(lock);
}

TEST_F(SingleInstanceTest, TheLockDoesNotOutliveTheProgramInItsChildren) {
    QProcess child;
    {
        SingleInstance first(path_);
        ASSERT_EQ(first.begin(), Start::first);
        // Like the speech server: a child started by the running program that
        // outlives it.
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(child.waitForStarted());
    }
    SingleInstance next(path_);
    EXPECT_EQ(next.begin(300), Start::first);
    child.kill();
    child.waitForFinished();
}

// Another user on the same machine (possible in the shared /tmp): played by a
// forked process that drops to "nobody". Needs root.
class OtherUserTest : public SingleInstanceTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || !::getpwnam("nobody"))
            GTEST_SKIP() << "needs root and the user nobody";
        ::chmod(QFile::encodeName(folder_.path()).constData(), 01777);
    }

    // A listener of user nobody at the socket path that answers "ok" to everyone.
    pid_t answerAsNobody() { return answerAsNobody(path_); }
    pid_t answerAsNobody(const QString& path) {
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            const passwd* nobody = ::getpwnam("nobody");
            if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(1);
            const int fd = bindSocket(path, true);
            ::fchmod(fd, 0777);
            ::chmod(QFile::encodeName(path).constData(), 0777);
            if (fd < 0 || ::write(ready[1], "r", 1) != 1)
                ::_exit(1);
            for (;;) {
                const int peer = ::accept(fd, nullptr, nullptr);
                char buffer[16];
                if (peer >= 0 && ::read(peer, buffer, sizeof(buffer)) > 0 && ::write(peer, "ok\n", 3) == 3)
                    ::close(peer);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        const bool up = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!up && pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }

    static void stop(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

TEST_F(OtherUserTest, AnAnswerFromAnotherUserIsNotTrusted) {
    const pid_t other = answerAsNobody();
    ASSERT_GT(other, 0);
    SingleInstance instance(path_);
    EXPECT_FALSE(instance.notifyRunningInstance(500));
    stop(other);
}

// Without a runtime folder the lock and the socket used to lie in the shared
// /tmp, where another user could make the lock file first: every start then
// ran unguarded, and two instances recorded and pasted each key press. They
// lie in the user's own data folder now, where a squatter in /tmp changes
// nothing: the real program's second start still hands over.
TEST_F(OtherUserTest, AnotherUsersLockFileInTmpLeavesTheProgramGuarded) {
    const QString squatted =
        QStringLiteral("/tmp/sag-werk-") + QString::number(::getuid()) + QStringLiteral(".sock");
    const QByteArray lockPath = QFile::encodeName(squatted + QStringLiteral(".lock"));
    struct Remove {
        QString socket;
        ~Remove() {
            QFile::remove(socket);
            QFile::remove(socket + QStringLiteral(".lock"));
        }
    } remove{squatted};
    QFile::remove(squatted);
    QFile::remove(squatted + QStringLiteral(".lock"));

    // The other user made the lock file first, holds it, and answers on the socket.
    const pid_t other = answerAsNobody(squatted);
    ASSERT_GT(other, 0);
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::fchown(lock, ::getpwnam("nobody")->pw_uid, ::getpwnam("nobody")->pw_gid), 0);
    ::fchmod(lock, 0666);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    sagwerk::test::SagWerkRun first(folder_.path() + QStringLiteral("/home"));
    first.environment().remove(QStringLiteral("XDG_RUNTIME_DIR"));
    ASSERT_TRUE(first.start(QStringLiteral(SAGWERK_BINARY)));
    ASSERT_TRUE(first.waitUntilUp(15000)) << first.output().toStdString();

    QProcess second;
    second.setProcessEnvironment(first.environment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(SAGWERK_BINARY), {});
    const bool ended = second.waitForFinished(15000);
    if (!ended)
        second.kill();
    ASSERT_TRUE(ended) << "a second instance runs beside the first:\n" << second.readAll().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(first.running());
    const QString output = first.output();
    EXPECT_FALSE(output.contains(QStringLiteral("running without"))) << output.toStdString();

    // The data folder that now holds them was private from its first moment.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.dataDirectory()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ::close(lock);
    stop(other);
}

// The entry program users start: with an instance running it hands the start
// over by itself; otherwise, or with arguments, it becomes the full program
// beside it (the same process, the same arguments). A stand-in plays the full
// program and notes its process id and arguments.
TEST(EntryProgramTest, HandsOverToARunningInstanceOrBecomesTheFullProgram) {
    QTemporaryDir folder;
    const QString bin = folder.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SAGWERK_BINARY), bin + QStringLiteral("/sag-werk")));
    const QString marker = folder.path() + QStringLiteral("/marker");
    ASSERT_TRUE(sagwerk::test::writeFile(bin + QStringLiteral("/sag-werk-app"),
                                         "#!/bin/sh\nprintf '%s\\n' \"$$\" \"$@\" > \"$MARKER\"\nexit 7\n"));
    ASSERT_TRUE(QFile::setPermissions(bin + QStringLiteral("/sag-werk-app"),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    struct Case {
        const char* name;
        bool runtimeFolder;
        bool running;
        QStringList arguments;
        bool handsOver;
    };
    const QStringList selfTest = {QStringLiteral("--mic-test"), QStringLiteral("alsa_input.a b")};
    const Case cases[] = {
        {"first start", true, false, {}, false},
        {"first start without a runtime folder", false, false, {}, false},
        {"second start", true, true, {}, true},
        {"second start without a runtime folder", false, true, {}, true},
        {"self-test while one runs", true, true, selfTest, false},
    };
    // Puts the variable back as it was, set or not.
    struct Restore {
        const char* name;
        bool set = qEnvironmentVariableIsSet(name);
        QByteArray value = qgetenv(name);
        void operator()() const { set ? qputenv(name, value) : qunsetenv(name); }
    };
    const Restore restoreRuntime{"XDG_RUNTIME_DIR"}, restoreData{"XDG_DATA_HOME"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(marker);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MARKER"), marker);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.path() + QStringLiteral("/data"));
        if (c.runtimeFolder) {
            const QString runtime = folder.path() + QStringLiteral("/run");
            ASSERT_TRUE(QDir().mkpath(runtime));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        } else {
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        }

        // The running instance finds its socket where the entry program looks.
        std::unique_ptr<SingleInstance> first;
        int reopens = 0;
        if (c.running) {
            qputenv("XDG_DATA_HOME", environment.value(QStringLiteral("XDG_DATA_HOME")).toLocal8Bit());
            if (c.runtimeFolder)
                qputenv("XDG_RUNTIME_DIR",
                        environment.value(QStringLiteral("XDG_RUNTIME_DIR")).toLocal8Bit());
            else
                qunsetenv("XDG_RUNTIME_DIR");
            first = std::make_unique<SingleInstance>();
            restoreRuntime();
            restoreData();
            ASSERT_EQ(first->begin(), Start::first);
            first->serve();
            QObject::connect(first.get(), &SingleInstance::reopenRequested, [&] { ++reopens; });
        }

        QProcess entry;
        entry.setProcessEnvironment(environment);
        entry.start(bin + QStringLiteral("/sag-werk"), c.arguments);
        ASSERT_TRUE(entry.waitForStarted());
        const qint64 pid = entry.processId();
        // The running instance answers from this thread's event loop.
        ASSERT_TRUE(sagwerk::test::eventually(
            [&] {
                QCoreApplication::processEvents();
                return entry.state() == QProcess::NotRunning;
            },
            10000, 5));
        if (c.handsOver) {
            EXPECT_EQ(entry.exitCode(), 0);
            EXPECT_EQ(reopens, 1);
            EXPECT_FALSE(QFile::exists(marker)) << "the full program was started";
        } else {
            EXPECT_EQ(entry.exitCode(), 7);
            EXPECT_EQ(reopens, 0);
            const QStringList noted = QString::fromUtf8(sagwerk::test::readFile(marker))
                                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            EXPECT_EQ(noted, QStringList{QString::number(pid)} + c.arguments);
        }
    }
}

} // namespace
