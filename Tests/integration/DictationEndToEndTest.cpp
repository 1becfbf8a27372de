// Whole dictations with the real program in the headless desktop: XTest key
// presses on right Alt, the fake microphone, the real whisper-server with a
// generated model installed as a catalogue model, and the test tree's target
// window, which reports what its line edit received. Each test checks the
// files on disk and what the target received.

#include "engine/Controller.h"
#include "engine/Models.h"
#include "engine/WhisperEngine.h"
#include "fakes/FakePanels.h"
#include "fakes/FakeRecorder.h"
#include "platform/Platform.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/LoopbackOwner.h"
#include "platform/linux/QtScheduler.h"
#include "stores/HistoryStore.h"
#include "stores/Paths.h"
#include "stores/StatsStore.h"
#include "stores/Toast.h"
#include "stores/UserDefaults.h"
#include "support/AccessibilityBus.h"
#include "support/ClipboardOwner.h"
#include "support/DesktopApplication.h"
#include "support/DesktopWindows.h"
#include "support/Eventually.h"
#include "support/FakeMicrophone.h"
#include "support/Loopback.h"
#include "support/OwnXServer.h"
#include "support/RunnerStandIn.h"
#include "support/SagWerkRun.h"
#include "support/SpeechAssets.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TargetWindow.h"
#include "support/TerminalWindow.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/WavFile.h"
#include "support/WriterWindow.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"
#include "windows/controls/ModelListText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <unistd.h>
#include <utility>

// Readable failure messages (the same as the other integration tests').
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace sagwerk;
using namespace sagwerk::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QString program = QStringLiteral(SAGWERK_BINARY);
const QString speechServer = QStringLiteral(SAGWERK_WHISPER_SERVER_BINARY);

// What the model answers, and what the program makes of it: the filler goes
// with its comma, the line break and the space after it become one space.
const QString modelText = QStringLiteral(" Ähm, Grüß Gott,\n sag-werk.");
const QString cleanedText = QStringLiteral("Grüß Gott, sag-werk.");
constexpr int cleanedWords = 4; // grüß, gott, sag, werk

const QString earlierClipboard = QStringLiteral("Vorher kopiert.");
const QString catalogueModel = QStringLiteral("ggml-small.bin");
constexpr quint16 speechPort = 8178;

// Bounds of the polls; each returns as soon as its condition holds.
constexpr int startLimitMs = 15000;
constexpr int serverLimitMs = 60000;
constexpr int resultLimitMs = 30000;
// A browser's or an editor's first start with a new profile.
constexpr int applicationLimitMs = 60000;
constexpr auto holdTime = 1500ms;

// Files made once for all tests of this program: the model at a catalogue
// model's size.
SpeechAssets& assets() {
    static SpeechAssets shared(catalogueModel, modelText, [] {
        for (const WhisperModel& m : WhisperModel::all())
            if (m.id == catalogueModel)
                return m.bytes;
        return std::int64_t{0};
    }());
    return shared;
}

QString clipboardText() {
    return QApplication::clipboard()->text();
}

// Today's counters of stats.json; empty when there are none.
nlohmann::json today(const nlohmann::json& stats) {
    const std::string key = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    if (!stats.contains("days") || !stats["days"].contains(key))
        return nlohmann::json::object();
    return stats["days"][key];
}

// Playback streams the sound server opens from now on, as `pactl subscribe`
// reports them: each cue is one.
class PlaybackStreams final {
public:
    PlaybackStreams() {
        process_.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
        process_.waitForStarted(5000);
        // It prints nothing until something happens: subscribed once it
        // reports a client of ours coming or going.
        subscribed_ = eventually(
            [&] {
                QProcess probe;
                probe.start(QStringLiteral("pactl"), {QStringLiteral("info")});
                probe.waitForFinished(5000);
                seen_ += process_.readAllStandardOutput();
                return seen_.contains("on client");
            },
            5000);
    }
    ~PlaybackStreams() {
        process_.kill();
        process_.waitForFinished(3000);
    }
    PlaybackStreams(const PlaybackStreams&) = delete;
    PlaybackStreams& operator=(const PlaybackStreams&) = delete;

    bool subscribed() const { return subscribed_; }

    int opened() {
        seen_ += process_.readAllStandardOutput();
        return static_cast<int>(seen_.count("'new' on sink-input"));
    }

private:
    QProcess process_;
    QByteArray seen_;
    bool subscribed_ = false;
};

class DictationEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        ASSERT_TRUE(assets().error.isEmpty()) << assets().error.toStdString();
        ASSERT_TRUE(mic.available()) << "no fake microphone: SAGWERK_FAKEMIC_FIFO";
        ASSERT_TRUE(keyboard.connected());
#ifdef SAGWERK_FOCUS_TARGET
        target = std::make_unique<TargetWindow>(QStringLiteral(SAGWERK_FOCUS_TARGET));
        ASSERT_TRUE(target->start(startLimitMs)) << "the target window does not start";
        ASSERT_TRUE(target->focus("edit", startLimitMs)) << "the target's line edit never gets the focus";
#else
        FAIL() << "no target window in this build (Tests/tools/FocusTarget.cpp)";
