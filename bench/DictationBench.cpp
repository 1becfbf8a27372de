// The whole program in the headless desktop, timed from outside as the user
// feels it (bench/e2e-bench.sh runs it):
//  - ReleaseToText: right Alt released after 5 s of speech until the text is
//    in the target's line edit, with an instant stand-in speech server;
//  - ReleaseToTextOnADesktop: the same on a desktop as users have it, 400
//    desktop entries and a stats.json of 3000 words, 500 phrases and 200
//    days, each round beside one on the bare machine (fresh stats), the
//    program started anew for each;
//  - ByHand: the same upload done with curl, then Ctrl+V through XTest: the
//    floor the program is compared with;
//  - PressToFirstBlock: right Alt pressed until the first captured block is
//    in the recording file;
//  - SecondStart: the program started again while it runs, from that start
//    until the running one's main window is mapped (20 history entries);
//  - Recording: the program's CPU time over 10 s of a dictation, with the
//    Wave shown and with it hidden;
//  - Idle: the program's CPU time and wake-ups over 60 s of doing nothing,
//    once Qt's caches tidied up after the last dictation (their wake-ups in
//    the minute before counted apart), and its resident memory (the speech
//    server is a process of its own and not counted);
//  - HistoryShown: the same with the main window open on the history page.
//
// SAGWERK_BENCH_PROGRAM runs another build of the program (for before/after
// figures on the same machine).

#include "engine/Models.h"
#include "stores/HistoryStore.h"
#include "stores/StatsStore.h"
#include "windows/MainWindow.h"
#include "support/Eventually.h"
#include "support/FakeMicrophone.h"
#include "support/SagWerkRun.h"
#include "support/TargetWindow.h"
#include "support/TestFiles.h"
#include "support/XTestKeyboard.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace sagwerk;
using namespace sagwerk::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QString answer = QStringLiteral(" Grüß Gott, sag-werk.\n");
const QString typed = QStringLiteral("Grüß Gott, sag-werk.");
const QString earlierClipboard = QStringLiteral("Vorher kopiert.");
constexpr quint16 speechPort = 8178;
constexpr int limitMs = 30000;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

