// The speech-server client against the real whisper-server with a tiny
// generated model, and against a stand-in for faults the real one does not
// show on demand.

#include "engine/WhisperEngine.h"
#include "platform/linux/LoopbackOwner.h"
#include "stores/Paths.h"
#include "stores/SystemLog.h"
#include "support/Loopback.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sagwerk;
using namespace sagwerk::test;

// Readable failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
// Lists print as their items joined by ", " inside brackets, so a command line that differs shows
// argument by argument instead of as raw bytes.
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(", ").toStdString() << ']';
}
QT_END_NAMESPACE
namespace sagwerk {
// EngineError lives in sagwerk, so its printer has to sit in that namespace for googletest's
// lookup by argument type to find it; it prints the case name, then the message shown to the user.
inline void PrintTo(const EngineError& error, std::ostream* out) {
    *out << error.printed.toStdString() << ": " << error.message.toStdString();
}
} // namespace sagwerk

namespace {

const QString realServer = QStringLiteral(SAGWERK_WHISPER_SERVER_BINARY);
const QString standIn = QStringLiteral(SAGWERK_FAKE_WHISPER_SERVER);

// What the generated models answer to any recording.
const QString textA = QStringLiteral(" Grüß Gott, sag-werk.\n");
// generate hands the generator this text trimmed and with one leading space, so the trailing
// newline is not passed in, yet every comparison expects the answer to end with it.
const QString textB = QStringLiteral(" Zweites Modell.\n");

// Files shared by all tests of this program, made once.
struct Assets {
    // Holds every generated file; as a member of a function-local static it is removed with its
    // contents when the test program exits.
    QTemporaryDir dir;
    // Set once by the constructor; broken and notWav are deliberately unusable inputs for the
    // failure tests.
    QString modelA, broken, wav, notWav;

    // Only one test needs a second model.
    QString modelB() {
        // The static local runs the generator on the first call only, so tests that never ask for
        // model B do not pay for a second generation.
        static const QString path = generate(QStringLiteral("model-b.bin"), textB);
        return path;
    }

    // Runs the generator script with the output path and the answer text, e.g. " Grüß Gott,
    // sag-werk.\n" becomes " Grüß Gott, sag-werk."; the model is expected to answer that to any
    // recording.
    QString generate(const QString& name, const QString& text) {
        const QString path = dir.filePath(name);
        QProcess python;
        python.start(QStringLiteral(SAGWERK_PYTHON), {QStringLiteral(SAGWERK_MODEL_GENERATOR), path,
                                                      QStringLiteral("--text"), text.trimmed().prepend(' ')});
        // A run still going after 60 s or a nonzero exit code throws, with the generator's stderr
        // in the message, so the test that first built the assets fails instead of running with a
        // missing model.
        if (!python.waitForFinished(60000) || python.exitCode() != 0)
            throw std::runtime_error("model generator failed: " +
                                     python.readAllStandardError().toStdString());
        return path;
    }