#endif
        QApplication::clipboard()->setText(earlierClipboard);
    }

    void TearDown() override {
        mic.stop();
        if (HasFailure() && run)
            std::cerr << "--- output of sag-werk:\n"
                      << run->output().toStdString() << "\n--- sag-werk.log:\n"
                      << run->diagLog().join('\n').toStdString() << "\n--- whisper-server.log (end):\n"
                      << readFile(run->dataDirectory() + QStringLiteral("/whisper-server.log"))
                             .right(1500)
                             .toStdString()
                      << '\n';
        // One test runs the program on this process's own data folder.
        if (run && run->home() == temporaryHome()) {
            run.reset();
            wipeUserData();
        }
    }

    // A user's home after the setup: the test model installed and chosen,
    // no smoothing (there is no LLM runner in the test desktop).
    SagWerkRun& prepare(const QString& home) {
        run = std::make_unique<SagWerkRun>(home);
        EXPECT_TRUE(run->prepareForDictation(assets().model, catalogueModel));
        return *run;
    }

    SagWerkRun& prepare() {
        const QString name =
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        return prepare(temporaryHome() + QStringLiteral("/") + name);
    }

    // Started, set up, and the target window still has the focus.
    ::testing::AssertionResult launch(const QString& binary = program) {
        if (!run->start(binary))
            return ::testing::AssertionFailure() << "sag-werk does not start";
        if (!run->waitUntilUp(startLimitMs))
            return ::testing::AssertionFailure() << "sag-werk does not come up";
        DesktopWindows windows;
        if (windows.focusedProcess() != target->pid())
            return ::testing::AssertionFailure() << "sag-werk took the keyboard focus from the target";
        return ::testing::AssertionSuccess();
    }

    static ::testing::AssertionResult speechServerUp() {
        if (eventually([] { return listening(speechPort); }, serverLimitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the speech server never answers on port " << speechPort;
    }

    // Right Alt held for `hold` while the microphone plays `samples`.
    ::testing::AssertionResult dictate(const std::vector<std::int16_t>& samples,
                                       std::chrono::milliseconds hold = holdTime) {
        const auto pressed = keyboard.press(XTestKeyboard::rightAlt);
        const bool recording = mic.playOnceRecording(samples, static_cast<int>(hold.count()));
        QTest::qWait(static_cast<int>(std::max(
            0L,
            std::chrono::duration_cast<std::chrono::milliseconds>(pressed + hold - Clock::now()).count())));
        keyboard.release(XTestKeyboard::rightAlt);
        if (!recording)
            return ::testing::AssertionFailure() << "no recording started while right Alt was held";
        return ::testing::AssertionSuccess();
    }

    // The gestures' times are the key events' own, which the X server keeps.
    void tap() {
        keyboard.tap(XTestKeyboard::rightAlt);
    }

    // The second tap comes well inside the double-tap window.
    void doubleTap() {
        constexpr unsigned key = XTestKeyboard::rightAlt;
        keyboard.play({{key, true}, {key, false, 100}, {key, true, 150}, {key, false, 100}});
    }

    // The program's diagnostic log has its line about the end of the recording.
    bool recordingEnded() const {
        return run && !run->diagLog().filter(QStringLiteral("Aufnahme beendet: ")).isEmpty();
    }

    // The recording is finished with: no recorder, no file left behind.
    bool recorderIdle() const {
        return FakeMicrophone::recorders() == 0 && run->recordingsInProgress().isEmpty();
    }

    std::vector<nlohmann::json> historyEntries() const {
        const auto history = run->readJson(QStringLiteral("history.json"));
        if (!history || !history->is_array())
            return {};
        return {history->begin(), history->end()};
    }

    // What the target's line edit holds; "?" when it does not answer.
    QString lineText() {
        return target->text(startLimitMs).value_or(QStringLiteral("?"));
    }

    ::testing::AssertionResult typedIntoTarget(const QString& text) {
        if (target->waitForText(text, resultLimitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the line edit holds \"" << lineText().toStdString() << '"';
    }

    // Nothing reached the target or the clipboard.
    void expectNothingDelivered() {
        EXPECT_EQ(lineText(), QString());
        EXPECT_TRUE(QApplication::clipboard()->ownsClipboard()) << "the clipboard changed hands";
        EXPECT_EQ(clipboardText(), earlierClipboard);
    }

    // The one history entry of a good dictation, its kept recording as long
    // as the key or the hands-free mode kept it going, and no recording left
    // in the temporary folder.
    void expectOneGoodEntry(double minSeconds, double maxSeconds) {
        // Written after the paste, not before it.
        std::vector<nlohmann::json> entries;
        eventually([&] { return (entries = historyEntries()).size() >= 1; }, resultLimitMs);
        ASSERT_EQ(entries.size(), 1u)
            << run->readJson(QStringLiteral("history.json")).value_or(nullptr).dump();
        const auto& entry = entries.front();
        EXPECT_EQ(entry.value("text", ""), cleanedText.toStdString());
        EXPECT_FALSE(entry.contains("error") && !entry["error"].is_null()) << entry.dump();
        EXPECT_EQ(entry.value("hasAudio", false), true) << entry.dump();
        const QString wav = run->audioDirectory() + QLatin1Char('/') +
                            QString::fromStdString(entry.value("id", "")) + QStringLiteral(".wav");
        const double seconds = readWav(wav).seconds();
        EXPECT_TRUE(seconds >= minSeconds && seconds <= maxSeconds)
            << wav.toStdString() << ": " << seconds << " s";
        EXPECT_TRUE(run->recordingsInProgress().isEmpty())
            << run->recordingsInProgress().join(' ').toStdString();
    }

    // The program users start and the full program it runs, linked (or
    // copied) into `folder`; the copy of the entry program when both are there.
    static QString placeProgram(const QString& folder, const QString& binary = program) {
        const auto place = [&](const QString& from) {
            const QString to = folder + QLatin1Char('/') + QFileInfo(from).fileName();
            QFile::remove(to);
            return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ||
                   QFile::copy(from, to);
        };
        const QString app = QFileInfo(binary).absolutePath() + QStringLiteral("/sag-werk-app");
        if (!QDir().mkpath(folder) || !place(binary) || !place(app))
            return QString();
        return folder + QLatin1Char('/') + QFileInfo(binary).fileName();
    }

    // A copy of the program in a folder of its own, without the speech
    // server beside it: nothing is left running when the program is killed.
    QString programWithoutServer() {
        const QString copy = placeProgram(run->home() + QStringLiteral("/opt/sag-werk"));
        EXPECT_FALSE(copy.isEmpty());
        return copy;
    }

    // A copy of the program beside the stand-in, which plays the speech
    // server; empty when it cannot be made.
    static QString besideStandIn(const QString& home) {
        const QString folder = home + QStringLiteral("/opt/sag-werk");
        const QString copy = placeProgram(folder);
        const QString server = folder + QStringLiteral("/whisper-server");
        QFile::remove(server);
        if (copy.isEmpty() || !QFile::copy(QStringLiteral(SAGWERK_FAKE_WHISPER_SERVER), server))
            return QString();
        return copy;
    }

    void escapeCancels(bool sounds);
    void pressPasteLast();

    // Started as a user's program, then started a second time, which opens
    // its main window, here on the settings page.
    ::testing::AssertionResult launchWithTheSettingsPageOpen() {
        prepare();
        if (!run->writeDefaults({{"setupCompleted", true},
                                 {"whisperModel", catalogueModel.toStdString()},
                                 {"startPage", "settings"}}))
            return ::testing::AssertionFailure() << "defaults.json cannot be written";
        if (auto launched = launch(); !launched)
            return launched;
        QProcess second;
        second.setProcessEnvironment(run->environment());
        second.start(program, {});
        if (!second.waitForFinished(startLimitMs))
            return ::testing::AssertionFailure() << "the second start does not end";
        return ::testing::AssertionSuccess();
    }

    // The program started beside the stand-in speech server, which answers at
    // once: what is measured then is the program's own share.
    ::testing::AssertionResult launchBesideAnsweringStandIn(const QString& name) {
        const QString home = temporaryHome() + QLatin1Char('/') + name;
        QDir(home).removeRecursively();
        const QString copy = besideStandIn(home);
        const QString model = home + QStringLiteral("/stand-in.bin");
        qint64 size = 0;
        for (const WhisperModel& m : WhisperModel::all())
            if (m.id == catalogueModel)
                size = m.bytes;
        if (copy.isEmpty() || !writeFile(model, "200 0\n" + modelText.toUtf8()) ||
            !QFile::resize(model, size) || !prepare(home).installModel(model, catalogueModel))
            return ::testing::AssertionFailure() << "the stand-in cannot be set up in " << home.toStdString();
        if (auto launched = launch(copy); !launched)
            return launched;
        return speechServerUp();
    }

    // Right Alt held for `hold` while the microphone plays the speech; the
    // program's resident memory in kB when the key came up, and when that was.
    std::pair<qint64, Clock::time_point> dictateHolding(std::chrono::milliseconds hold) {
        const auto pressed = keyboard.press(XTestKeyboard::rightAlt);
        const bool recording = mic.playOnceRecording(assets().speech, static_cast<int>(hold.count()));
        EXPECT_TRUE(recording) << "no recording started while right Alt was held";
        QTest::qWait(static_cast<int>(std::max(
            0L,
            std::chrono::duration_cast<std::chrono::milliseconds>(pressed + hold - Clock::now()).count())));
        const qint64 resident = memoryKb("VmRSS");
        return {resident, keyboard.release(XTestKeyboard::rightAlt)};
    }

    // From the key's release to the text in the line edit, in milliseconds;
    // -1 when it never came.
    int releaseToText(Clock::time_point released) {
        const auto arrived = target->waitForText(cleanedText, resultLimitMs);
        if (!arrived)
            return -1;
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(*arrived - released).count());
    }

    // A line of /proc/PID/status in kB ("VmRSS", "VmHWM").
    qint64 memoryKb(const char* field) const {
        const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(run->pid()));
        for (const QByteArray& line : status.split('\n'))
            if (line.startsWith(QByteArray(field) + ':'))
                return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    XTestKeyboard keyboard;
    FakeMicrophone mic;
    std::unique_ptr<TargetWindow> target;
    std::unique_ptr<SagWerkRun> run;
};

TEST_F(DictationEndToEndTest, HoldingRightAltTypesTheCleanedTextIntoTheFocusedLineEdit) {
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());

    const auto released = dictateHolding(holdTime).second;
    const int toText = releaseToText(released);
    EXPECT_GE(toText, 0) << "the line edit holds \"" << lineText().toStdString() << '"';
    RecordProperty("releaseToTextMs", toText);
    // Restored half a second after the paste, by the program that now owns it.
    EXPECT_TRUE(eventually(
        [] { return clipboardText() == earlierClipboard && !QApplication::clipboard()->ownsClipboard(); },
        5000))
        << "the clipboard holds \"" << clipboardText().toStdString() << '"';

    expectOneGoodEntry(1.2, 1.8);
    const auto stats = run->readJson(QStringLiteral("stats.json"));
    ASSERT_TRUE(stats) << "no stats.json";
    const auto day = today(*stats);
    EXPECT_EQ(day.value("words", -1), cleanedWords) << stats->dump();
    EXPECT_EQ(day.value("dictations", -1), 1) << stats->dump();
    // The target's window was the active one when the text arrived.
    const auto app = DesktopWorkspace().frontmostApplicationName();
    ASSERT_TRUE(app) << "the target window is not the active one";
    ASSERT_TRUE(stats->contains("apps")) << stats->dump();
    EXPECT_EQ((*stats)["apps"].size(), 1u) << stats->dump();
    EXPECT_GT((*stats)["apps"].value(app->toStdString(), 0), 0)
        << app->toStdString() << ": " << stats->dump();

    static const QRegularExpression ended(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Aufnahme beendet: (\\d+) Blöcke, "
                       "Spitzenpegel (\\d\\.\\d{4})$"));
    const QStringList lines = run->diagLog().filter(ended);
    ASSERT_EQ(lines.size(), 1) << run->diagLog().join('\n').toStdString();
    const auto match = ended.match(lines.front());
    // 1.5 s in blocks of 20 ms or more, and speech far above the silence bound.
    EXPECT_GE(match.captured(1).toInt(), 10) << lines.front().toStdString();
    EXPECT_GT(match.captured(2).toDouble(), 0.01) << lines.front().toStdString();
}

// The history and the statistics are written after the paste: a log-out
// the moment the text arrived still leaves both on disk. The quit ends
// cleanly although the tray menu's question to the desktop, started by the
// new entry, may still be under way, and the program comes up again.
TEST_F(DictationEndToEndTest, AQuitRightAfterThePasteKeepsTheHistoryAndTheStatistics) {
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());
    ASSERT_TRUE(dictate(assets().speech));
    ASSERT_TRUE(typedIntoTarget(cleanedText));
    ASSERT_TRUE(run->quit(startLimitMs));

    const auto entries = historyEntries();
    ASSERT_EQ(entries.size(), 1u) << run->readJson(QStringLiteral("history.json")).value_or(nullptr).dump();
    EXPECT_EQ(entries.front().value("text", ""), cleanedText.toStdString());
    const auto stats = run->readJson(QStringLiteral("stats.json"));
    ASSERT_TRUE(stats) << "no stats.json";
    EXPECT_EQ(today(*stats).value("words", -1), cleanedWords) << stats->dump();

    ASSERT_TRUE(launch()) << run->output().toStdString();
    EXPECT_TRUE(run->quit(startLimitMs)) << run->output().toStdString();
}

TEST_F(DictationEndToEndTest, WithAButtonFocusedTheTextIsLeftOnTheClipboardAsPlainText) {
    ASSERT_TRUE(target->focus("button", startLimitMs));
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());

    ASSERT_TRUE(dictate(assets().speech));
    EXPECT_TRUE(eventually([] { return clipboardText() == cleanedText; }, resultLimitMs))
        << "the clipboard holds \"" << clipboardText().toStdString() << '"';
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // Plain text for the user to paste: none of the markers of a paste's
    // short-lived text, which clipboard managers leave out of their history.
    EXPECT_TRUE(data->hasText());
    EXPECT_FALSE(data->hasFormat(QStringLiteral("org.nspasteboard.TransientType")))
        << data->formats().join(' ').toStdString();
    EXPECT_FALSE(data->hasFormat(QStringLiteral("x-kde-passwordManagerHint")))
        << data->formats().join(' ').toStdString();

    EXPECT_EQ(lineText(), QString());
    expectOneGoodEntry(1.2, 1.8);
}

// xterm as it comes pastes only the primary selection, with Shift+Insert;
// Ctrl+Shift+V would reach the shell inside as ^V. The text arrives byte for
// byte, and the user's clipboard and selection both come back.
TEST_F(DictationEndToEndTest, HoldingRightAltTypesTheTextIntoAnXtermAsItComes) {
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());
    TerminalWindow xterm;
    ASSERT_TRUE(xterm.start(startLimitMs)) << xterm.error().toStdString();
    const QString earlierSelection = QStringLiteral("Vorher markiert.");
    QApplication::clipboard()->setText(earlierSelection, QClipboard::Selection);

    ASSERT_TRUE(dictate(assets().speech));
    QByteArray received;
    EXPECT_TRUE(eventually(
        [&] {
            received = xterm.received();
            return received == cleanedText.toUtf8();
        },
        resultLimitMs))
        << "got " << received.toHex().toStdString();
    EXPECT_TRUE(eventually(
        [&] {
            return clipboardText() == earlierClipboard && !QApplication::clipboard()->ownsClipboard() &&
                   QApplication::clipboard()->text(QClipboard::Selection) == earlierSelection &&
                   !QApplication::clipboard()->ownsSelection();
        },
        5000))
        << "the clipboard holds \"" << clipboardText().toStdString() << "\", the selection \""
        << QApplication::clipboard()->text(QClipboard::Selection).toStdString() << '"';
    expectOneGoodEntry(1.2, 1.8);
}

// A picker of the program's own window takes no text: the dictation is left
// on the clipboard as with any control that takes none, and the picker is
// asked for nothing it lacks (Qt would print that it has no paste()).
// The keyboard layout of the X server for as long as it lives; the one
// before comes back.
class KeyboardLayout final {
public:
    explicit KeyboardLayout(const QString& layout) {
        QProcess query;
        query.start(QStringLiteral("setxkbmap"), {QStringLiteral("-query")});
        query.waitForFinished(5000);
        static const QRegularExpression line(QStringLiteral("^layout:\\s*(\\S+)$"),
                                             QRegularExpression::MultilineOption);
        before_ = line.match(QString::fromUtf8(query.readAllStandardOutput())).captured(1);
        set_ = set(layout);
    }
    ~KeyboardLayout() {
        if (!before_.isEmpty())
            set(before_);
    }
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;

    bool isSet() const { return set_ && !before_.isEmpty(); }

private:
    static bool set(const QString& layout) {
        return QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}) == 0;
    }

    QString before_;
    bool set_ = false;
};

