// The real program in the headless desktop: first start, a second start that
// reopens the running one, and the end on SIGTERM.

#include "support/Eventually.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Generous for a loaded CI machine; the checks return as soon as they hold.
constexpr int kLimitMs = 10000;
constexpr int kStepMs = 50;

// Shorthand so that every wait in these tests uses the same limit and step; it reports whether the
// condition held in time.
bool eventually(const std::function<bool()>& condition) {
    return sagwerk::test::eventually(condition, kLimitMs, kStepMs);
}

// Reads the desktop's windows through our own X connection.
class X11Windows {
public:
    // XOpenDisplay(nullptr) connects to the display named by DISPLAY, which SetUp requires; on
    // failure display_ stays null and connected() is false.
    X11Windows()
        : display_(XOpenDisplay(nullptr)) {}
    ~X11Windows() {
        if (display_)
            XCloseDisplay(display_);
    }
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Viewable normal top-level windows of the process titled `title`. The
    // window manager's client list holds every managed top-level window.
    int countTitled(const std::string& title, qint64 pid) {
        int count = 0;
        // Each entry of the client list is filtered by map state, owning process and window type
        // before its title is compared.
        for (Window w : cardinals<Window>(XDefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW)) {
            XWindowAttributes attributes;
            // Skips windows that are unmapped or hidden, and any whose attributes cannot be read.
            if (!XGetWindowAttributes(display_, w, &attributes) || attributes.map_state != IsViewable)
                continue;
            const auto pids = cardinals<unsigned long>(w, "_NET_WM_PID", XA_CARDINAL);
            // A window without _NET_WM_PID cannot be tied to a process, so it is never counted.
            if (pids.empty() || static_cast<qint64>(pids.front()) != pid)
                continue;
            const auto types = cardinals<Atom>(w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
            // A window with no type hint counts as normal; only the first listed type is compared,
            // so dialogs with the same title are left out.
            const bool normal = types.empty() || types.front() == atom("_NET_WM_WINDOW_TYPE_NORMAL");
            if (normal && name(w) == title)
                ++count;
        }
        return count;
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // A property of 32-bit items (Xlib hands them over as longs).
    template <typename T> std::vector<T> cardinals(Window w, const char* property, Atom type) {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<T> result;
        // Reads up to 4096 items without deleting the property; any result other than 32-bit data
        // leaves the vector empty.
        if (XGetWindowProperty(display_, w, atom(property), 0, 4096, False, type, &actualType, &format,
                               &count, &after, &data) == Success &&
            data && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            result.assign(items, items + count);
        }
        // Xlib can hand over data even when the format check rejected it, so it is freed on every
        // path.
        if (data)
            XFree(data);
        return result;
    }

    // Prefers the UTF-8 _NET_WM_NAME and falls back to the legacy name; it returns an empty string
    // when neither is set.
    std::string name(Window w) {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string result;
        if (XGetWindowProperty(display_, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"),
                               &actualType, &format, &count, &after, &data) == Success &&
            data && format == 8) {
            // With format 8, count is the number of bytes, so the length does not depend on a
            // terminator.
            result.assign(reinterpret_cast<const char*>(data), count);
        } else {
            char* legacy = nullptr;
            if (XFetchName(display_, w, &legacy) && legacy) {
                result = legacy;
                XFree(legacy);
            }
        }
        if (data)
            XFree(data);
        return result;
    }

    // Null when no connection was made; the other members use it unchecked, so tests check
    // connected() first.
    Display* display_;
};

// Object keys in the order the file lists them, at every level.
bool keysSortedEverywhere(const nlohmann::ordered_json& value) {
    // Arrays are checked element by element; scalars always pass.
    if (value.is_array())
        return std::all_of(value.begin(), value.end(), keysSortedEverywhere);
    if (!value.is_object())
        return true;
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) {
        keys.push_back(key);
        if (!keysSortedEverywhere(member))
            return false;
    }
    // Byte-wise order: {"b":1,"a":2} gives the keys b, a and fails. Nested values are checked in
    // the loop above, before this level's own order.
    return std::is_sorted(keys.begin(), keys.end());
}

class AppStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here stops SetUp, and GoogleTest then skips the test body.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        // A fresh home per test, below this process's temporary one.
        const QString name =
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The test's own name gives each test a separate home, so files from one test never reach
        // another.
        root_ = sagwerk::test::temporaryHome() + QStringLiteral("/") + name;
        ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("/run")));
        // The single-instance socket lives in the runtime folder: a private one
        // keeps this test away from instances left by any other test.
        QFile::setPermissions(root_ + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Starts from this process's environment so that DISPLAY and the rest reach the program;
        // only the folders below are redirected.
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("HOME"), root_);
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_ + QStringLiteral("/.config"));
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), root_ + QStringLiteral("/.local/share"));
        environment_.insert(QStringLiteral("XDG_CACHE_HOME"), root_ + QStringLiteral("/.cache"));
        environment_.insert(QStringLiteral("XDG_STATE_HOME"), root_ + QStringLiteral("/.local/state"));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_ + QStringLiteral("/run"));
        // A returning user's settings: the setup assistant would open on a
        // first start and take the focus.
        const QString settings = root_ + QStringLiteral("/.config/sag-werk");
        ASSERT_TRUE(QDir().mkpath(settings));
        QFile defaults(settings + QStringLiteral("/defaults.json"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        // Only setupCompleted is written; ANewUsersFirstStartOpensTheSetupAssistant deletes this
        // file again.
        defaults.write(R"({"setupCompleted": true})");
    }

    void TearDown() override {
        // Kills any process that still runs. On failure it prints each process's merged output,
        // which readAll still returns after the process has ended.
        for (auto& process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kLimitMs);
            }
            if (HasFailure())
                std::cerr << "--- output of sag-werk (" << process->processId() << "):\n"
                          << process->readAll().toStdString() << '\n';
        }
    }

    // Each process sits behind a unique_ptr, so the reference returned here stays valid when later
    // launches grow the vector.
    QProcess& launch() {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment_);
        // Merged channels let readAll return stdout and stderr together, which the log checks rely
        // on.
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setProgram(QStringLiteral(SAGWERK_BINARY));
        // start returns at once; callers wait for startup or exit themselves.
        process->start();
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    // Started and running: it has written its configuration.
    QProcess& launchFirst() {
        QProcess& first = launch();
        EXPECT_TRUE(first.waitForStarted(kLimitMs)) << first.errorString().toStdString();
        // The wait also ends if the program exits, and its result is ignored: the two checks below
        // report which of the two happened.
        eventually([&] { return QFile::exists(configPath()) || first.state() == QProcess::NotRunning; });
        EXPECT_EQ(first.state(), QProcess::Running) << "ended with status " << first.exitCode();
        EXPECT_TRUE(QFile::exists(configPath())) << "no config.json";
        return first;
    }

    QString dataDirectory() const { return root_ + QStringLiteral("/.local/share/sag-werk"); }
    QString settingsDirectory() const { return root_ + QStringLiteral("/.config/sag-werk"); }
    QString defaultsPath() const { return settingsDirectory() + QStringLiteral("/defaults.json"); }

    // Parses without exceptions: a missing, empty or half-written file gives a discarded value,
    // which callers detect with is_object.
    nlohmann::json defaults() const {
        return nlohmann::json::parse(sagwerk::test::readFile(defaultsPath()).toStdString(), nullptr, false);
    }
    QString configPath() const { return dataDirectory() + QStringLiteral("/config.json"); }

    QString root_;
    QProcessEnvironment environment_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(AppStartTest, FirstStartWritesDefaultConfigurationIntoPrivateDataFolder) {
    QProcess& app = launchFirst();
    ASSERT_TRUE(QFile::exists(configPath()));
    EXPECT_EQ(app.state(), QProcess::Running);

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dataDirectory()).constData(), &info), 0);
    // The mask keeps the permission bits plus setuid, setgid and sticky, so any extra bit also
    // fails; 0700 is owner-only.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "mode " << std::oct << (info.st_mode & 07777);

    // Written atomically, so whatever is there is complete.
    QFile file(configPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    // ordered_json keeps keys in file order, which the sort check and the key list below rely on.
    const auto config = nlohmann::ordered_json::parse(text, nullptr, false);
    ASSERT_FALSE(config.is_discarded()) << text;
    ASSERT_TRUE(config.is_object()) << text;

    EXPECT_TRUE(keysSortedEverywhere(config)) << text;
    // Looks for a backslash before a slash, as in an escaped endpoint URL.
    EXPECT_EQ(text.find("\\/"), std::string::npos) << "slashes must not be escaped:\n" << text;

    std::vector<std::string> keys;
    for (const auto& [key, value] : config.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"dictionary", "language", "llm", "replacements", "snippets"}));
    EXPECT_EQ(config.value("language", ""), "auto");
    EXPECT_EQ(config.value("dictionary", nlohmann::ordered_json()), nlohmann::ordered_json::array());
    EXPECT_EQ(config.value("replacements", nlohmann::ordered_json()), nlohmann::ordered_json::object());
    EXPECT_EQ(config.value("snippets", nlohmann::ordered_json()), nlohmann::ordered_json::object());

    ASSERT_TRUE(config.contains("llm") && config["llm"].is_object()) << text;
    const auto& llm = config["llm"];
    EXPECT_EQ(llm.value("model", ""), "gemma3:4b");
    EXPECT_EQ(llm.value("enabled", false), true);
    EXPECT_EQ(llm.value("timeoutSeconds", 0.0), 15.0);
    // The default "-" makes a missing key fail instead of matching the empty string.
    EXPECT_EQ(llm.value("instructions", std::string("-")), "");
    // Only the port is checked, so the host part of the endpoint may vary.
    EXPECT_NE(llm.value("endpoint", "").find(":11434"), std::string::npos) << text;
}