    // Model A is built at once because nearly every test needs it; EXPECT_TRUE here records a
    // failed write against whichever test built the assets.
    Assets() {
        modelA = generate(QStringLiteral("model-a.bin"), textA);
        broken = dir.filePath(QStringLiteral("broken.bin"));
        wav = dir.filePath(QStringLiteral("diktat.wav"));
        notWav = dir.filePath(QStringLiteral("kein.wav"));
        EXPECT_TRUE(writeFile(broken, "not a model\n"));
        EXPECT_TRUE(writeFile(wav, makeWav(3)));
        EXPECT_TRUE(writeFile(notWav, QByteArray(5000, 'x')));
    }
};

// Built on the first call, which is the first test's SetUp, and kept for the whole run.
Assets& assets() {
    static Assets shared;
    return shared;
}

// /proc/<pid>/cmdline holds the arguments separated and ended by NUL bytes, so splitting "a\0b\0"
// gives "a", "b" and a trailing empty part, which is dropped.
QStringList commandLine(pid_t pid) {
    const QByteArray raw = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QStringList parts;
    for (const QByteArray& part : raw.split('\0'))
        parts << QString::fromLocal8Bit(part);
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

// Processes whose command line serves the given port.
int serversOn(std::uint16_t port) {
    // The needle ends in a space, so it matches only when another argument follows the port, and
    // port 80 does not match a server on 8080.
    int count = 0;
    const QString needle = QStringLiteral("--port %1 ").arg(port);
    // Only entries whose names parse as numbers are processes; names such as "self" are skipped by
    // the isPid check.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (isPid && commandLine(pid).join(' ').contains(needle))
            ++count;
    }
    return count;
}

// Polls every 20 ms without running Qt's event loop and returns true as soon as the condition
// holds; false only once the deadline has passed with the condition still false.
bool waitUntil(const std::function<bool()>& condition, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The text, or the error's case name (with the server's log after a crash,
// to tell why).
QString text(const Result<QString>& result) {
    // A crash is reported with the last 2000 bytes of the server log; other errors as "error: "
    // plus their case name, which is what the tables below compare against.
    if (const auto* error = std::get_if<EngineError>(&result)) {
        if (*error == WhisperEngine::crashed())
            return QStringLiteral("error: crashed\n") +
                   QString::fromUtf8(readFile(WhisperEngine::logPath()).right(2000));
        return QStringLiteral("error: ") + error->printed;
    }
    return std::get<QString>(result);
}

// The error of a failed result, or nullopt when the result holds text.
std::optional<EngineError> error(const Result<QString>& result) {
    if (const auto* e = std::get_if<EngineError>(&result))
        return *e;
    return std::nullopt;
}

// SetUp order matters: the binary is checked before the assets are built, user data is wiped
// before the port and model A are set, and the log sink is installed last.
class WhisperEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(realServer).isExecutable())
            << "whisper-server missing at " << realServer.toStdString()
            << ": run scripts/build-whisper-server.sh, then configure again";
        assets();
        test::wipeUserData();
        port = freePort();
        setModel(assets().modelA);
        // The sink may be called from the engine's threads, so lines are collected under the
        // fixture's mutex; they accumulate for the whole test, across every engine a test makes.
        SystemLog::setSink([this](const QString& line) {
            std::lock_guard guard(mutex);
            logLines << line;
        });
    }

    void TearDown() override {
        // The engine goes first, while the sink still points at this fixture's list.
        engine.reset();
        SystemLog::setSink({});
    }

    // The new engine is constructed before the previous one, if any, is destroyed; tests that need
    // the old server gone call engine.reset() first.
    WhisperEngine& makeEngine(const QString& binary = realServer) {
        WhisperEngine::Options options;
        options.port = port;
        options.binary = binary;
        // The model is read through this function on each use, so a later setModel reaches the
        // running engine, also from another thread, under the same mutex.
        options.model = [this] {
            std::lock_guard guard(mutex);
            return model;
        };
        options.peerOwner = std::make_shared<LoopbackOwner>();
        engine = std::make_unique<WhisperEngine>(options);
        return *engine;
    }

    void setModel(const QString& path) {
        std::lock_guard guard(mutex);
        model = path;
    }

    // A stand-in "model" telling the stand-in how to behave.
    void standInModel(const QByteArray& behaviour, const QString& name = QStringLiteral("stand-in.bin")) {
        // A distinct file name gives each behaviour its own path, which the model-switch test
        // looks for on the surviving server's command line.
        const QString path = QDir(test::temporaryHome()).filePath(name);
        ASSERT_TRUE(writeFile(path, behaviour));
        setModel(path);
    }

    // Returns a copy taken under the lock, so the caller can compare it while the engine keeps
    // logging.
    QStringList logged() {
        std::lock_guard guard(mutex);
        return logLines;
    }

    // A fresh free port each test, so no server of an earlier test is found on it.
    std::uint16_t port = 0;
    std::unique_ptr<WhisperEngine> engine;

private:
    std::mutex mutex;
    QString model;
    QStringList logLines;
};

} // namespace