QString programBinary() {
    const QString other = qEnvironmentVariable("SAGWERK_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(SAGWERK_BINARY) : other;
}

bool linkOrCopy(const QString& from, const QString& to) {
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ||
           QFile::copy(from, to);
}

// A returning user's home below `home`: the program beside the instant
// stand-in speech server, its model installed. Empty on success.
QString prepareHome(SagWerkRun& run, const QString& home) {
    const QString folder = home + QStringLiteral("/opt/sag-werk");
    QDir().mkpath(folder);
    // The entry program runs the full one beside it (older builds have none).
    const QString full = QFileInfo(programBinary()).absolutePath() + QStringLiteral("/sag-werk-app");
    if (QFileInfo::exists(full) && !linkOrCopy(full, folder + QStringLiteral("/sag-werk-app")))
        return QStringLiteral("cannot place the full program");
    if (!linkOrCopy(programBinary(), folder + QStringLiteral("/sag-werk")) ||
        !linkOrCopy(QStringLiteral(SAGWERK_FAKE_WHISPER_SERVER), folder + QStringLiteral("/whisper-server")))
        return QStringLiteral("cannot place the program and the stand-in");

    // The stand-in's behaviour, padded to the catalogue's size so that it
    // counts as the installed model.
    const auto& catalogue = WhisperModel::all();
    const auto small = std::find_if(catalogue.begin(), catalogue.end(), [](const WhisperModel& m) {
        return m.id == QStringLiteral("ggml-small.bin");
    });
    if (small == catalogue.end())
        return QStringLiteral("no ggml-small.bin in the catalogue");
    const WhisperModel& model = *small;
    const QString behaviour = home + QStringLiteral("/behaviour.bin");
    QFile file(behaviour);
    if (!file.open(QIODevice::WriteOnly) || file.write("200 0\n" + answer.toUtf8()) < 0 ||
        !file.resize(model.bytes))
        return QStringLiteral("cannot write the stand-in's model");
    file.close();
    if (!run.prepareForDictation(behaviour, model.id))
        return QStringLiteral("cannot prepare the home");
    return {};
}

QString installedProgram(const QString& home) {
    return home + QStringLiteral("/opt/sag-werk/sag-werk");
}

// 400 desktop entries as a full desktop has them (several languages,
// StartupWMClass, Exec with a path and field codes), none of them the target
// window's: the name is looked for in every table.
bool writeDesktopEntries(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    const char* languages[] = {"ar", "cs", "da", "de", "el", "es",    "fi", "fr", "hu", "it",
                               "ja", "ko", "nl", "pl", "pt", "pt_BR", "ru", "sv", "tr", "zh_CN"};
    for (int i = 0; i < 400; ++i) {
        QByteArray entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
        entry += QStringLiteral("Name=Application %1\nGenericName=Tool number %1\n").arg(i).toUtf8();
        for (const char* language : languages)
            entry += QStringLiteral("Name[%1]=Anwendung %2 (%1)\nGenericName[%1]=Werkzeug %2\n"
                                    "Comment[%1]=Ein Programm für die Arbeit am Rechner, Nummer %2\n")
                         .arg(QLatin1String(language))
                         .arg(i)
                         .toUtf8();
        entry += QStringLiteral("Comment=A program for working at the computer, number %1\n"
                                "Exec=/usr/bin/app-%1 --new-window %U\nTryExec=app-%1\nIcon=app-%1\n"
                                "Terminal=false\nStartupNotify=true\nStartupWMClass=App-%1\n"
                                "Categories=Utility;Office;\nMimeType=text/plain;application/x-app-%1;\n"
                                "Keywords=tool;app;number;%1;\n\n[Desktop Action new]\nName=New window\n"
                                "Exec=/usr/bin/app-%1 --new\n")
                     .arg(i)
                     .toUtf8();
        if (!writeFile(folder + QStringLiteral("/org.example.App%1.desktop").arg(i), entry))
            return false;
    }
    return true;
}

// A stats.json after a year of use: 3000 words, 500 phrases, 200 days.
QByteArray userStats() {
    StatsStore::Storage storage;
    for (int i = 0; i < 3000; ++i)
        storage.words[QStringLiteral("wortschatz%1").arg(i)] = 1 + i % 50;
    for (int i = 0; i < 500; ++i)
        storage.phrases[QStringLiteral("eine wendung %1").arg(i)] = 2 + i % 20;
    const QDate today = QDate::currentDate();
    for (int i = 1; i <= 200; ++i)
        storage.days[today.addDays(-i).toString(Qt::ISODate)] = {400, 20, 380, 160.5};
    storage.apps = {{QStringLiteral("Editor"), 12000}, {QStringLiteral("Mail"), 8000}};
    storage.capitalized = StatsStore::Counts{{QStringLiteral("berlin"), 30}};
    storage.since = QDateTime::currentDateTimeUtc().addDays(-200);
    storage.seededFromHistory = true;
    return StatsStore::encode(storage);
}

// One program, one target window and one home for the whole run.
struct Desktop {
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/sag-werk-bench-XXXXXX")};
    std::unique_ptr<SagWerkRun> run;
    std::unique_ptr<TargetWindow> target;
    XTestKeyboard keyboard;
    FakeMicrophone mic;
    std::vector<std::int16_t> speech;
    QString failure;
    bool waveShown = true;
    QString systemDataDirs;

    Desktop() {
        if (!(failure = prepare()).isEmpty())
            return;
        if (!(failure = start()).isEmpty())
            return;
    }

    QString prepare() {
        if (!keyboard.connected() || !mic.available())
            return QStringLiteral("needs the headless desktop (scripts/headless-desktop.sh)");
        speech = FakeMicrophone::speech(QStringLiteral("Grüß Gott, hier spricht der Test. Noch ein Satz."));
        if (speech.empty())
            return QStringLiteral("no speech from espeak-ng and sox");
        run = std::make_unique<SagWerkRun>(home.path());
        return prepareHome(*run, home.path());
    }

    QString start() {
#ifdef SAGWERK_FOCUS_TARGET
        target = std::make_unique<TargetWindow>(QStringLiteral(SAGWERK_FOCUS_TARGET));
        if (!target->start(limitMs) || !target->focus("edit", limitMs))
            return QStringLiteral("the target window does not come up");
#else
        return QStringLiteral("no target window in this build (Tests/tools/FocusTarget.cpp)");
#endif
        QApplication::clipboard()->setText(earlierClipboard);
        return startProgram();
    }

    QString startProgram() {
        if (!run->start(installedProgram(home.path())) || !run->waitUntilUp(limitMs))
            return QStringLiteral("sag-werk does not come up: ") + run->output();
        if (!eventually([] { return listening(speechPort); }, limitMs))
            return QStringLiteral("the stand-in never listens");
        // Settled: what it prepares after its start (the main window) is not
        // counted in the first round's figures.
        std::this_thread::sleep_for(2s);
        return {};
    }

    // The Wave's setting is read at start: quit, change it, start again.
    QString restartWithWave(bool shown) {
        if (shown == waveShown)
            return {};
        waveShown = shown;
        if (!run->quit(limitMs))
            return QStringLiteral("sag-werk does not quit");
        auto values = nlohmann::json::parse(
            readFile(run->settingsDirectory() + QStringLiteral("/defaults.json")).toStdString(), nullptr,
            false);
        if (!values.is_object())
            values = nlohmann::json::object();
        values["dongleVisible"] = shown;
        if (!run->writeDefaults(values))
            return QStringLiteral("cannot write defaults.json");
        return startProgram();
    }

    // The program on a bare machine or on a user's desktop (see
    // ReleaseToTextOnADesktop), started anew.
    QString restartOn(bool realDesktop) {
        if (!run->quit(limitMs))
            return QStringLiteral("sag-werk does not quit");
        const QString stats = run->dataDirectory() + QStringLiteral("/stats.json");
        QFile::remove(stats);
        const QString entries = home.path() + QStringLiteral("/desktop/applications");
        QProcessEnvironment& environment = run->environment();
        if (systemDataDirs.isNull())
            systemDataDirs = environment.value(QStringLiteral("XDG_DATA_DIRS"),
                                               QStringLiteral("/usr/local/share:/usr/share"));
        if (realDesktop) {
            if (!QFileInfo::exists(entries) && !writeDesktopEntries(entries))
                return QStringLiteral("cannot write the desktop entries");
            if (!writeFile(stats, userStats()))
                return QStringLiteral("cannot write stats.json");
            environment.insert(QStringLiteral("XDG_DATA_DIRS"),
                               home.path() + QStringLiteral("/desktop:") + systemDataDirs);
        } else {
            environment.insert(QStringLiteral("XDG_DATA_DIRS"), systemDataDirs);
        }
        return startProgram();
    }

    // Nothing recording, nothing left of an earlier round.
    bool settled() {
        return eventually(
            [&] { return FakeMicrophone::recorders() == 0 && run->recordingsInProgress().isEmpty(); },
            limitMs);
    }

    // The program restores our clipboard half a second after its paste; the
    // next round starts from our own.
    bool freshRound() {
        mic.stop();
        if (!settled() || !target->clear(limitMs))
            return false;
        QApplication::clipboard()->setText(earlierClipboard);
        return true;
    }
};

QApplication& application() {
    static int argc = 1;
    static char name[] = "DictationBench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

Desktop& desktop() {
    application();
    static Desktop shared;
    return shared;
}

// The desktop's map events, read through an X connection of our own.
class MapWatcher final {
public:
    MapWatcher()
        : display_(XOpenDisplay(nullptr)) {
        if (display_) {
            XSelectInput(display_, XDefaultRootWindow(display_), SubstructureNotifyMask);
            XSync(display_, False);
        }
    }
    ~MapWatcher() {
        if (display_)
            XCloseDisplay(display_);
    }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Drops what arrived so far.
    void clear() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

    // When a top-level window of `pid` titled `title`, at least `least`
    // wide, was mapped: the time its MapNotify arrived here. The window
    // manager's frame is what the root window reports, so its children are
    // looked at too. The width tells the main window from a short-lived
    // window that bore the application's name for a moment (the Wave before
    // its title is set).
    std::optional<Clock::time_point> waitForMap(qint64 pid, const std::string& title, int least, int limitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        const int fd = ConnectionNumber(display_);
        while (Clock::now() < deadline) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                const auto arrived = Clock::now();
                if (event.type == MapNotify && holds(event.xmap.window, pid, title, least, 2))
                    return arrived;
            }
            fd_set read;
            FD_ZERO(&read);
            FD_SET(fd, &read);
            timeval wait{0, 5000};
            ::select(fd + 1, &read, nullptr, nullptr, &wait);
        }
        return std::nullopt;
    }

private:
    bool holds(Window w, qint64 pid, const std::string& title, int least, int depth) {
        // A titled window: the Wave and the bubble are utility windows.
        XWindowAttributes attributes{};
        if (pidOf(w) == pid && nameOf(w) == title && normal(w) && XGetWindowAttributes(display_, w, &attributes) &&
            attributes.width >= least)
            return true;
        if (depth == 0)
            return false;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &count))
            return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i)
            found = holds(children[i], pid, title, least, depth - 1);
        if (children)
            XFree(children);
        return found;
    }

    // The first 32-bit item of a window property, if it has one.
    std::optional<unsigned long> firstItem(Window w, const char* property, Atom itemType) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> item;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, property, False), 0, 1, False, itemType,
                               &type, &format, &count, &after, &data) == Success &&
            data && format == 32 && count >= 1)
            item = *reinterpret_cast<unsigned long*>(data);
        if (data)
            XFree(data);
        return item;
    }

    bool normal(Window w) {
        const auto type = firstItem(w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        return !type || *type == XInternAtom(display_, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    }

    qint64 pidOf(Window w) {
        const auto pid = firstItem(w, "_NET_WM_PID", XA_CARDINAL);
        return pid ? static_cast<qint64>(*pid) : -1;
    }

    std::string nameOf(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False), 0, 256, False,
                               XInternAtom(display_, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 8)
            name.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        return name;
    }

    Display* display_;
};