TEST_F(AppStartTest, SecondStartReopensTheRunningOneAndExits) {
    QProcess& first = launchFirst();
    ASSERT_EQ(first.state(), QProcess::Running);

    QProcess& second = launch();
    ASSERT_TRUE(second.waitForFinished(kLimitMs)) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    X11Windows windows;
    ASSERT_TRUE(windows.connected());
    // Polled because the window appears asynchronously. Exactly one window with this title must
    // belong to the first instance's pid.
    EXPECT_TRUE(eventually([&] { return windows.countTitled("sag-werk", first.processId()) == 1; }))
        << "the running instance shows no window titled sag-werk";
    EXPECT_EQ(first.state(), QProcess::Running);
}

// The window's icons and fonts fill Qt's caches, which Qt cleans up as the
// application ends: the quit must end the application before those caches go.
TEST_F(AppStartTest, QuitsCleanlyAfterItsMainWindowShowed) {
    QProcess& first = launchFirst();
    ASSERT_EQ(first.state(), QProcess::Running);
    QProcess& second = launch();
    ASSERT_TRUE(second.waitForFinished(kLimitMs));
    X11Windows windows;
    ASSERT_TRUE(windows.connected());
    // The window must have shown before the quit, so that Qt's caches are filled when SIGTERM
    // arrives.
    ASSERT_TRUE(eventually([&] { return windows.countTitled("sag-werk", first.processId()) == 1; }));

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(kLimitMs)) << "still running after SIGTERM";
    // NormalExit rules out a crash while the caches are cleaned up.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << "crashed on its way out";
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(AppStartTest, ASecondStartNeverTakesOverAHungInstance) {
    QProcess& first = launchFirst();
    ASSERT_EQ(first.state(), QProcess::Running);
    // Sockets are not regular files, so entryList needs QDir::System to list them.
    const QStringList sockets =
        QDir(root_ + QStringLiteral("/run")).entryList({QStringLiteral("*.sock")}, QDir::System);
    ASSERT_EQ(sockets.size(), 1) << "no single-instance socket in the runtime folder";
    const QString socket = root_ + QStringLiteral("/run/") + sockets.first();
    struct stat before {};
    // lstat reads the socket entry itself; its inode identifies this very socket later.
    ASSERT_EQ(::lstat(QFile::encodeName(socket).constData(), &before), 0);

    // Alive but not answering, as when it hangs.
    ::kill(static_cast<pid_t>(first.processId()), SIGSTOP);
    QProcess& second = launch();
    // The result is kept rather than asserted at once, so the first instance is resumed below even
    // if the second start hung.
    const bool ended = second.waitForFinished(kLimitMs);
    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
    ASSERT_TRUE(ended) << "a second instance runs beside the first";
    EXPECT_NE(second.exitCode(), 0);
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(socket).constData(), &after), 0) << "the socket was removed";
    // The same inode means the socket was neither deleted and recreated nor replaced.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the socket was replaced";

    // Awake again, it still takes later starts.
    QProcess& third = launch();
    // After SIGCONT the first instance answers again, so the third start hands over and exits with
    // 0.
    ASSERT_TRUE(third.waitForFinished(kLimitMs));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(AppStartTest, ANewUsersFirstStartOpensTheSetupAssistant) {
    ASSERT_TRUE(QFile::remove(root_ + QStringLiteral("/.config/sag-werk/defaults.json")));
    QProcess& app = launchFirst();
    ASSERT_EQ(app.state(), QProcess::Running);

    X11Windows windows;
    ASSERT_TRUE(windows.connected());
    EXPECT_TRUE(eventually([&] { return windows.countTitled("sag-werk einrichten", app.processId()) == 1; }))
        << "no window titled sag-werk einrichten";
    // Checked once the assistant shows: on a first start the main window must not appear beside
    // it.
    EXPECT_EQ(windows.countTitled("sag-werk", app.processId()), 0);
}