// Two start calls and a transcribe at once must leave exactly one process serving the port.
TEST_F(WhisperEngineTest, LaunchesOneServerWithTheNineArgumentsAndKeepsIt) {
    Paths::ensureDataDirectory();
    ASSERT_TRUE(writeFile(WhisperEngine::logPath(), "from an older server\n"));
    WhisperEngine& e = makeEngine();
    // Start-up and a dictation at once share one child.
    e.start();
    e.start();
    EXPECT_EQ(
        text(e.transcribe(assets().wav, QStringLiteral("de"), QStringLiteral("Glossar: Qt, sag-werk."))),
        textA);
    EXPECT_EQ(serversOn(port), 1);

    const auto pid = e.serverPid();
    ASSERT_TRUE(pid);
    // The thread count is the online CPUs capped at 8: 16 CPUs give "-t 8", 4 give "-t 4".
    const long cores = std::min(::sysconf(_SC_NPROCESSORS_ONLN), 8L);
    EXPECT_EQ(commandLine(*pid),
              (QStringList{realServer, "-m", assets().modelA, "--host", "127.0.0.1", "--port",
                           QString::number(port), "-t", QString::number(cores), "-nt"}));
    // The log is rewritten at launch, so the line written before the test is gone and the new
    // server's model loading is in it.
    const QByteArray log = readFile(WhisperEngine::logPath());
    EXPECT_FALSE(log.contains("from an older server"));
    EXPECT_TRUE(log.contains("whisper_model_load")) << log.left(300).toStdString();

    // The next dictation uses the same child; no prompt part this time.
    EXPECT_EQ(text(e.transcribe(assets().wav, QStringLiteral("auto"), QString())), textA);
    EXPECT_EQ(e.serverPid(), pid);
    EXPECT_TRUE(logged().isEmpty()) << logged().join('\n').toStdString();

    // Quitting ends the child.
    e.terminateServer();
    // kill with signal 0 still succeeds for an unreaped zombie, so -1 shows the child was ended
    // and also waited for.
    EXPECT_EQ(::kill(*pid, 0), -1);
    EXPECT_EQ(e.serverPid(), std::nullopt);
}

// The server ends with the program (see the end-to-end test), not with the
// short-lived thread that happened to need it first.
TEST_F(WhisperEngineTest, TheServerOutlivesTheThreadThatLaunchedIt) {
    WhisperEngine& e = makeEngine();
    std::optional<EngineError> failure;
    // The thread has finished before the dictation, so the server launched from it must still
    // answer afterwards.
    std::thread([&] { failure = e.ensureRunning(); }).join();
    ASSERT_FALSE(failure) << failure->printed.toStdString();
    const auto pid = e.serverPid();
    ASSERT_TRUE(pid);

    EXPECT_EQ(text(e.transcribe(assets().wav, QStringLiteral("de"), QString())), textA);
    EXPECT_EQ(e.serverPid(), pid);
    EXPECT_TRUE(logged().isEmpty()) << logged().join('\n').toStdString();
}

TEST_F(WhisperEngineTest, DoesNotLaunchWithoutExecutableOrModel) {
    struct Case {
        QString binary;
        QString model;
        QString expected;
    };
    const QString nowhere = QDir(test::temporaryHome()).filePath(QStringLiteral("fehlt"));
    // A model file given as the binary exists but is not executable, and counts as binaryMissing
    // too.
    const Case cases[] = {
        {nowhere, assets().modelA, QStringLiteral("binaryMissing")},
        {assets().modelA, assets().modelA, QStringLiteral("binaryMissing")}, // not executable
        {realServer, nowhere, QStringLiteral("modelMissing")},
    };
    Paths::ensureDataDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // Rewritten for each case, so an unchanged log shows that no server was launched in that
        // case.
        ASSERT_TRUE(writeFile(WhisperEngine::logPath(), "untouched\n"));
        setModel(c.model);
        WhisperEngine& e = makeEngine(c.binary);
        const auto failure = error(e.transcribe(assets().wav, QStringLiteral("de"), QString()));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->printed, c.expected);
        EXPECT_EQ(e.serverPid(), std::nullopt);
        EXPECT_EQ(serversOn(port), 0);
        EXPECT_EQ(readFile(WhisperEngine::logPath()), QByteArray("untouched\n"));
    }
    EXPECT_EQ(
        WhisperEngine::modelMissing().message,
        QStringLiteral(
            "Das Sprachmodell fehlt. Du kannst es in den Einstellungen unter „Spracherkennung“ laden."));
}