// Firefox opens its menu bar when Alt comes up alone, and with a US layout
// right Alt is plain Alt: while it is the activation key, Firefox must see
// it in a chord, never alone. A quick tap leaves the field focused, a
// dictation lands in the field, and with a German layout, where right Alt is
// AltGr, the same holds.
TEST_F(DictationEndToEndTest, FirefoxKeepsTheFocusInItsFieldAndGetsTheTextInEveryLayout) {
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());
    DesktopApplication firefox(DesktopApplication::Kind::firefox);
    ASSERT_TRUE(firefox.start(applicationLimitMs)) << firefox.error().toStdString();

    // A tap on the XTest keyboard and on the server's own one, which stands
    // for a physical keyboard.
    XTestKeyboard physical(XTestKeyboard::Device::serverKeyboard);
    ASSERT_TRUE(physical.connected());
    QString expected;
    for (XTestKeyboard* hand : {&keyboard, &physical}) {
        hand->tap(XTestKeyboard::rightAlt);
        // Past the double-tap window, so the next press is not a second tap.
        QTest::qWait(800);
        hand->tap(XTestKeyboard::a);
        expected += QLatin1Char('a');
        EXPECT_TRUE(firefox.waitForText(expected, resultLimitMs))
            << "the field holds \"" << firefox.text().value_or(QStringLiteral("?")).toStdString() << '"';
    }

    ASSERT_TRUE(dictate(assets().speech));
    expected += cleanedText;
    EXPECT_TRUE(firefox.waitForText(expected, resultLimitMs))
        << "the field holds \"" << firefox.text().value_or(QStringLiteral("?")).toStdString() << '"';
    EXPECT_TRUE(eventually([] { return clipboardText() == earlierClipboard; }, 5000))
        << "the clipboard holds \"" << clipboardText().toStdString() << '"';

    const KeyboardLayout german(QStringLiteral("de"));
    ASSERT_TRUE(german.isSet());
    ASSERT_TRUE(dictate(assets().speech));
    expected += cleanedText;
    EXPECT_TRUE(firefox.waitForText(expected, resultLimitMs))
        << "the field holds \"" << firefox.text().value_or(QStringLiteral("?")).toStdString() << '"';
    EXPECT_EQ(XTestKeyboard::keysDownAnywhere(), "");
}

// Emacs scrolls on Ctrl+V and gvim inserts the next key literally or starts
// a block selection; both paste with Shift+Insert, Emacs the clipboard and
// gvim the primary selection. The text arrives once, whole, and the user's
// clipboard and selection come back.
TEST_F(DictationEndToEndTest, EmacsAndGvimGetTheTextAndTheUsersClipboardAndSelectionBack) {
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());
    const QString earlierSelection = QStringLiteral("Vorher markiert.");
    using Kind = DesktopApplication::Kind;
    for (const auto& [kind, mode] :
         {std::pair{Kind::emacs, ""}, std::pair{Kind::gvimInsert, " (insert mode)"},
          std::pair{Kind::gvimNormal, " (normal mode)"}}) {
        SCOPED_TRACE((DesktopApplication::name(kind) + QString::fromUtf8(mode)).toStdString());
        DesktopApplication editor(kind);
        ASSERT_TRUE(editor.start(applicationLimitMs)) << editor.error().toStdString();
        QApplication::clipboard()->setText(earlierClipboard);
        QApplication::clipboard()->setText(earlierSelection, QClipboard::Selection);

        ASSERT_TRUE(dictate(assets().speech));
        EXPECT_TRUE(editor.waitForText(cleanedText, resultLimitMs))
            << "it holds \"" << editor.text().value_or(QStringLiteral("?")).toStdString() << '"';
        EXPECT_TRUE(eventually(
            [&] {
                return clipboardText() == earlierClipboard &&
                       QApplication::clipboard()->text(QClipboard::Selection) == earlierSelection;
            },
            5000))
            << "the clipboard holds \"" << clipboardText().toStdString() << "\", the selection \""
            << QApplication::clipboard()->text(QClipboard::Selection).toStdString() << '"';
        // Nothing was left for the next key to complete.
        QTest::qWait(300);
        EXPECT_EQ(editor.text().value_or(QStringLiteral("?")), cleanedText);
    }
}

TEST_F(DictationEndToEndTest, WithItsOwnPickerFocusedTheTextIsLeftOnTheClipboard) {
    ASSERT_TRUE(launchWithTheSettingsPageOpen());
    AccessibilityBus bus;
    ASSERT_TRUE(bus.connected());
    const QString combo = QStringLiteral("combo box");
    // The language picker, named after its entry.
    const QString language = QStringLiteral("Deutsch");
    std::optional<AccessibilityBus::Element> picker;
    ASSERT_TRUE(eventually([&] { return (picker = bus.element(run->pid(), combo, language)).has_value(); },
                           startLimitMs))
        << bus.dump(run->pid()).toStdString();
    // A click opens its list, Escape closes it; the picker keeps the focus.
    XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());
    pointer.click(picker->screen.center());
    ASSERT_TRUE(eventually(
        [&] {
            const auto now = bus.node(run->pid(), combo, language);
            return now && now->has(QStringLiteral("expanded"));
        },
        startLimitMs))
        << "the click did not open the list";
    keyboard.press(XTestKeyboard::escape);
    keyboard.release(XTestKeyboard::escape);
    ASSERT_TRUE(eventually(
        [&] {
            const auto now = bus.element(run->pid(), combo, language);
            return now && now->focused;
        },
        startLimitMs))
        << bus.dump(run->pid()).toStdString();
    ASSERT_TRUE(speechServerUp());

    ASSERT_TRUE(dictate(assets().speech));
    EXPECT_TRUE(eventually([] { return clipboardText() == cleanedText; }, resultLimitMs))
        << "the clipboard holds \"" << clipboardText().toStdString() << '"';
    QTest::qWait(1000);
    EXPECT_EQ(clipboardText(), cleanedText);
    EXPECT_FALSE(run->output().contains(QStringLiteral("No such method"))) << run->output().toStdString();
    expectOneGoodEntry(1.2, 1.8);
}

// LibreOffice Writer: its document takes the dictation, read back from
// Writer itself; with a button of its toolbar focused the text stays on the
// clipboard as plain text, the bubble says so, and the document is as it was.
TEST_F(DictationEndToEndTest, WriterTakesTheTextInItsDocumentButNotInItsToolbar) {
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());
    WriterWindow writer;
    ASSERT_TRUE(writer.start(4 * startLimitMs)) << writer.error().toStdString();

    ASSERT_TRUE(dictate(assets().speech));
    EXPECT_TRUE(eventually([&] { return writer.text() == cleanedText; }, resultLimitMs))
        << "the document holds \"" << writer.text().value_or(QStringLiteral("?")).toStdString() << '"';
    EXPECT_TRUE(eventually(
        [] { return clipboardText() == earlierClipboard && !QApplication::clipboard()->ownsClipboard(); },
        5000))
        << "the clipboard holds \"" << clipboardText().toStdString() << '"';

    ASSERT_TRUE(writer.focusToolbar(startLimitMs));
    Announcements announcements;
    ASSERT_TRUE(dictate(assets().speech));
    EXPECT_TRUE(eventually([] { return clipboardText() == cleanedText; }, resultLimitMs))
        << "the clipboard holds \"" << clipboardText().toStdString() << '"';
    EXPECT_TRUE(announcements.heard(QStringLiteral("Kein Textfeld aktiv"), resultLimitMs))
        << announcements.all().join('|').toStdString();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->hasFormat(QStringLiteral("org.nspasteboard.TransientType")))
        << data->formats().join(' ').toStdString();
    // Nothing put back, nothing pasted.
    QTest::qWait(1000);
    EXPECT_EQ(clipboardText(), cleanedText);
    ASSERT_TRUE(writer.focusDocument(startLimitMs));
    EXPECT_EQ(writer.text(), cleanedText);
}

// A click on an empty part of the settings page gives the keyboard focus to
// the page itself, which takes no text: the dictation is left on the
// clipboard with the bubble, not pasted into our own window. A text field of
// ours still gets it.
TEST_F(DictationEndToEndTest, InItsOwnWindowOnlyATextFieldGetsTheText) {
    ASSERT_TRUE(launchWithTheSettingsPageOpen());
    AccessibilityBus bus;
    ASSERT_TRUE(bus.connected());
    // The first row's title; between it and the row's control the page is empty.
    const QString label = QStringLiteral("label");
    const QString title = QStringLiteral("Sprache");
    std::optional<AccessibilityBus::Element> beside;
    ASSERT_TRUE(eventually([&] { return (beside = bus.element(run->pid(), label, title)).has_value(); },
                           startLimitMs))
        << bus.dump(run->pid()).toStdString();
    ASSERT_TRUE(speechServerUp());

    XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());
    pointer.click(QPoint(beside->screen.right() + 60, beside->screen.center().y()));
    std::optional<AccessibilityBus::Node> focus;
    ASSERT_TRUE(eventually(
        [&] {
            focus = bus.focused(run->pid());
            return focus && focus->role != QStringLiteral("text") &&
                   DesktopWindows().focusedProcess() == run->pid();
        },
        startLimitMs))
        << "the click gave the focus to " << (focus ? focus->role.toStdString() : "nothing") << " at "
        << beside->screen.right() + 60 << "," << beside->screen.center().y() << "\n"
        << bus.dump(run->pid()).toStdString();

    Announcements announcements;
    ASSERT_TRUE(dictate(assets().speech));
    EXPECT_TRUE(eventually([] { return clipboardText() == cleanedText; }, resultLimitMs))
        << "the clipboard holds \"" << clipboardText().toStdString() << '"';
    EXPECT_TRUE(announcements.heard(QStringLiteral("Kein Textfeld aktiv"), resultLimitMs))
        << announcements.all().join('|').toStdString();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasText());
    EXPECT_FALSE(data->hasFormat(QStringLiteral("org.nspasteboard.TransientType")))
        << data->formats().join(' ').toStdString();
    QTest::qWait(1000);
    EXPECT_EQ(clipboardText(), cleanedText);

    // The dictionary's search field takes it.
    const QString search = QStringLiteral("Wörterbuch durchsuchen");
    ASSERT_TRUE(bus.act(run->pid(), QStringLiteral("radio button"), QStringLiteral("Wörterbuch"),
                        QStringLiteral("Toggle")))
        << bus.dump(run->pid()).toStdString();
    std::optional<AccessibilityBus::Element> field;
    ASSERT_TRUE(eventually(
        [&] { return (field = bus.element(run->pid(), QStringLiteral("text"), search)).has_value(); },
        startLimitMs))
        << bus.dump(run->pid()).toStdString();
    pointer.click(field->screen.center());
    ASSERT_TRUE(eventually(
        [&] {
            const auto now = bus.element(run->pid(), QStringLiteral("text"), search);
            return now && now->focused;
        },
        startLimitMs));
    QApplication::clipboard()->setText(earlierClipboard);
    ASSERT_TRUE(dictate(assets().speech));
    EXPECT_TRUE(eventually(
        [&] { return bus.text(run->pid(), QStringLiteral("text"), search) == cleanedText; }, resultLimitMs))
        << "the search field holds \""
        << bus.text(run->pid(), QStringLiteral("text"), search).value_or(QStringLiteral("?")).toStdString()
        << '"';
}

