// The whole program in the headless desktop, timed from outside as the user
// feels it (bench/e2e-bench.sh runs it):
//  - ReleaseToText: right Alt released after 5 s of speech until the text is
//    in the target's line edit, with an instant stand-in speech server;
//  - ByHand: the same upload done with curl, then Ctrl+V through XTest: the
//    floor the program is compared with;
//  - PressToFirstBlock: right Alt pressed until the first captured block is
//    in the recording file;
//  - Idle: the program's CPU time over 60 s of doing nothing, and its resident
//    memory (the speech server is a process of its own and not counted).

#include "engine/Models.h"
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

#include <algorithm>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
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

// One program, one target window and one home for the whole run.
struct Desktop {
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/sag-werk-bench-XXXXXX")};
    std::unique_ptr<SagWerkRun> run;
    std::unique_ptr<TargetWindow> target;
    XTestKeyboard keyboard;
    FakeMicrophone mic;
    std::vector<std::int16_t> speech;
    QString failure;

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

        // The program beside the stand-in, which answers at once.
        const QString folder = home.path() + QStringLiteral("/opt/sag-werk");
        QDir().mkpath(folder);
        if (!linkOrCopy(QStringLiteral(SAGWERK_BINARY), folder + QStringLiteral("/sag-werk")) ||
            !linkOrCopy(QStringLiteral(SAGWERK_FAKE_WHISPER_SERVER),
                        folder + QStringLiteral("/whisper-server")))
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
        const QString behaviour = home.path() + QStringLiteral("/behaviour.bin");
        QFile file(behaviour);
        if (!file.open(QIODevice::WriteOnly) || file.write("200 0\n" + answer.toUtf8()) < 0 ||
            !file.resize(model.bytes))
            return QStringLiteral("cannot write the stand-in's model");
        file.close();
        if (!run->prepareForDictation(behaviour, model.id))
            return QStringLiteral("cannot prepare the home");
        return {};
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
        if (!run->start(home.path() + QStringLiteral("/opt/sag-werk/sag-werk")) || !run->waitUntilUp(limitMs))
            return QStringLiteral("sag-werk does not come up: ") + run->output();
        if (!eventually([] { return listening(speechPort); }, limitMs))
            return QStringLiteral("the stand-in never listens");
        return {};
    }

    static bool linkOrCopy(const QString& from, const QString& to) {
        return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ||
               QFile::copy(from, to);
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

Desktop& desktop() {
    static int argc = 1;
    static char name[] = "DictationBench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    static Desktop shared;
    return shared;
}

// The newest kept recording: what the program uploaded last.
QString lastRecording(const SagWerkRun& run) {
    const QFileInfoList kept =
        QDir(run.audioDirectory()).entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
    return kept.isEmpty() ? QString() : kept.first().filePath();
}

void ReleaseToText(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.failure.isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
    for (auto _ : state) {
        if (!d.freshRound())
            return state.SkipWithError("the previous round does not end");
        const auto pressed = d.keyboard.press(XTestKeyboard::rightAlt);
        if (!d.mic.playOnceRecording(d.speech, 5000)) {
            d.keyboard.release(XTestKeyboard::rightAlt);
            return state.SkipWithError("no recording started");
        }
        std::this_thread::sleep_until(pressed + 5s);
        const auto released = d.keyboard.release(XTestKeyboard::rightAlt);
        // The program asks for our clipboard before its paste: serve it without delay.
        const auto arrived = d.target->waitForText(typed, limitMs, 1);
        if (!arrived)
            return state.SkipWithError(
                ("no text in the target: " + d.target->lastReported()).toUtf8().constData());
        state.SetIterationTime(seconds(*arrived - released));
    }
}
BENCHMARK(ReleaseToText)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The CPU time used between two counts, in seconds. Threads ending in
// between (idle pool threads expire) take their count with them; they did
// not run meanwhile, or they would not have expired.
double cpuSecondsBetween(const std::map<QString, double>& before, const std::map<QString, double>& after) {
    double total = 0;
    for (const auto& [task, time] : after) {
        const auto earlier = before.find(task);
        total += time - (earlier == before.end() ? 0 : earlier->second);
    }
    return total / 1e9;
}

double residentMiB(qint64 pid) {
    for (const QByteArray& line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

void Idle(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.failure.isEmpty())
        return state.SkipWithError(d.failure.toUtf8().constData());
    if (!d.freshRound())
        return state.SkipWithError("the previous round does not end");
    const qint64 pid = d.run->pid();
    for (auto _ : state) {
        const auto before = cpuTimes(pid);
        const auto start = Clock::now();
        std::this_thread::sleep_for(60s);
        const double used = cpuSecondsBetween(before, cpuTimes(pid));
        const double elapsed = seconds(Clock::now() - start);
        state.SetIterationTime(elapsed);
        state.counters["cpu_ms"] = used * 1000;
        state.counters["cpu_percent"] = 100 * used / elapsed;
        state.counters["rss_MiB"] = residentMiB(pid);
    }
}
BENCHMARK(Idle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