// The broken file is plain text; the server's complaint about it must end up in the log the
// message points to.
TEST_F(WhisperEngineTest, ReportsAServerThatDiesAtStart) {
    setModel(assets().broken);
    WhisperEngine& e = makeEngine();
    const auto failure = error(e.transcribe(assets().wav, QStringLiteral("de"), QString()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, WhisperEngine::crashed());
    EXPECT_EQ(failure->message,
              QStringLiteral(
                  "Die Spracherkennung ist beim Start abgestürzt. Details stehen in whisper-server.log."));
    // The user is pointed to the log: it must hold the reason.
    EXPECT_TRUE(readFile(WhisperEngine::logPath()).contains("bad magic"));
}

// A server started by the test with the engine's own arguments stands for one left over from an
// earlier run; it answers first, and the engine must end it and launch its own.
TEST_F(WhisperEngineTest, ReplacesAStaleServerOfAnEarlierRun) {
    WhisperEngine& e = makeEngine();
    QProcess stale;
    // Its output goes nowhere, so no unread pipe fills up while it runs.
    stale.setStandardErrorFile(QProcess::nullDevice());
    stale.setStandardOutputFile(QProcess::nullDevice());
    stale.start(realServer, e.arguments(assets().modelA));
    ASSERT_TRUE(stale.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return e.isUp(); }));

    EXPECT_EQ(text(e.transcribe(assets().wav, QStringLiteral("de"), QString())), textA);
    EXPECT_TRUE(stale.waitForFinished(5000)) << "the stale server still runs beside ours";
    const auto pid = e.serverPid();
    ASSERT_TRUE(pid);
    EXPECT_NE(*pid, stale.processId());
    EXPECT_EQ(serversOn(port), 1);
}

TEST_F(WhisperEngineTest, ReplacesTheServerWhenTheModelChanges) {
    WhisperEngine& e = makeEngine();
    EXPECT_EQ(text(e.transcribe(assets().wav, QStringLiteral("de"), QString())), textA);
    const auto first = e.serverPid();

    // A dictation after the change notices it by itself.
    setModel(assets().modelB());
    EXPECT_EQ(text(e.transcribe(assets().wav, QStringLiteral("de"), QString())), textB);
    const auto second = e.serverPid();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(serversOn(port), 1);

    // The restart after a download brings the new model up before any dictation.
    setModel(assets().modelA);
    // restart returns before the new server is up, hence the poll for a new pid that also answers.
    e.restart();
    ASSERT_TRUE(waitUntil([&] {
        const auto pid = e.serverPid();
        return pid && pid != second && e.isUp();
    }));
    EXPECT_TRUE(commandLine(*e.serverPid()).contains(assets().modelA));
    EXPECT_EQ(text(e.transcribe(assets().wav, QStringLiteral("de"), QString())), textA);
    EXPECT_EQ(serversOn(port), 1);
}

TEST_F(WhisperEngineTest, RelaunchesAServerThatDiedBetweenDictations) {
    WhisperEngine& e = makeEngine();
    EXPECT_EQ(text(e.transcribe(assets().wav, QStringLiteral("de"), QString())), textA);
    const auto pid = e.serverPid();
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    // Waiting until the port is dead makes the next dictation meet a server that is gone, not one
    // still dying.
    ASSERT_TRUE(waitUntil([&] { return !e.isUp(); }));

    EXPECT_EQ(text(e.transcribe(assets().wav, QStringLiteral("de"), QString())), textA);
    EXPECT_NE(e.serverPid(), pid);
    // A relaunch writes no log line, unlike the lost-connection retry.
    EXPECT_TRUE(logged().isEmpty()) << logged().join('\n').toStdString();
}