TEST_F(DictationEndToEndTest, ASilentMicrophoneLeavesNoTrace) {
    prepare();
    ASSERT_TRUE(launch());

    ASSERT_TRUE(dictate(FakeMicrophone::silence(2)));
    ASSERT_TRUE(eventually([&] { return recordingEnded() && recorderIdle(); }, resultLimitMs));
    const QStringList ended = run->diagLog().filter(QStringLiteral("Aufnahme beendet: "));
    EXPECT_TRUE(ended.size() == 1 && ended.front().endsWith(QStringLiteral("Spitzenpegel 0.0000")))
        << ended.join('\n').toStdString();

    EXPECT_TRUE(historyEntries().empty());
    EXPECT_TRUE(QDir(run->audioDirectory()).entryList(QDir::Files).isEmpty());
    expectNothingDelivered();
}

TEST_F(DictationEndToEndTest, AQuickTapRecordsNothing) {
    prepare();
    ASSERT_TRUE(launch());
    // The microphone hears speech all along: only the key decides.
    ASSERT_TRUE(mic.play(assets().speech));

    tap();
    EXPECT_TRUE(eventually(
        [&] { return !run->diagLog().filter(QStringLiteral("Aufnahme-Start")).isEmpty() && recorderIdle(); },
        startLimitMs))
        << "the tap started no recording, or its recording lives on";
    EXPECT_FALSE(recordingEnded()) << run->diagLog().join('\n').toStdString();
    EXPECT_TRUE(historyEntries().empty());
    expectNothingDelivered();
}

TEST_F(DictationEndToEndTest, ADoubleTapDictatesHandsFreeUntilTheNextPress) {
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());
    ASSERT_TRUE(mic.play(assets().speech));

    doubleTap();
    // Hands-free: the key is up, and the recording goes on.
    EXPECT_TRUE(eventually([] { return FakeMicrophone::recorders() > 0; }, 2000));
    QTest::qWait(1500);
    EXPECT_GT(FakeMicrophone::recorders(), 0) << "the recording ended with the second tap";
    EXPECT_FALSE(recordingEnded());

    keyboard.press(XTestKeyboard::rightAlt);
    EXPECT_TRUE(eventually([&] { return recordingEnded(); }, 5000)) << "the next press did not end it";
    keyboard.release(XTestKeyboard::rightAlt);
    mic.stop();

    EXPECT_TRUE(typedIntoTarget(cleanedText));
    // From the second tap to the ending press.
    expectOneGoodEntry(1.5, 3.5);
    // The release after the ending press starts nothing new.
    EXPECT_TRUE(eventually([&] { return recorderIdle(); }, 5000));
    EXPECT_EQ(run->diagLog().filter(QStringLiteral("Aufnahme-Start")).size(), 2)
        << run->diagLog().join('\n').toStdString();
}

// Quit while the recognition waits for the speech server, or the smoothing
// for the LLM runner (whose warm-up hangs as well): the program is gone at
// once, and the cut upload does not start a second server.
TEST_F(DictationEndToEndTest, QuitDuringARecognitionEndsAtOnceAndStartsNoServer) {
    struct Row {
        const char* name;
        bool slowServer;
        bool slowRunner;
    };
    for (const Row& row : {Row{"speech server", true, false}, Row{"LLM runner", false, true}}) {
        SCOPED_TRACE(row.name);
        const QString home = temporaryHome() + QStringLiteral("/QuitDuringARecognition-") +
                             QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString copy = besideStandIn(home);
        ASSERT_FALSE(copy.isEmpty());

        // The stand-in's behaviour in place of a model, at a catalogue model's size.
        const QString captured = home + QStringLiteral("/upload");
        const QString starts = home + QStringLiteral("/server-starts");
        const QString model = home + QStringLiteral("/stand-in.bin");
        qint64 size = 0;
        for (const WhisperModel& m : WhisperModel::all())
            if (m.id == catalogueModel)
                size = m.bytes;
        ASSERT_TRUE(writeFile(model, "200 0 " + QFile::encodeName(captured) + "\n" + modelText.toUtf8()));
        ASSERT_TRUE(QFile::resize(model, size));
        SagWerkRun& sagwerk = prepare(home);
        ASSERT_TRUE(sagwerk.installModel(model, catalogueModel));
        sagwerk.environment().insert(QStringLiteral("SAGWERK_STANDIN_STARTS"), starts);
        if (row.slowServer)
            sagwerk.environment().insert(QStringLiteral("SAGWERK_STANDIN_DELAY_MS"), QStringLiteral("60000"));

        RunnerStandIn runner;
        runner.answer({200, "{}", true});
        if (row.slowRunner) {
            Config config;
            config.language = QStringLiteral("de");
            config.llm.enabled = true;
            config.llm.endpoint = runner.endpoint();
            config.llm.timeoutSeconds = 60;
            ASSERT_TRUE(
                writeFile(sagwerk.dataDirectory() + QStringLiteral("/config.json"), Config::encode(config)));
        }

        ASSERT_TRUE(launch(copy));
        ASSERT_TRUE(speechServerUp());
        ASSERT_TRUE(dictate(assets().speech));
        // The request waits for its answer.
        const bool waiting = row.slowServer
                                 ? eventually([&] { return QFileInfo::exists(captured); }, resultLimitMs)
                                 : eventually(
                                       [&] {
                                           for (const auto& request : runner.requests())
                                               if (request.body.find("Gott") != std::string::npos)
                                                   return true;
                                           return false;
                                       },
                                       resultLimitMs);
        ASSERT_TRUE(waiting) << "the request never reached the " << row.name;
        mic.stop();

        const auto quitAt = Clock::now();
        ASSERT_TRUE(sagwerk.quit(10000)) << "still running 10 s after SIGTERM";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - quitAt);
        // About a second, with room for a loaded machine; the answers would
        // take a minute.
        EXPECT_LT(took.count(), 3000) << "the program waited for the answer";

        QFile started(starts);
        ASSERT_TRUE(started.open(QIODevice::ReadOnly));
        const QList<QByteArray> pids = started.readAll().trimmed().split('\n');
        EXPECT_EQ(pids.size(), 1) << "speech servers started: " << pids.join(' ').toStdString();
        for (const QByteArray& pid : pids)
            EXPECT_TRUE(eventually([&] { return ::kill(pid.toInt(), 0) != 0; }, 5000))
                << "the speech server " << pid.toStdString() << " outlived the program";
        run.reset();
    }
}

// The user picks another speech model on the settings page while a
// dictation is being recognised. The old server lets the upload go at SIGTERM
// but takes its time to exit, and the new model takes a while to load: the
// dictation ends with the new model's text, not with a crash report.
TEST_F(DictationEndToEndTest, PickingAnotherModelDuringARecognitionGivesTheNewModelsText) {
    const QString home = temporaryHome() + QStringLiteral("/PickingAnotherModel");
    QDir(home).removeRecursively();
    const QString copy = besideStandIn(home);
    ASSERT_FALSE(copy.isEmpty());

    // Two catalogue models, each a stand-in's behaviour.
    const QString upload = home + QStringLiteral("/upload");
    const QByteArray oldModel =
        "200 0 " + QFile::encodeName(upload) + " delay=30000 term=linger\n Altes Modell.\n";
    const QByteArray newModel = "200 0 start=3000\n Neues Modell.\n";
    nlohmann::json catalogue = nlohmann::json::array();
    run = std::make_unique<SagWerkRun>(home);
    for (const auto& [id, title, bytes] :
         {std::tuple{"ggml-alt.bin", "Alt", oldModel}, std::tuple{"ggml-neu.bin", "Neu", newModel}}) {
        const QString file = home + QLatin1Char('/') + QLatin1String(id);
        ASSERT_TRUE(writeFile(file, bytes));
        ASSERT_TRUE(run->installModel(file, QLatin1String(id)));
        catalogue.push_back(
            {{"id", id},
             {"title", title},
             {"bytes", bytes.size()},
             {"sha256", QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString()}});
    }
    const QString catalogueFile = home + QStringLiteral("/catalogue.json");
    ASSERT_TRUE(writeFile(catalogueFile, QByteArray::fromStdString(catalogue.dump())));
    run->environment().insert(QString::fromLatin1(WhisperModel::catalogueVariable), catalogueFile);
    Config config;
    config.language = QStringLiteral("de");
    config.llm.enabled = false;
    ASSERT_TRUE(writeFile(run->dataDirectory() + QStringLiteral("/config.json"), Config::encode(config)));
    ASSERT_TRUE(run->writeDefaults({{"whisperModel", "ggml-alt.bin"}, {"startPage", "settings"}}));

    ASSERT_TRUE(launch(copy));
    ASSERT_TRUE(speechServerUp());
    // A second start opens the running one's window, at its settings page.
    QProcess second;
    second.setProcessEnvironment(run->environment());
    second.start(copy, {});
    ASSERT_TRUE(second.waitForFinished(startLimitMs));
    AccessibilityBus bus;
    const QString radio = QStringLiteral("radio button");
    const QString newRow = QStringLiteral("Neu · ") + ModelListText::fileSize(newModel.size());
    const QString heading = QStringLiteral("Einstellungen");
    ASSERT_TRUE(eventually([&] { return bus.showing(run->pid(), QStringLiteral("heading"), heading); },
                           startLimitMs));
    // The model list lies further down the page.
    XTestPointer pointer;
    pointer.moveTo(bus.element(run->pid(), QStringLiteral("heading"), heading)->screen.center());
    ASSERT_TRUE(eventually(
        [&] {
            if (bus.showing(run->pid(), radio, newRow))
                return true;
            pointer.wheel(3);
            return false;
        },
        startLimitMs))
        << bus.dump(run->pid()).toStdString();

    ASSERT_TRUE(dictate(assets().speech));
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(upload); }, resultLimitMs))
        << "the recording never reached the old model's server";
    ASSERT_TRUE(bus.press(run->pid(), radio, newRow));

    ASSERT_TRUE(eventually([&] { return !historyEntries().empty(); }, resultLimitMs));
    const auto entries = historyEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().value("text", ""), "Neues Modell.") << entries.front().dump();
    EXPECT_TRUE(entries.front().value("error", nlohmann::json()).is_null()) << entries.front().dump();
}

// The fields of /proc/PID/stat after the command's closing parenthesis: the
// state first, then the parent's id; empty once the process is gone.
QStringList processStat(qint64 pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return QString::fromLatin1(stat.mid(close + 2)).split(QLatin1Char(' '));
}

// A program killed outright takes its speech server, with the model in its
// memory, along.
TEST_F(DictationEndToEndTest, AKilledProgramTakesItsSpeechServerAlong) {
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());
    qint64 server = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        const QStringList fields = processStat(pid);
        if (fields.size() > 1 && fields[1].toLongLong() == run->pid() &&
            readFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == "whisper-server")
            server = pid;
    }
    ASSERT_NE(server, 0) << "no speech server among the program's children";

    ASSERT_EQ(::kill(static_cast<pid_t>(run->pid()), SIGKILL), 0);
    const auto ended = [&] {
        const QStringList fields = processStat(server);
        return fields.isEmpty() || fields[0] == QStringLiteral("Z");
    };
    EXPECT_TRUE(eventually(ended, 5000)) << "the speech server " << server << " outlived the program";
    EXPECT_TRUE(eventually([] { return !listening(speechPort); }, 5000));
    if (!ended())
        ::kill(static_cast<pid_t>(server), SIGKILL);
}