TEST_F(AppStartTest, EndsWithStatusZeroOnSigterm) {
    QProcess& app = launchFirst();
    ASSERT_EQ(app.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(kLimitMs)) << "still running after SIGTERM";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

// One slip in a hand edit: the file is kept aside, next to the copy of an
// earlier slip, the log names the parser's complaint, and only then does the
// program start from the defaults.
TEST_F(AppStartTest, ADefaultsFileWithASlipIsKeptAsideAndLogged) {
    using sagwerk::test::readFile;
    const QByteArray broken = "{\n  \"setupCompleted\": true,\n  \"keepAudio\": false,\n"
                              "  \"whisperModel\": \"ggml-small.bin\",\n}\n";
    // The earlier copy already takes the plain name, so the new copy must go to the -2 name
    // instead of overwriting it.
    const QString earlierCopy = settingsDirectory() + QStringLiteral("/defaults.defekt.json");
    const QString copy = settingsDirectory() + QStringLiteral("/defaults.defekt-2.json");
    ASSERT_TRUE(sagwerk::test::writeFile(defaultsPath(), broken));
    ASSERT_TRUE(sagwerk::test::writeFile(earlierCopy, "von einem früheren Fehler"));

    QProcess& app = launchFirst();
    ASSERT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(eventually([&] { return readFile(copy) == broken; })) << readFile(copy).toStdString();
    QString output;
    EXPECT_TRUE(eventually([&] {
        // readAll drains what has arrived so far, so each poll appends to output rather than
        // replacing it.
        output += QString::fromLocal8Bit(app.readAll());
        return output.contains(QStringLiteral("sag-werk: defaults.json fehlerhaft: parse error at line 5"));
    })) << output.toStdString();
    EXPECT_TRUE(output.contains(copy)) << output.toStdString();

    // The defaults apply (the assistant opens), and the program's first
    // preference write leaves both copies as they were.
    X11Windows windows;
    ASSERT_TRUE(windows.connected());
    EXPECT_TRUE(eventually([&] { return windows.countTitled("sag-werk einrichten", app.processId()) == 1; }));
    // The program rewrites defaults.json as valid JSON once it has started from the defaults.
    EXPECT_TRUE(eventually([&] { return defaults().is_object(); })) << readFile(defaultsPath()).toStdString();
    EXPECT_EQ(readFile(copy), broken);
    EXPECT_EQ(readFile(earlierCopy), "von einem früheren Fehler");
}

// A key added by hand while the program runs keeps the user's value when the
// program next writes its own (here: a second start shows the Wave again).
TEST_F(AppStartTest, AHandEditWhileItRunsSurvivesItsNextWrite) {
    QProcess& first = launchFirst();
    ASSERT_EQ(first.state(), QProcess::Running);
    // Starts from what the running program wrote, so only the two keys set below change.
    nlohmann::json edited = defaults();
    ASSERT_TRUE(edited.is_object());
    edited["startPage"] = "stats";
    edited["dongleVisible"] = false;
    // Written as an editor that replaces the file does, so the program never reads half of it.
    QSaveFile file(defaultsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(edited.dump(2)));
    ASSERT_TRUE(file.commit());

    QProcess& second = launch();
    ASSERT_TRUE(second.waitForFinished(kLimitMs));
    EXPECT_EQ(second.exitCode(), 0);
    // The edit set dongleVisible to false; waiting for true shows that the second start made the
    // program write again.
    EXPECT_TRUE(eventually([&] { return defaults().value("dongleVisible", false); }))
        << "the second start wrote nothing: " << defaults().dump();
    const nlohmann::json after = defaults();
    // startPage, set by hand, must survive that write, as must setupCompleted.
    EXPECT_EQ(after.value("startPage", ""), "stats") << after.dump();
    EXPECT_EQ(after.value("setupCompleted", false), true) << after.dump();
}

} // namespace