TEST_F(WhisperEngineTest, TurnsTheAnswerIntoTextOrBadResponse) {
    struct Case {
        const char* name;
        QString binary;
        QByteArray standIn; // the stand-in's behaviour; empty: the real server with model A
        QString wav;
        QString expected;
    };
    // In the last case the bytes ff and fe each become U+FFFD, and the valid pair c3 a4 stays ä.
    const Case cases[] = {
        {"a recording the server cannot read", realServer, {}, assets().notWav, "error: badResponse(400)"},
        {"a server failure", standIn, "500 0\n", assets().wav, "error: badResponse(500)"},
        {"text that is not UTF-8", standIn,
         "200 0\n A\xff\xfe"
         "B\xc3\xa4\n",
         assets().wav, QStringLiteral(" A\uFFFD\uFFFDBä\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.standIn.isEmpty())
            setModel(assets().modelA);
        else
            standInModel(c.standIn);
        WhisperEngine& e = makeEngine(c.binary);
        EXPECT_EQ(text(e.transcribe(c.wav, QStringLiteral("de"), QString())), c.expected);
        engine.reset();
    }
    EXPECT_EQ(WhisperEngine::badResponse(500).message, QStringLiteral("Spracherkennung meldet Fehler 500."));
}

// A server that answers with more than any recording's text could be is
// cut off: the recognition fails instead of holding it all in memory.
TEST_F(WhisperEngineTest, RefusesAnAnswerBeyondAnyRecordingsText) {
    // About five megabytes of answer body; the transfer is cut off and reported as the urlError
    // case shown, not as text.
    standInModel("200 0\n" + QByteArray(5 << 20, 'a'));
    WhisperEngine& e = makeEngine(standIn);
    EXPECT_TRUE(text(e.transcribe(assets().wav, QStringLiteral("de"), QString()))
                    .startsWith(QStringLiteral("error: urlError(23:")));
}

// With 1 the single retry gets the answer; with 2 the retry is lost too and the dictation fails;
// the second engine's one retry line is added to the first's, hence two lines.
TEST_F(WhisperEngineTest, RetriesALostConnectionOnce) {
    const QString retryLine = QStringLiteral("sag-werk: Verbindung zum Server verloren, neuer Versuch");
    standInModel("200 1\n ok\n");
    WhisperEngine& once = makeEngine(standIn);
    EXPECT_EQ(text(once.transcribe(assets().wav, QStringLiteral("de"), QString())), QStringLiteral(" ok\n"));
    EXPECT_EQ(logged(), QStringList{retryLine});
    engine.reset();

    standInModel("200 2\n ok\n");
    WhisperEngine& twice = makeEngine(standIn);
    const auto failure = error(twice.transcribe(assets().wav, QStringLiteral("de"), QString()));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->printed.startsWith(QStringLiteral("urlError("))) << failure->printed.toStdString();
    EXPECT_EQ(failure->message, QStringLiteral("Die Netzwerkverbindung wurde unterbrochen."));
    EXPECT_EQ(logged(), (QStringList{retryLine, retryLine}));
}

TEST_F(WhisperEngineTest, SendsTheMultipartBodyByteForByte) {
    const QString capture = QDir(test::temporaryHome()).filePath(QStringLiteral("request.txt"));
    standInModel("200 0 " + capture.toUtf8() + "\nok");
    WhisperEngine& e = makeEngine(standIn);
    const QByteArray wav = readFile(assets().wav);
    QSet<QByteArray> boundaries;

    for (const QString& prompt : {QStringLiteral("Glossar: Qt, Ähre."), QString()}) {
        SCOPED_TRACE(prompt.toStdString());
        ASSERT_EQ(text(e.transcribe(assets().wav, QStringLiteral("de"), prompt)), QStringLiteral("ok"));
        const QByteArray request = readFile(capture);
        // The first blank line ends the headers; the body starts four bytes after it.
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        const QByteArray head = request.left(headEnd);
        const QByteArray body = request.mid(headEnd + 4);

        const QRegularExpression type(
            QStringLiteral("\r\nContent-Type: multipart/form-data; boundary=(diktat-[0-9A-F]{8}-[0-9A-F]{4}-"
                           "[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\r\n"));
        // A CRLF is appended because the head was cut before its last line break, so the
        // Content-Type line matches even when it is the last header.
        const auto match = type.match(QString::fromLatin1(head + "\r\n"));
        ASSERT_TRUE(match.hasMatch()) << head.toStdString();
        EXPECT_TRUE(head.startsWith("POST /inference HTTP/1.1\r\n"));
        const QByteArray b = match.captured(1).toLatin1();
        boundaries.insert(b);

        // The parts come in a fixed order: response_format, temperature, language, then prompt,
        // then the file.
        QByteArray expected =
            "--" + b + "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\ntext\r\n" + "--" +
            b + "\r\nContent-Disposition: form-data; name=\"temperature\"\r\n\r\n0.0\r\n" + "--" + b +
            "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nde\r\n";
        // An empty prompt sends no prompt part at all, not an empty one.
        if (!prompt.isEmpty())
            expected += "--" + b + "\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n" +
                        prompt.toUtf8() + "\r\n";
        // The file part carries the recording byte for byte and is followed by the closing
        // delimiter with two trailing dashes.
        expected += "--" + b +
                    "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"diktat.wav\"\r\n" +
                    "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n--" + b + "--\r\n";
        // Sizes are compared first so a mismatch shows the lengths; the byte comparison inside
        // EXPECT_TRUE keeps the whole body out of the failure message.
        EXPECT_EQ(body.size(), expected.size());
        EXPECT_TRUE(body == expected);
    }
    // Two requests in the set must have left two different boundaries.
    EXPECT_EQ(boundaries.size(), 2) << "a fresh boundary for each request";
}

TEST_F(WhisperEngineTest, LeavesAnotherUsersServerRunning) {
    if (::geteuid() != 0 || !QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable())
        GTEST_SKIP() << "needs root and setpriv to run a process as another user";
    WhisperEngine& e = makeEngine();
    // Another user's process whose command line matches our clean-up pattern.
    QProcess foreign;
    // exec -a gives the sleeping process a first argument that looks like a server on our port,
    // while setpriv runs it as uid 65534.
    foreign.start(QStringLiteral("/usr/bin/setpriv"),
                  {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/bin/bash", "-c",
                   QStringLiteral("exec -a 'whisper-server -m x --port %1' sleep 30").arg(port)});
    ASSERT_TRUE(foreign.waitForStarted());

    // Still alive half a second after the clean-up means the clean-up passed it by.
    e.shutDownServer();
    EXPECT_FALSE(foreign.waitForFinished(500)) << "our clean-up ended another user's process";
    foreign.kill();
    foreign.waitForFinished();
}

TEST_F(WhisperEngineTest, SendsNothingToAServerOfAnotherUser) {
    // The system's Python, which another user can run.
    const QString python = QStringLiteral("/usr/bin/python3");
    if (::geteuid() != 0 || !QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable() ||
        !QFileInfo(python).isExecutable())
        GTEST_SKIP() << "needs root, setpriv and /usr/bin/python3 to run a server as another user";
    WhisperEngine& e = makeEngine();
    // Someone else's web server on our port: it answers the probes.
    QProcess foreign;
    // Python's http.server, run as uid 65534, answers on our port and writes each request it
    // serves to stderr.
    foreign.start(QStringLiteral("/usr/bin/setpriv"),
                  {"--reuid=65534", "--regid=65534", "--clear-groups", "--", python, "-m", "http.server",
                   "--bind", "127.0.0.1", "--directory", "/", QString::number(port)});
    ASSERT_TRUE(foreign.waitForStarted());
    // It answers the probes, so isUp sees a server there although it is not ours.
    ASSERT_TRUE(waitUntil([&] { return e.isUp(); })) << foreign.readAllStandardError().toStdString();

    // The user is told why, not only that the server does not answer.
    const auto failure = error(e.transcribe(assets().wav, QStringLiteral("de"), QString()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, WhisperEngine::portTaken(port));
    EXPECT_EQ(failure->message,
              QStringLiteral("Spracherkennung antwortet nicht: Port %1 ist vom Programm eines anderen "
                             "Benutzers belegt.")
                  .arg(port));
    // Exactly one log line, and it names the owner's uid.
    const QStringList lines = logged();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("uid 65534"))) << lines[0].toStdString();

    foreign.terminate();
    foreign.waitForFinished(5000);
    // The server's request log must show the probes' GET and no upload.
    const QByteArray served = foreign.readAllStandardError();
    EXPECT_TRUE(served.contains("\"GET / ")) << served.toStdString();
    EXPECT_FALSE(served.contains("POST")) << served.toStdString();
}