// The Wave at the bottom of the screen: one click starts a hands-free
// dictation, the next ends it, and the text lands where the focus was.
TEST_F(DictationEndToEndTest, ClickingTheWaveDictatesHandsFreeIntoTheFocusedLineEdit) {
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());
    XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());
    ASSERT_TRUE(mic.play(assets().speech));

    // Centred 10 above the bottom of the available area: 46 × 14 idle, 142 × 32 recording.
    const QRectF area(QGuiApplication::primaryScreen()->availableGeometry());
    const auto waveCentre = [&](int height) {
        return QPoint(static_cast<int>(area.center().x()),
                      static_cast<int>(area.bottom() - 10 - height / 2.0));
    };
    pointer.click(waveCentre(14));
    EXPECT_TRUE(eventually([] { return FakeMicrophone::recorders() > 0; }, 5000))
        << "the click started nothing";
    QTest::qWait(1500);
    EXPECT_FALSE(recordingEnded()) << "hands-free ended by itself";
    pointer.click(waveCentre(32));
    EXPECT_TRUE(eventually([&] { return recordingEnded(); }, 5000)) << "the second click did not end it";
    mic.stop();

    EXPECT_TRUE(typedIntoTarget(cleanedText));
    EXPECT_EQ(DesktopWindows().focusedProcess(), target->pid()) << "the Wave took the keyboard focus";
    expectOneGoodEntry(1.2, 4.0);
}

// Retrying a failed entry has no window yet: the real controller, engine and
// history store run in this process over the program's data folder.
TEST_F(DictationEndToEndTest, WithoutSpeechServerTheRecordingIsKeptAndARetryRecognisesIt) {
    for (const char* elsewhere : {"/usr/local/bin/whisper-server", "/usr/bin/whisper-server"})
        ASSERT_FALSE(QFileInfo::exists(QString::fromLatin1(elsewhere)))
            << elsewhere << " would stand in for the missing server";
    // The program's data folder is this process's own.
    wipeUserData();
    SagWerkRun& sagwerk = prepare(temporaryHome());
    ASSERT_EQ(sagwerk.dataDirectory(), Paths::dataDirectory());
    UserDefaults::standard().set("setupCompleted", true);
    UserDefaults::standard().set("whisperModel", catalogueModel.toStdString());

    const QString copy = programWithoutServer();
    ASSERT_TRUE(launch(copy));

    ASSERT_TRUE(dictate(assets().speech));
    ASSERT_TRUE(eventually([&] { return !historyEntries().empty(); }, resultLimitMs));
    mic.stop();
    auto entries = historyEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value("error", ""),
              "Die Spracherkennung fehlt im App-Paket. Lade sag-werk bitte neu herunter.")
        << entries[0].dump();
    EXPECT_EQ(entries[0].value("text", "-"), "");
    EXPECT_EQ(entries[0].value("hasAudio", false), true);
    const QString id = QString::fromStdString(entries[0].value("id", ""));
    const QString wav = sagwerk.audioDirectory() + QLatin1Char('/') + id + QStringLiteral(".wav");
    EXPECT_GT(readWav(wav).seconds(), 1.2) << "the failed recording is not kept";
    const auto counted = sagwerk.readJson(QStringLiteral("stats.json"));
    EXPECT_TRUE(!counted || today(*counted).empty()) << "a failure counts: " << counted->dump();
    expectNothingDelivered();
    ASSERT_TRUE(sagwerk.quit(startLimitMs));

    // The server is back beside the program.
    const QString server = QFileInfo(copy).path() + QStringLiteral("/whisper-server");
    ASSERT_TRUE(QFile::copy(speechServer, server));

    const Platform before = platform();
    // The shared toast keeps the scheduler it first sees: it must outlive the test.
    static QtScheduler scheduler;
    Platform p = before;
    p.scheduler = &scheduler;
    setPlatform(p);
    {
        HistoryStore history(Paths::dataDirectory());
        StatsStore stats(Paths::dataDirectory(), history);
        ASSERT_EQ(history.entries().size(), 1u);

        Controller::Parts parts;
        parts.statusItem = std::make_unique<FakeStatusItem>();
        parts.recorder = std::make_unique<FakeRecorder>();
        WhisperEngine::Options options;
        options.binary = server;
        options.port = freePort();
        options.peerOwner = std::make_shared<LoopbackOwner>();
        parts.engine = std::make_unique<WhisperEngine>(options);
        parts.dongle = std::make_unique<FakeWave>();
        parts.bubble = std::make_unique<FakeBubble>();
        parts.scheduler = &scheduler;
        parts.history = &history;
        parts.stats = &stats;
        Controller controller(std::move(parts));

        const QUuid uuid(id);
        controller.retry(uuid);
        EXPECT_EQ(history.busy().count(uuid), 1u);
        EXPECT_TRUE(eventually([&] { return history.busy().empty(); }, serverLimitMs + resultLimitMs));
        ASSERT_EQ(history.entries().size(), 1u);
        EXPECT_EQ(history.entries()[0].text, cleanedText);
        EXPECT_EQ(history.entries()[0].error, std::nullopt);
        EXPECT_EQ(Toast::shared().message(), QStringLiteral("Neu erkannt"));
        EXPECT_EQ(Toast::shared().isError(), false);
        // A retry fills the entry in; it neither types nor counts.
        EXPECT_EQ(lineText(), QString());
        EXPECT_TRUE(stats.data().days.empty());
    }
    setPlatform(before);

    entries = historyEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value("text", ""), cleanedText.toStdString());
    EXPECT_FALSE(entries[0].contains("error") && !entries[0]["error"].is_null()) << entries[0].dump();
    EXPECT_TRUE(QFileInfo::exists(wav));
}

// Escape belongs to the program only while a dictation runs. The recording is
// hands-free, so no activation key is held that Escape would turn into a
// shortcut.
void DictationEndToEndTest::escapeCancels(bool sounds) {
    prepare();
    ASSERT_TRUE(run->writeDefaults({{"setupCompleted", true},
                                    {"whisperModel", catalogueModel.toStdString()},
                                    {"soundsEnabled", sounds}}));
    ASSERT_TRUE(launch());
    ASSERT_TRUE(target->keys(startLimitMs));
    PlaybackStreams streams;
    ASSERT_TRUE(streams.subscribed());
    ASSERT_TRUE(mic.play(assets().speech));

    doubleTap();
    ASSERT_TRUE(eventually([] { return FakeMicrophone::recorders() > 0; }, 5000));
    // Past the start cue: heard, or with sounds off its moment gone by in silence.
    if (sounds)
        ASSERT_TRUE(eventually([&] { return streams.opened() >= 1; }, 5000)) << "no start cue";
    else
        QTest::qWait(800);
    keyboard.press(XTestKeyboard::escape);
    keyboard.release(XTestKeyboard::escape);
    EXPECT_TRUE(eventually([&] { return recorderIdle(); }, 5000)) << "Escape did not end the recording";
    mic.stop();
    EXPECT_FALSE(recordingEnded()) << "the recording was finished, not cancelled";
    EXPECT_EQ(target->keys(startLimitMs), QStringList()) << "the target saw the Escape";

    // Idle again: Escape is the focused window's.
    keyboard.press(XTestKeyboard::escape);
    keyboard.release(XTestKeyboard::escape);
    EXPECT_TRUE(eventually(
        [&] { return target->keys(startLimitMs).value_or(QStringList()).contains(QStringLiteral("Esc")); },
        5000))
        << "Escape while idle does not reach the target";

    QTest::qWait(500);
    EXPECT_TRUE(historyEntries().empty());
    EXPECT_TRUE(QDir(run->audioDirectory()).entryList(QDir::Files).isEmpty());
    expectNothingDelivered();
    // The start cue and the cancel cue, or nothing at all.
    if (sounds)
        EXPECT_EQ(streams.opened(), 2);
    else
        EXPECT_EQ(streams.opened(), 0);
}

// A recording cut off by SIGKILL goes at the next start. A start while the
// program runs and records (here on the same display under another name)
// hands over and leaves that recording alone.
TEST_F(DictationEndToEndTest, ARecordingLeftByAKillGoesAtTheNextStartButNeverTheRunningOnes) {
    SagWerkRun& sagwerk = prepare();
    const QString copy = programWithoutServer();
    ASSERT_TRUE(launch(copy));

    const auto pressed = keyboard.press(XTestKeyboard::rightAlt);
    const bool recording = mic.playOnceRecording(assets().speech, 5000) &&
                           eventually([&] { return sagwerk.recordingsInProgress().size() == 1; }, 5000);
    if (!recording)
        keyboard.release(XTestKeyboard::rightAlt);
    ASSERT_TRUE(recording) << sagwerk.recordingsInProgress().join(' ').toStdString();
    const QStringList recordings = sagwerk.recordingsInProgress();

    SagWerkRun other(sagwerk.home());
    QString display = qEnvironmentVariable("DISPLAY");
    display = display.endsWith(QStringLiteral(".0")) ? display.chopped(2) : display + QStringLiteral(".0");
    other.environment().insert(QStringLiteral("DISPLAY"), display);
    ASSERT_TRUE(other.start(copy));
    EXPECT_TRUE(eventually([&] { return other.exitStatus().has_value(); }, startLimitMs))
        << "a second instance runs";
    EXPECT_EQ(other.exitStatus().value_or(-1), 0) << other.output().toStdString();
    QTest::qWait(static_cast<int>(std::max(
        500L, std::chrono::duration_cast<std::chrono::milliseconds>(pressed + 2s - Clock::now()).count())));
    EXPECT_TRUE(sagwerk.running());
    EXPECT_EQ(sagwerk.recordingsInProgress().join(' '), recordings.join(' '));

    // Killed while it records: the next start removes what it left.
    ::kill(static_cast<pid_t>(sagwerk.pid()), SIGKILL);
    ASSERT_TRUE(eventually([&] { return !sagwerk.running(); }, startLimitMs));
    keyboard.release(XTestKeyboard::rightAlt);
    mic.stop();
    ASSERT_EQ(sagwerk.recordingsInProgress().join(' '), recordings.join(' '));
    ASSERT_TRUE(sagwerk.start(copy) && sagwerk.waitUntilUp(startLimitMs)) << sagwerk.output().toStdString();
    EXPECT_TRUE(eventually([&] { return sagwerk.recordingsInProgress().isEmpty(); }, startLimitMs))
        << sagwerk.recordingsInProgress().join(' ').toStdString();
}

TEST_F(DictationEndToEndTest, EscapeCancelsAHandsFreeRecordingWithTheCancelCue) {
    escapeCancels(true);
}

TEST_F(DictationEndToEndTest, WithSoundsOffEscapeCancelsSilently) {
    escapeCancels(false);
}