double residentMiB(qint64 pid) {
    for (const QByteArray& line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// Twenty dictations as the history keeps them at most.
QByteArray fullHistory() {
    std::vector<HistoryStore::Entry> entries;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 20; ++i) {
        HistoryStore::Entry entry;
        entry.id = QUuid::createUuid();
        entry.date = now.addSecs(-60 * i);
        entry.text = QStringLiteral("Diktat Nummer %1 mit ein paar Wörtern mehr, damit die Zeile umbricht "
                                    "und der Text wie ein echtes Diktat aussieht.")
                         .arg(i);
        entry.raw = entry.text;
        entries.push_back(std::move(entry));
    }
    return HistoryStore::encode(entries);
}

// A fresh program per round, so each round shows the main window for the
// first time in its process, as after a log-in.
void SecondStart(benchmark::State& state) {
    application();
    MapWatcher maps;
    if (!maps.connected() || !FakeMicrophone().available())
        return state.SkipWithError("needs the headless desktop (scripts/headless-desktop.sh)");
    for (auto _ : state) {
        QTemporaryDir home(QDir::tempPath() + QStringLiteral("/sag-werk-bench-XXXXXX"));
        SagWerkRun first(home.path());
        const QString failure = prepareHome(first, home.path());
        if (!failure.isEmpty())
            return state.SkipWithError(failure.toUtf8().constData());
        if (!writeFile(first.dataDirectory() + QStringLiteral("/history.json"), fullHistory()))
            return state.SkipWithError("cannot write history.json");
        if (!first.start(installedProgram(home.path())) || !first.waitUntilUp(limitMs))
            return state.SkipWithError("sag-werk does not come up");
        // Settled: whatever it prepares after its start is done.
        std::this_thread::sleep_for(3s);
        state.counters["idle_rss_MiB"] = residentMiB(first.pid());
        maps.clear();
        QProcess second;
        second.setProcessEnvironment(first.environment());
        const auto started = Clock::now();
        second.start(installedProgram(home.path()), {});
        const auto mapped =
            maps.waitForMap(first.pid(), "sag-werk", MainWindowController::minimumSize.width(), limitMs);
        second.waitForFinished(limitMs);
        if (!mapped)
            return state.SkipWithError("the main window was not mapped");
        if (second.exitCode() != 0)
            return state.SkipWithError("the second start did not end with status 0");
        state.SetIterationTime(seconds(*mapped - started));
        first.quit(limitMs);
    }
}
BENCHMARK(SecondStart)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// The newest kept recording: what the program uploaded last.
QString lastRecording(const SagWerkRun& run) {
    const QFileInfoList kept =
        QDir(run.audioDirectory()).entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
    return kept.isEmpty() ? QString() : kept.first().filePath();
}

// A new round: right Alt pressed and the speech playing into the recording.
// When it was pressed; nothing (the benchmark skipped) when it did not start.
std::optional<Clock::time_point> startSpeaking(Desktop& d, benchmark::State& state) {
    if (!d.freshRound()) {
        state.SkipWithError("the previous round does not end");
        return std::nullopt;
    }
    const auto pressed = d.keyboard.press(XTestKeyboard::rightAlt);
    if (!d.mic.playOnceRecording(d.speech, 5000)) {
        d.keyboard.release(XTestKeyboard::rightAlt);
        state.SkipWithError("no recording started");
        return std::nullopt;
    }
    return pressed;
}

// One dictation of 5 s: from the key's release until the text is in the
// target; nothing (the benchmark skipped) when it fails.
std::optional<Clock::duration> releaseToText(Desktop& d, benchmark::State& state) {
    const auto pressed = startSpeaking(d, state);
    if (!pressed)
        return std::nullopt;
    std::this_thread::sleep_until(*pressed + 5s);
    const auto released = d.keyboard.release(XTestKeyboard::rightAlt);
    // The program asks for our clipboard before its paste: serve it without delay.
    const auto arrived = d.target->waitForText(typed, limitMs, 1);
    if (!arrived) {
        state.SkipWithError(("no text in the target: " + d.target->lastReported()).toUtf8().constData());
        return std::nullopt;
    }
    return *arrived - released;
}

void ReleaseToText(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.failure.isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
    for (auto _ : state) {
        const auto took = releaseToText(d, state);
        if (!took)
            return;
        state.SetIterationTime(seconds(*took));
    }
}
BENCHMARK(ReleaseToText)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bare machine and a user's desktop side by side, each round on a
// freshly started program (its first dictation is left out): the time is the
// user's desktop's, the counters hold both.
void ReleaseToTextOnADesktop(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.failure.isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
    for (auto _ : state) {
        double ms[2] = {0, 0};
        for (const bool realDesktop : {false, true}) {
            if (!(d.failure = d.restartOn(realDesktop)).isEmpty())
                return state.SkipWithError(d.failure.toUtf8().constData());
            if (!releaseToText(d, state))
                return;
            const auto took = releaseToText(d, state);
            if (!took)
                return;
            ms[realDesktop] = seconds(*took) * 1000;
        }
        state.SetIterationTime(ms[1] / 1000);
        state.counters["bare_ms"] = ms[0];
        state.counters["desktop_ms"] = ms[1];
        state.counters["extra_ms"] = ms[1] - ms[0];
    }
    if (!(d.failure = d.restartOn(false)).isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
}
BENCHMARK(ReleaseToTextOnADesktop)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What a user could do without the program: upload the recording with curl,
// copy the answer, press Ctrl+V.
void ByHand(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.failure.isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
    QString wav = lastRecording(*d.run);
    if (wav.isEmpty()) {
        // ReleaseToText did not run: five seconds of the same speech.
        wav = d.home.path() + QStringLiteral("/by-hand.wav");
        writeFile(wav, test::makeWav(d.speech, 5 * 16000));
    }
    const QStringList curl{QStringLiteral("-s"),
                           QStringLiteral("-F"),
                           QStringLiteral("file=@") + wav,
                           QStringLiteral("-F"),
                           QStringLiteral("response_format=text"),
                           QStringLiteral("-F"),
                           QStringLiteral("temperature=0.0"),
                           QStringLiteral("-F"),
                           QStringLiteral("language=de"),
                           QStringLiteral("http://127.0.0.1:%1/inference").arg(speechPort)};
    for (auto _ : state) {
        if (!d.freshRound())
            return state.SkipWithError("the previous round does not end");
        const auto start = Clock::now();
        QProcess upload;
        upload.start(QStringLiteral("curl"), curl);
        if (!upload.waitForFinished(limitMs) || upload.exitCode() != 0)
            return state.SkipWithError("curl failed");
        const QString text = QString::fromUtf8(upload.readAllStandardOutput()).trimmed();
        QApplication::clipboard()->setText(text);
        d.keyboard.paste();
        // Our clipboard is asked for right away: serve it without delay.
        const auto arrived = d.target->waitForText(text, limitMs, 1);
        if (!arrived)
            return state.SkipWithError("the paste did not arrive");
        state.SetIterationTime(seconds(*arrived - start));
    }
}
BENCHMARK(ByHand)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

void PressToFirstBlock(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.failure.isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
    const QDir folder(d.run->runtimeDirectory());
    for (auto _ : state) {
        if (!d.freshRound())
            return state.SkipWithError("the previous round does not end");
        // A silent microphone from the press on: the recording ends quietly.
        const auto pressed = d.keyboard.press(XTestKeyboard::rightAlt);
        d.mic.play(FakeMicrophone::silence(2));
        std::optional<Clock::time_point> written;
        while (!written && Clock::now() - pressed < 5s) {
            for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("diktat-*.wav")}, QDir::Files))
                if (file.size() > 44)
                    written = Clock::now();
            if (!written)
                std::this_thread::sleep_for(200us);
        }
        std::this_thread::sleep_until(pressed + 400ms);
        d.keyboard.release(XTestKeyboard::rightAlt);
        if (!written)
            return state.SkipWithError("nothing written within 5 s");
        state.SetIterationTime(seconds(*written - pressed));
    }
}
BENCHMARK(PressToFirstBlock)->Iterations(1)->Repetitions(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// How long each thread of a process has run on a CPU, in nanoseconds: the
// scheduler's count (utime and stime come only in 10 ms ticks).
std::map<QString, double> cpuTimes(qint64 pid) {
    std::map<QString, double> times;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        times[task] = readFile(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"))
                          .split(' ')
                          .first()
                          .toDouble();
    return times;
}

// How often each thread of a process was switched out (it slept, or was
// preempted): every wake-up ends in one.
std::map<QString, double> switches(qint64 pid) {
    std::map<QString, double> counts;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        double total = 0;
        for (const QByteArray& line :
             readFile(tasks + QLatin1Char('/') + task + QStringLiteral("/status")).split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
        counts[task] = total;
    }
    return counts;
}

// What the threads added to a per-thread count between two readings.
// Threads ending in between (idle pool threads expire) take their count with
// them; they did not run meanwhile, or they would not have expired.
double addedBetween(const std::map<QString, double>& before, const std::map<QString, double>& after) {
    double total = 0;
    for (const auto& [task, count] : after) {
        const auto earlier = before.find(task);
        total += count - (earlier == before.end() ? 0 : earlier->second);
    }
    return total;
}

// The CPU time used between two counts, in seconds.
double cpuSecondsBetween(const std::map<QString, double>& before, const std::map<QString, double>& after) {
    return addedBetween(before, after) / 1e9;
}

// A dictation of 12 s; the CPU time counted over 10 s of it, from a second
// after the press (the start's one-off work is left out).
void Recording(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.failure.isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
    const bool waveShown = state.range(0) != 0;
    if (!(d.failure = d.restartWithWave(waveShown)).isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
    const qint64 pid = d.run->pid();
    for (auto _ : state) {
        const auto pressed = startSpeaking(d, state);
        if (!pressed)
            return;
        std::this_thread::sleep_until(*pressed + 1s);
        const auto before = cpuTimes(pid);
        const auto start = Clock::now();
        std::this_thread::sleep_until(*pressed + 11s);
        const double used = cpuSecondsBetween(before, cpuTimes(pid));
        const double elapsed = seconds(Clock::now() - start);
        std::this_thread::sleep_until(*pressed + 12s);
        d.keyboard.release(XTestKeyboard::rightAlt);
        if (!d.target->waitForText(typed, limitMs, 1))
            return state.SkipWithError("no text in the target");
        state.SetIterationTime(elapsed);
        state.counters["cpu_percent"] = 100 * used / elapsed;
    }
    // The other benchmarks run with the Wave shown, as it starts by default.
    if (!waveShown && !(d.failure = d.restartWithWave(true)).isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
}
BENCHMARK(Recording)->ArgName("wave")->Arg(1)->Arg(0)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(
    benchmark::kSecond);

// The program's CPU time and wake-ups over 60 s in which nothing happens,
// after `settling` whose wake-ups are counted apart: after text was painted
// Qt's font cache shrinks itself every 10 s until it cannot (then it looks
// again every 5 minutes), and its pixmap cache tidies up once after 30 s.
void measureQuiet(Desktop& d, benchmark::State& state, std::chrono::seconds settling) {
    const qint64 pid = d.run->pid();
    const auto settlingFrom = switches(pid);
    std::this_thread::sleep_for(settling);
    const auto before = cpuTimes(pid);
    const auto switchedBefore = switches(pid);
    state.counters["settling_wakeups"] = addedBetween(settlingFrom, switchedBefore);
    const auto start = Clock::now();
    std::this_thread::sleep_for(60s);
    const double used = cpuSecondsBetween(before, cpuTimes(pid));
    const double woken = addedBetween(switchedBefore, switches(pid));
    const double elapsed = seconds(Clock::now() - start);
    state.SetIterationTime(elapsed);
    state.counters["cpu_ms"] = used * 1000;
    state.counters["cpu_percent"] = 100 * used / elapsed;
    state.counters["wakeups_per_s"] = woken / elapsed;
    state.counters["rss_MiB"] = residentMiB(pid);
}

void Idle(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.failure.isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
    if (!d.freshRound())
        return state.SkipWithError("the previous round does not end");
    for (auto _ : state)
        measureQuiet(d, state, 60s);
}
BENCHMARK(Idle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The main window open on the history page (a second start opens it), after
// it settled. Last: the window stays open.
void HistoryShown(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.failure.isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
    if (!d.freshRound())
        return state.SkipWithError("the previous round does not end");
    MapWatcher maps;
    QProcess second;
    second.setProcessEnvironment(d.run->environment());
    second.start(installedProgram(d.home.path()), {});
    if (!maps.waitForMap(d.run->pid(), "sag-werk", MainWindowController::minimumSize.width(), limitMs) ||
        !second.waitForFinished(limitMs))
        return state.SkipWithError("the main window does not open");
    for (auto _ : state)
        measureQuiet(d, state, 3s);
}
BENCHMARK(HistoryShown)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