// The user picks other models while a recording is being recognised, and
// the server the upload went to is ended: the dictation gets the text of the
// model chosen last, never a crash of the engine's own making.
TEST_F(WhisperEngineTest, AModelSwitchDuringARecognitionEndsWithTheNewModelsText) {
    const QDir home(test::temporaryHome());
    // Under the real server's name, so the clean-up's pattern finds it.
    const QString namedStandIn = home.filePath(QStringLiteral("whisper-server"));
    // Removed first because the link cannot be made over an existing file.
    QFile::remove(namedStandIn);
    ASSERT_TRUE(QFile::link(standIn, namedStandIn));

    struct Row {
        const char* name;
        // The stand-in's options for the first model, then for each one
        // picked in turn; all but the last hold the upload until killed.
        QList<QByteArray> models;
    };
    const Row rows[] = {
        {"the old server finishes its answer after SIGTERM, too slowly",
         {"delay=30000 term=finish", "start=500"}},
        {"the old server drops the upload at once but takes long to exit; the new one loads a while",
         {"delay=30000 term=linger", "start=3000"}},
        {"a second model is picked while the first switch's server recognises",
         {"delay=30000 term=finish", "delay=30000 term=finish", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto capture = [&](qsizetype index) {
            return home.filePath(QStringLiteral("upload-%1").arg(index));
        };
        const auto pick = [&](qsizetype index) {
            QFile::remove(capture(index));
            // Only the last model picked answers " neu"; all the others answer " alt", so the
            // expected result proves which server gave it.
            const QByteArray text = index + 1 == row.models.size() ? "neu" : "alt";
            standInModel("200 0 " + capture(index).toUtf8() + ' ' + row.models[index] + "\n " + text + "\n",
                         QStringLiteral("model-%1.bin").arg(index));
        };
        pick(0);
        WhisperEngine& e = makeEngine(namedStandIn);
        // The dictation runs on another thread while this one switches models under it.
        auto pending = std::async(
            std::launch::async, [&] { return e.transcribe(assets().wav, QStringLiteral("de"), QString()); });
        for (qsizetype index = 1; index < row.models.size(); ++index) {
            // Each switch waits until the previous server holds the upload, so the restart always
            // hits a recognition in progress.
            ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(capture(index - 1)); }))
                << "the upload never reached server " << index - 1;
            pick(index);
            e.restart();
        }
        EXPECT_EQ(text(pending.get()), QStringLiteral(" neu\n"));
        ASSERT_TRUE(waitUntil([&] { return serversOn(port) == 1; }));
        const auto pid = e.serverPid();
        ASSERT_TRUE(pid);
        // The one server left must run the model picked last.
        EXPECT_TRUE(commandLine(*pid).contains(
            home.filePath(QStringLiteral("model-%1.bin").arg(row.models.size() - 1))));
        // The next row builds a new engine on the same port only after this one is gone.
        engine.reset();
    }
}