// Ctrl+Super+V, typed as a hand types it.
void DictationEndToEndTest::pressPasteLast() {
    keyboard.press(XTestKeyboard::leftControl);
    keyboard.press(XTestKeyboard::leftSuper);
    keyboard.press(XTestKeyboard::v);
    keyboard.release(XTestKeyboard::v);
    keyboard.release(XTestKeyboard::leftSuper);
    keyboard.release(XTestKeyboard::leftControl);
}

TEST_F(DictationEndToEndTest, CtrlSuperVPastesTheNewestGoodEntryAgain) {
    // The program's data folder is this process's own, so the history is
    // written here before it starts.
    wipeUserData();
    prepare(temporaryHome());
    {
        HistoryStore history(Paths::dataDirectory());
        history.add(QStringLiteral("Älterer Text."), std::nullopt, std::nullopt, std::nullopt);
        history.add(QStringLiteral("Neuester Text."), std::nullopt, std::nullopt, std::nullopt);
        history.add(QString(), std::nullopt, QStringLiteral("Server weg."), std::nullopt);
    }
    ASSERT_TRUE(launch());

    pressPasteLast();
    EXPECT_TRUE(typedIntoTarget(QStringLiteral("Neuester Text.")));
    // Pasted only: no new entry.
    EXPECT_EQ(historyEntries().size(), 3u);
}

// Ctrl+Super+V as a person presses it: V stays down about 150 ms and the
// keys come up one by one, on the XTest keyboard and on the X server's own
// keyboard device (which stands for a physical one), into a Qt line edit, a
// GTK entry, a terminal that pastes with Ctrl+Shift+V and xterm as it comes
// (Shift+Insert). Each paste arrives
// whole, no key stays down anywhere, and a dictation afterwards arrives as
// text, with no stray "v".
TEST_F(DictationEndToEndTest, CtrlSuperVAtAPersonsPacePastesIntoEveryKindOfTarget) {
    const QString again = QStringLiteral("Nochmal bitte.");
    wipeUserData();
    prepare(temporaryHome());
    {
        HistoryStore history(Paths::dataDirectory());
        history.add(again, std::nullopt, std::nullopt, std::nullopt);
    }
    ASSERT_TRUE(launch());

    constexpr unsigned ctrl = XTestKeyboard::leftControl;
    constexpr unsigned super = XTestKeyboard::leftSuper;
    constexpr unsigned v = XTestKeyboard::v;
    struct Order {
        const char* name;
        std::array<unsigned, 3> keys;
    };
    const std::vector<Order> releaseOrders{
        {"V, Ctrl, Super", {v, ctrl, super}},
        {"V, Super, Ctrl", {v, super, ctrl}},
        {"Ctrl, Super, V", {ctrl, super, v}},
        {"Super, Ctrl, V", {super, ctrl, v}},
    };
    using Device = XTestKeyboard::Device;
    const std::vector<std::pair<const char*, Device>> devices{
        {"XTest keyboard", Device::xtest}, {"the server's keyboard", Device::serverKeyboard}};

    // Each target is made ready before every paste; `received` answers what
    // that paste brought so far.
    struct Target {
        const char* name;
        std::function<::testing::AssertionResult()> ready;
        std::function<QString()> received;
    };
    // A terminal starts when its turn comes; each paste is read from where
    // the one before ended.
    const auto terminalTarget = [](const char* name, TerminalWindow& terminal) {
        auto offset = std::make_shared<std::optional<qsizetype>>();
        return Target{
            name,
            [&terminal, offset] {
                if (!*offset && !terminal.start(startLimitMs))
                    return ::testing::AssertionFailure() << terminal.error().toStdString();
                *offset = terminal.received().size();
                return ::testing::AssertionSuccess();
            },
            [&terminal, offset] { return QString::fromUtf8(terminal.received().mid(offset->value_or(0))); }};
    };
    TerminalWindow st(TerminalWindow::Kind::st);
    TerminalWindow xterm;
    // zenity tells what its entry holds when Return closes it, which may only
    // happen once it has fetched the paste: the program's putting the earlier
    // clipboard back after the dictated text says so.
    QProcess gtk;
    bool gtkSawThePaste = false;
    std::optional<QString> gtkAnswer;
    const std::vector<Target> targets{
        {"Qt line edit",
         [&] {
             if (!target->clear(startLimitMs))
                 return ::testing::AssertionFailure() << "the target does not answer";
             return ::testing::AssertionSuccess();
         },
         [&] { return target->text(startLimitMs).value_or(QStringLiteral("?")); }},
        {"GTK entry",
         [&] {
             gtk.kill();
             gtk.waitForFinished(startLimitMs);
             gtkSawThePaste = false;
             gtkAnswer.reset();
             gtk.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text=Ziel")});
             DesktopWindows windows;
             if (!gtk.waitForStarted(startLimitMs) ||
                 !eventually([&] { return windows.focusedProcess() == gtk.processId(); }, startLimitMs))
                 return ::testing::AssertionFailure() << "zenity did not come up focused";
             return ::testing::AssertionSuccess();
         },
         [&] {
             if (gtkAnswer)
                 return *gtkAnswer;
             const QString now = clipboardText();
             if (now == again) {
                 gtkSawThePaste = true;
             } else if (gtkSawThePaste && now == earlierClipboard) {
                 keyboard.press(XTestKeyboard::returnKey);
                 keyboard.release(XTestKeyboard::returnKey);
                 gtkAnswer = gtk.waitForFinished(startLimitMs)
                                 ? QString::fromUtf8(gtk.readAllStandardOutput()).chopped(1)
                                 : QStringLiteral("?");
                 return *gtkAnswer;
             }
             return QString();
         }},
        terminalTarget("terminal that pastes with Ctrl+Shift+V", st),
        terminalTarget("xterm as it comes", xterm),
    };

    for (const Target& into : targets) {
        SCOPED_TRACE(into.name);
        for (const auto& [deviceName, device] : devices) {
            SCOPED_TRACE(deviceName);
            XTestKeyboard hand(device);
            ASSERT_TRUE(hand.connected());
            for (const Order& order : releaseOrders) {
                SCOPED_TRACE(order.name);
                ASSERT_TRUE(into.ready());
                const auto [first, second, third] = order.keys;
                hand.play({{ctrl, true},
                           {super, true, 40},
                           {v, true, 40},
                           {first, false, 150},
                           {second, false, 30},
                           {third, false, 30}});
                QString got;
                EXPECT_TRUE(eventually(
                    [&] {
                        got = into.received();
                        return got == again;
                    },
                    resultLimitMs))
                    << "got \"" << got.toStdString() << '"';
                EXPECT_EQ(XTestKeyboard::keysDownAnywhere(), "");
            }
        }
    }
    gtk.kill();
    gtk.waitForFinished(startLimitMs);

    // The next dictation into the Qt target.
    ASSERT_TRUE(target->focus("edit", startLimitMs));
    ASSERT_TRUE(target->clear(startLimitMs));
    ASSERT_TRUE(speechServerUp());
    ASSERT_TRUE(dictate(assets().speech));
    EXPECT_TRUE(typedIntoTarget(cleanedText));
    QTest::qWait(300);
    EXPECT_EQ(lineText(), cleanedText);
    EXPECT_EQ(XTestKeyboard::keysDownAnywhere(), "");
}

// X repeats a held key: each repeat is a release and a press again. One
// press of the combination pastes once, however long it is held, on the
// XTest keyboard and on the server's own keyboard device.
TEST_F(DictationEndToEndTest, CtrlSuperVHeldDownPastesOnce) {
    const QString again = QStringLiteral("Einmal.");
    wipeUserData();
    prepare(temporaryHome());
    {
        HistoryStore history(Paths::dataDirectory());
        history.add(again, std::nullopt, std::nullopt, std::nullopt);
    }
    ASSERT_TRUE(launch());

    using Device = XTestKeyboard::Device;
    for (const auto& [deviceName, device] : {std::pair{"XTest keyboard", Device::xtest},
                                             std::pair{"the server's keyboard", Device::serverKeyboard}}) {
        SCOPED_TRACE(deviceName);
        ASSERT_TRUE(target->clear(startLimitMs));
        XTestKeyboard hand(device);
        ASSERT_TRUE(hand.connected());
        // Well past the server's repeat delay (660 ms), at 25 repeats a second.
        hand.play({{XTestKeyboard::leftControl, true},
                   {XTestKeyboard::leftSuper, true, 40},
                   {XTestKeyboard::v, true, 40},
                   {XTestKeyboard::v, false, 2500},
                   {XTestKeyboard::leftSuper, false, 30},
                   {XTestKeyboard::leftControl, false, 30}});
        EXPECT_TRUE(typedIntoTarget(again));
        QTest::qWait(1000);
        EXPECT_EQ(lineText(), again);
    }
}

TEST_F(DictationEndToEndTest, CtrlSuperVWithNothingToPasteLeavesTheClipboard) {
    wipeUserData();
    prepare(temporaryHome());
    {
        HistoryStore history(Paths::dataDirectory());
        history.add(QString(), std::nullopt, QStringLiteral("Server weg."), std::nullopt);
    }
    ASSERT_TRUE(launch());
    ASSERT_TRUE(target->keys(startLimitMs));

    pressPasteLast();
    QTest::qWait(1000);
    expectNothingDelivered();
    // The program took the combination: the target never saw it.
    EXPECT_EQ(target->keys(startLimitMs), QStringList());
}

TEST_F(DictationEndToEndTest, WithPasteLastOffCtrlSuperVReachesTheTarget) {
    prepare();
    ASSERT_TRUE(run->writeDefaults({{"setupCompleted", true},
                                    {"whisperModel", catalogueModel.toStdString()},
                                    {"pasteLastHotkey", false}}));
    ASSERT_TRUE(launch());
    ASSERT_TRUE(target->keys(startLimitMs));

    pressPasteLast();
    EXPECT_TRUE(eventually(
        [&] {
            return target->keys(startLimitMs)
                .value_or(QStringList())
                .contains(QKeySequence(Qt::CTRL | Qt::META | Qt::Key_V).toString(QKeySequence::PortableText));
        },
        5000));
}

TEST_F(DictationEndToEndTest, CtrlSuperVTakenByAnotherProgramIsLogged) {
    // Another program holds the combination first, in every lock variant.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(other, XTestKeyboard::v, ControlMask | Mod4Mask | lock, XDefaultRootWindow(other), False,
                 GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    prepare();
    ASSERT_TRUE(launch());
    EXPECT_TRUE(eventually(
        [&] {
            return run->output().contains(
                QStringLiteral("sag-werk: Tastenkürzel pasteLast nicht registrierbar (10)"));
        },
        5000))
        << run->output().toStdString();
    EXPECT_TRUE(run->running()) << "a refused grab ended the program";
    XCloseDisplay(other);
}

// A photo copied in a browser is some 100 MB as a BMP. Its owner is asked for
// it while the user still speaks, so the paste after the release does not
// wait for it; the text arrives, and the image comes back byte for byte,
// served by the program now, which held it once, not in copies.
TEST_F(DictationEndToEndTest, ALargeImageOnTheClipboardIsReadWhileTheUserSpeaksAndComesBack) {
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());
    const QByteArray image = ClipboardOwner::noise(100'000'000);
    const QByteArray digest = ClipboardOwner::digest(image);
    ClipboardOwner owner(QStringLiteral("clipboard"), QStringLiteral("image/bmp"), image);
    ASSERT_TRUE(owner.serving());
    const qint64 residentBefore = memoryKb("VmRSS");

    // Long enough to read it several times over.
    const auto [residentAtRelease, released] = dictateHolding(3000ms);
    EXPECT_GT(residentAtRelease - residentBefore, 50 * 1024)
        << "the image was not read while the key was held: " << (residentAtRelease - residentBefore) << " kB";
    const int toText = releaseToText(released);
    EXPECT_GE(toText, 0) << "the line edit holds \"" << lineText().toStdString() << '"';
    RecordProperty("releaseToTextMs", toText);

    // The owner lets go once the program takes the clipboard for the paste.
    EXPECT_TRUE(eventually([&] { return !owner.running(); }, 5000));
    QByteArray served;
    EXPECT_TRUE(eventually(
        [&] {
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"),
                        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                         QStringLiteral("-t"), QStringLiteral("image/bmp")});
            xclip.waitForFinished(resultLimitMs);
            served = xclip.readAllStandardOutput();
            return served.size() == image.size();
        },
        resultLimitMs))
        << "the clipboard serves " << served.size() << " bytes of image/bmp";
    EXPECT_EQ(ClipboardOwner::digest(served), digest);

    const qint64 peakGrowthMb = (memoryKb("VmHWM") - residentBefore) / 1024;
    RecordProperty("peakGrowthMB", static_cast<int>(peakGrowthMb));
    EXPECT_LT(peakGrowthMb, 150) << "the image was held more than once";
}

// A program that hangs while it owns the clipboard (stopped here) answers
// nothing: the paste goes out all the same, the log says the clipboard could
// not be read, and the dictated text stays on it, there being nothing to put
// back.
TEST_F(DictationEndToEndTest, AHungClipboardOwnerDoesNotHoldThePaste) {
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(speechServerUp());
    ClipboardOwner owner(QStringLiteral("clipboard"), QStringLiteral("text/plain"), "Gehalten");
    ASSERT_TRUE(owner.serving());
    owner.hang();

    const auto released = dictateHolding(holdTime).second;
    const int toText = releaseToText(released);
    EXPECT_GE(toText, 0) << "the line edit holds \"" << lineText().toStdString() << '"';
    RecordProperty("releaseToTextMs", toText);
    EXPECT_TRUE(eventually(
        [&] { return !run->diagLog().filter(QStringLiteral("Zwischenablage nicht gelesen")).isEmpty(); },
        5000))
        << run->diagLog().join('\n').toStdString();
    QTest::qWait(1000);
    EXPECT_EQ(clipboardText(), cleanedText);
}

// Most panels show the tray over StatusNotifierItem and read its menu with
// com.canonical.dbusmenu; many show the layout they last read without
// announcing the opening first. Such a panel still lists a new dictation.
TEST_F(DictationEndToEndTest, APanelReadingTheMenuOverDBusListsTheNewDictation) {
    const QString recent = QStringLiteral("Letzte Diktate/");
    auto watcher = std::make_unique<StatusNotifierWatcher>();
    ASSERT_TRUE(watcher->registered()) << "another StatusNotifierWatcher holds the session bus name";
    prepare();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(eventually([&] { return !watcher->items().isEmpty(); }, startLimitMs))
        << "the program registers no StatusNotifierItem";
    const QString item = watcher->items().front();

    QStringList menu;
    ASSERT_TRUE(eventually(
        [&] {
            menu = statusNotifierMenu(item).value_or(QStringList());
            return menu.contains(QStringLiteral("Beenden"));
        },
        5000))
        << menu.join('\n').toStdString();
    EXPECT_TRUE(menu.contains(QStringLiteral("sag-werk öffnen"))) << menu.join('\n').toStdString();
    EXPECT_TRUE(menu.contains(recent + QStringLiteral("Noch nichts diktiert (aus)")))
        << menu.join('\n').toStdString();

    ASSERT_TRUE(speechServerUp());
    ASSERT_TRUE(dictate(assets().speech));
    ASSERT_TRUE(typedIntoTarget(cleanedText));
    EXPECT_TRUE(eventually(
        [&] {
            menu = statusNotifierMenu(item).value_or(QStringList());
            return menu.filter(QRegularExpression(QStringLiteral("^Letzte Diktate/"))) ==
                   QStringList{recent + cleanedText};
        },
        3000))
        << menu.join('\n').toStdString();

    // Without a StatusNotifierWatcher the same program sits in the XEmbed tray.
    ASSERT_TRUE(run->quit(startLimitMs));
    watcher.reset();
    ASSERT_TRUE(target->focus("edit", startLimitMs));
    ASSERT_TRUE(launch());
    EXPECT_TRUE(eventually([&] { return trayIconCentre(run->pid()).has_value(); }, 5000))
        << "no icon of the program in the XEmbed tray";
}

// The moments the clipboard changes hands, by the X server's clock (which is
// the monotonic clock of std::chrono::steady_clock, in milliseconds).
class ClipboardOwnerChanges final {
public:
    ClipboardOwnerChanges()
        : display_(XOpenDisplay(nullptr)) {
        int error = 0;
        if (!display_ || !XFixesQueryExtension(display_, &event_, &error))
            return;
        XFixesSelectSelectionInput(display_, DefaultRootWindow(display_),
                                   XInternAtom(display_, "CLIPBOARD", False),
                                   XFixesSetSelectionOwnerNotifyMask);
        XSync(display_, False);
    }
    ~ClipboardOwnerChanges() {
        if (display_)
            XCloseDisplay(display_);
    }
    ClipboardOwnerChanges(const ClipboardOwnerChanges&) = delete;
    ClipboardOwnerChanges& operator=(const ClipboardOwnerChanges&) = delete;

    void forget() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }
    // The server time of the next change of owner; none within `limitMs`.
    std::optional<long> next(int limitMs) {
        std::optional<long> at;
        eventually(
            [&] {
                while (!at && XPending(display_) > 0) {
                    XEvent event;
                    XNextEvent(display_, &event);
                    if (event.type == event_ + XFixesSelectionNotify)
                        at = static_cast<long>(
                            reinterpret_cast<XFixesSelectionNotifyEvent*>(&event)->timestamp);
                }
                return at.has_value();
            },
            limitMs, 1);
        return at;
    }

private:
    Display* display_;
    int event_ = 0;
};

// Not a check: the figures for the focus test's share of a dictation. Key
// release until the program takes the clipboard, a Writer document against
// a GTK entry (zenity), alternating. Run by hand:
//   --gtest_also_run_disabled_tests --gtest_filter='*ReleaseToClipboard*'
// Figures, run by hand (--gtest_also_run_disabled_tests): key release until
// the text is in the line edit, with plain text on the clipboard, a 100 MB
// image and a hung owner, in alternating rounds, and the program's resident
// memory before and at its peak.
TEST_F(DictationEndToEndTest, DISABLED_ReleaseToTextWithALargeOrAHungClipboard) {
    ASSERT_TRUE(launchBesideAnsweringStandIn(QStringLiteral("ReleaseToTextWithClipboards")));
    const QByteArray image = ClipboardOwner::noise(100'000'000);
    const int rounds = qEnvironmentVariableIntValue("SAGWERK_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("SAGWERK_ROUNDS")
                           : 5;
    const qint64 residentBefore = memoryKb("VmRSS");
    std::map<std::string, std::vector<long>> delays;
    for (int round = 0; round < rounds; ++round) {
        for (const char* kind : {"plain text", "100 MB image", "hung owner"}) {
            ASSERT_TRUE(target->clear(startLimitMs));
            std::unique_ptr<ClipboardOwner> owner;
            if (std::string_view(kind) == "plain text") {
                QApplication::clipboard()->setText(earlierClipboard);
            } else {
                owner = std::make_unique<ClipboardOwner>(QStringLiteral("clipboard"),
                                                         QStringLiteral("image/bmp"), image);
                ASSERT_TRUE(owner->serving());
                if (std::string_view(kind) == "hung owner")
                    owner->hang();
            }
            const auto released = dictateHolding(holdTime).second;
            delays[kind].push_back(releaseToText(released));
            owner.reset();
            QTest::qWait(1500);
        }
    }
    for (auto& [name, values] : delays) {
        std::sort(values.begin(), values.end());
        std::cout << "[ measure  ] release -> text, " << name << ": median " << values[values.size() / 2]
                  << " ms of";
        for (const long value : values)
            std::cout << ' ' << value;
        std::cout << '\n';
    }
    std::cout << "[ measure  ] resident memory before " << residentBefore / 1024 << " MiB, peak "
              << memoryKb("VmHWM") / 1024 << " MiB\n";
}

TEST_F(DictationEndToEndTest, DISABLED_ReleaseToClipboardInWriterAndInAGtkEntry) {
    ASSERT_TRUE(launchBesideAnsweringStandIn(QStringLiteral("ReleaseToClipboard")));
    WriterWindow writer;
    ASSERT_TRUE(writer.start(4 * startLimitMs)) << writer.error().toStdString();
    QProcess zenity;
    zenity.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=Eingabe")});
    ASSERT_TRUE(zenity.waitForStarted(startLimitMs));
    const auto activate = [](const QString& name) {
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--name"), name,
                           QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    };
    ClipboardOwnerChanges changes;
    const int rounds = qEnvironmentVariableIntValue("SAGWERK_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("SAGWERK_ROUNDS")
                           : 7;
    std::map<std::string, std::vector<long>> delays;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& [name, window] :
             {std::pair{"writer", "LibreOffice Writer"}, std::pair{"zenity", "Eingabe"}}) {
            activate(QString::fromLatin1(window));
            QTest::qWait(500);
            QApplication::clipboard()->setText(earlierClipboard);
            QTest::qWait(200);
            changes.forget();
            const auto pressed = keyboard.press(XTestKeyboard::rightAlt);
            if (!mic.playOnceRecording(assets().speech, 1500)) {
                keyboard.release(XTestKeyboard::rightAlt);
                std::cout << "[ measure  ] " << name << ": no recording\n";
                QTest::qWait(3000);
                continue;
            }
            QTest::qWait(static_cast<int>(std::max(
                0L, std::chrono::duration_cast<std::chrono::milliseconds>(pressed + holdTime - Clock::now())
                        .count())));
            const auto released = keyboard.release(XTestKeyboard::rightAlt);
            const auto taken = changes.next(resultLimitMs);
            if (!taken) {
                std::cout << "[ measure  ] " << name << ": no clipboard taken\n";
                continue;
            }
            const long releasedMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(released.time_since_epoch()).count() &
                0xffffffffL);
            delays[name].push_back(*taken - releasedMs);
            // The restore of the earlier clipboard, then a quiet moment.
            QTest::qWait(1500);
        }
    }
    for (auto& [name, values] : delays) {
        std::sort(values.begin(), values.end());
        std::cout << "[ measure  ] release -> clipboard taken, " << name << ": median "
                  << values[values.size() / 2] << " ms of";
        for (const long value : values)
            std::cout << ' ' << value;
        std::cout << '\n';
    }
    zenity.kill();
    zenity.waitForFinished(startLimitMs);
}

// A temporary folder that fills up while the user speaks (here a 64 KB
// tmpfs): the dictation ends as failed at once, what was written is kept in
// the history for a retry, with a header that claims no more than it holds,
// nothing is pasted or counted, and the log says why.
TEST_F(DictationEndToEndTest, AFullTemporaryFolderEndsTheDictationAsFailedAndKeepsWhatWasWritten) {
    SagWerkRun& sagwerk = prepare();
    // No speech server: a recording that was not cut short fails differently.
    const QString copy = programWithoutServer();
    const QString runtime = sagwerk.runtimeDirectory();
    ASSERT_TRUE(QDir().mkpath(runtime));
    // mount prints why it cannot.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"),
                                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                 QStringLiteral("size=64k,mode=0700,nosuid,nodev"), QStringLiteral("tmpfs"),
                                 runtime}),
              0)
        << "cannot mount a 64 KB tmpfs on " << runtime.toStdString()
        << " (the test needs root or CAP_SYS_ADMIN)";
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("--lazy"), path}); }
    } unmount{runtime};
    ASSERT_TRUE(launch(copy));

    ASSERT_TRUE(dictate(assets().speech, 4000ms));
    ASSERT_TRUE(eventually([&] { return !historyEntries().empty(); }, resultLimitMs));
    mic.stop();
    const auto entries = historyEntries();
    ASSERT_EQ(entries.size(), 1u);
    const std::string message =
        "Die Aufnahme ist unvollständig: Im Ordner " + runtime.toStdString() + " ist kein Platz mehr.";
    EXPECT_EQ(entries[0].value("error", ""), message) << entries[0].dump();
    EXPECT_EQ(entries[0].value("text", "-"), "");
    ASSERT_EQ(entries[0].value("hasAudio", false), true) << entries[0].dump();
    const QString wav = sagwerk.audioDirectory() + QLatin1Char('/') +
                        QString::fromStdString(entries[0].value("id", "")) + QStringLiteral(".wav");
    const WavClaims claims = wavClaims(wav);
    EXPECT_TRUE(claims.matchFile()) << "file " << claims.fileBytes << ", RIFF " << claims.riffBytes
                                    << ", data " << claims.dataBytes << " from " << claims.dataOffset;
    // All the folder could take (its 64 KB less what else lies there), of
    // the four seconds held.
    const double seconds = readWav(wav).seconds();
    EXPECT_TRUE(seconds > 1.0 && seconds < 2.1) << seconds << " s";
    EXPECT_TRUE(sagwerk.recordingsInProgress().isEmpty())
        << sagwerk.recordingsInProgress().join(' ').toStdString();
    expectNothingDelivered();
    const auto counted = sagwerk.readJson(QStringLiteral("stats.json"));
    EXPECT_TRUE(!counted || today(*counted).empty()) << "a failure counts: " << counted->dump();
    EXPECT_EQ(sagwerk.diagLog().filter(QStringLiteral("Aufnahme unvollständig nach ")).size(), 1)
        << sagwerk.diagLog().join('\n').toStdString();
}

// The one history entry a dictation cut short by the end of the session
// leaves: no text, the German reason, and its recording in the audio folder,
// at least `minSeconds` long. Its id; empty when it is not there.
QString expectKeptDictation(SagWerkRun& sagwerk, const std::string& error, double minSeconds) {
    const auto history = sagwerk.readJson(QStringLiteral("history.json"));
    if (!history || !history->is_array() || history->size() != 1) {
        ADD_FAILURE() << "history: " << history.value_or(nullptr).dump();
        return QString();
    }
    const auto& entry = history->front();
    EXPECT_EQ(entry.value("text", "-"), "") << entry.dump();
    EXPECT_EQ(entry.value("error", ""), error) << entry.dump();
    EXPECT_EQ(entry.value("hasAudio", false), true) << entry.dump();
    const QString id = QString::fromStdString(entry.value("id", ""));
    const QString wav = sagwerk.audioDirectory() + QLatin1Char('/') + id + QStringLiteral(".wav");
    const double seconds = readWav(wav).seconds();
    EXPECT_GE(seconds, minSeconds) << wav.toStdString();
    EXPECT_TRUE(sagwerk.recordingsInProgress().isEmpty())
        << sagwerk.recordingsInProgress().join(' ').toStdString();
    return id;
}

// A log-out (SIGTERM) or the display going away while the speech server
// takes its time: the program does not wait for the answer, but the
// dictation stays in the history as a failed one with its recording, also
// after the next start, so it can be retried there.
TEST_F(DictationEndToEndTest, TheSessionsEndDuringARecognitionKeepsTheDictationForARetry) {
    enum class End { sigterm, lostDisplay };
    struct Row {
        const char* name;
        End end;
    };
    for (const Row& row : {Row{"SIGTERM", End::sigterm}, Row{"display-lost", End::lostDisplay}}) {
        SCOPED_TRACE(row.name);
        const QString home =
            temporaryHome() + QStringLiteral("/SessionEndDuringRecognition-") + QLatin1String(row.name);
        QDir(home).removeRecursively();
        const QString copy = besideStandIn(home);
        ASSERT_FALSE(copy.isEmpty());
        const QString captured = home + QStringLiteral("/upload");
        const QString model = home + QStringLiteral("/stand-in.bin");
        qint64 size = 0;
        for (const WhisperModel& m : WhisperModel::all())
            if (m.id == catalogueModel)
                size = m.bytes;
        ASSERT_TRUE(writeFile(model, "200 0 " + QFile::encodeName(captured) + "\n" + modelText.toUtf8()));
        ASSERT_TRUE(QFile::resize(model, size));
        SagWerkRun& sagwerk = prepare(home);
        ASSERT_TRUE(sagwerk.installModel(model, catalogueModel));
        sagwerk.environment().insert(QStringLiteral("SAGWERK_STANDIN_DELAY_MS"), QStringLiteral("60000"));

        ASSERT_TRUE(launch(copy));
        ASSERT_TRUE(speechServerUp());
        ASSERT_TRUE(dictate(assets().speech));
        ASSERT_TRUE(eventually([&] { return QFileInfo::exists(captured); }, resultLimitMs))
            << "the recording never reached the speech server";
        mic.stop();

        const auto endAt = Clock::now();
        if (row.end == End::sigterm) {
            ASSERT_TRUE(sagwerk.quit(10000)) << "still running 10 s after SIGTERM, or a failed exit";
        } else {
            ASSERT_TRUE(DesktopWindows().cutConnection(sagwerk.pid())) << "the program shows no window";
            ASSERT_TRUE(eventually([&] { return !sagwerk.running(); }, 10000)) << "the program goes on";
            EXPECT_EQ(sagwerk.exitStatus(), 1) << "not the end Qt gives a lost display";
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - endAt);
        EXPECT_LT(took.count(), 3000) << "the program waited for the answer";
        const QString id =
            expectKeptDictation(sagwerk, "Die Erkennung wurde durch das Ende der Sitzung unterbrochen.", 1.2);
        EXPECT_EQ(lineText(), QString());

        // The next start keeps entry and recording: neither is a leftover.
        ASSERT_TRUE(target->focus("edit", startLimitMs));
        ASSERT_TRUE(launch(copy));
        EXPECT_EQ(
            expectKeptDictation(sagwerk, "Die Erkennung wurde durch das Ende der Sitzung unterbrochen.", 1.2),
            id);
        EXPECT_TRUE(sagwerk.quit(startLimitMs));
        run.reset();
    }
}

// A sanitizer's report in the program's output; empty when there is none.
QString sanitizerReport(const QString& output) {
    for (const QString& mark : {QStringLiteral("Sanitizer"), QStringLiteral("runtime error:")})
        if (const qsizetype at = output.indexOf(mark); at >= 0)
            return output.mid(std::max<qsizetype>(0, at - 200), 3000);
    return QString();
}

// The display goes away while the user dictates hands-free: the X server
// ends (a log-out), or only the program's connection to it is cut. The
// program ends at once, with what Qt's own end of a lost display returns,
// without using anything after its end (with SAGWERK_SANITIZED_PROGRAM set
// to the sanitizer build's sag-werk, a sanitizer would report that), and
// what was recorded until then is kept in the history, to be retried.
TEST_F(DictationEndToEndTest, TheDisplayGoingAwayDuringARecordingKeepsWhatWasRecorded) {
    const QString sanitized = qEnvironmentVariable("SAGWERK_SANITIZED_PROGRAM");
    const QString binary = sanitized.isEmpty() ? program : sanitized;
    // A sanitized program starts several times slower.
    const int upLimitMs = sanitized.isEmpty() ? startLimitMs : 4 * startLimitMs;
    enum class End { serverEnds, connectionCut };
    struct Row {
        const char* name;
        End end;
    };
    for (const Row& row : {Row{"server-ends", End::serverEnds}, Row{"connection-cut", End::connectionCut}}) {
        SCOPED_TRACE(row.name);
        const QString home =
            temporaryHome() + QStringLiteral("/DisplayGoneDuringRecording-") + QLatin1String(row.name);
        QDir(home).removeRecursively();
        SagWerkRun& sagwerk = prepare(home);
        // No speech server: the recording is all there is.
        const QString copy = placeProgram(home + QStringLiteral("/opt/sag-werk"), binary);
        ASSERT_FALSE(copy.isEmpty());

        OwnXServer server;
        EnvironmentScope onItsDisplay;
        if (row.end == End::serverEnds) {
            ASSERT_FALSE(server.name().isEmpty()) << "no X server of its own";
            sagwerk.environment().insert(QStringLiteral("DISPLAY"), server.name());
            onItsDisplay.set("DISPLAY", server.name().toLocal8Bit());
        }
        ASSERT_TRUE(sagwerk.start(copy));
        ASSERT_TRUE(sagwerk.waitUntilUp(upLimitMs)) << "sag-werk does not come up";
        {
            // Hands-free: no key stays down on a display that goes.
            XTestKeyboard keys;
            ASSERT_TRUE(keys.connected());
            constexpr unsigned key = XTestKeyboard::rightAlt;
            keys.play({{key, true}, {key, false, 100}, {key, true, 150}, {key, false, 100}});
        }
        ASSERT_TRUE(mic.playOnceRecording(assets().speech, 10000)) << "no recording started";
        QTest::qWait(2000);
        ASSERT_EQ(sagwerk.recordingsInProgress().size(), 1);

        if (row.end == End::serverEnds)
            server.end();
        else
            ASSERT_TRUE(DesktopWindows().cutConnection(sagwerk.pid())) << "the program shows no window";
        ASSERT_TRUE(eventually([&] { return !sagwerk.running(); }, upLimitMs)) << "the program goes on";
        mic.stop();
        EXPECT_EQ(sagwerk.exitStatus(), 1) << "a crash, or not the end Qt gives a lost display";
        const QString report = sanitizerReport(sagwerk.output());
        EXPECT_TRUE(report.isEmpty()) << report.toStdString();
        expectKeptDictation(sagwerk, "Die Aufnahme wurde durch das Ende der Sitzung unterbrochen.", 1.0);
        run.reset();
    }
}

} // namespace
