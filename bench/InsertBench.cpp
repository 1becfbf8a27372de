// The focus test and the paste on a real X11 desktop: from asking what has
// the focus until the text is in the target's line edit. The target is the
// test tree's focus target program, whose clipboard holds something of its
// own before every paste, so the snapshot reads another client as it does
// for a user. Runs in the headless desktop: bench/insert-bench.sh.

#include "engine/FocusInspector.h"
#include "engine/Inserter.h"
#include "platform/Platform.h"
#include "platform/linux/AtspiFocusProbe.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/XTestKeySender.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

namespace {

using namespace sagwerk;

constexpr int limitMs = 10000;

QApplication& application() {
    static int argc = 1;
    static char name[] = "InsertBench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Runs the event loop (our clipboard is served from it) until done() holds.
bool serveUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The focus target program and the real platform layer.
class Desk final {
public:
    bool start(QString& error) {
        const QString program = qEnvironmentVariable("SAGWERK_FOCUS_TARGET");
        if (program.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) {
            error = QStringLiteral("run through bench/insert-bench.sh");
            return false;
        }
        target_.setProgram(program);
        target_.start();
        if (!target_.waitForStarted(limitMs) || !ask("focus edit", "focused")) {
            error = QStringLiteral("the focus target did not come up");
            return false;
        }
        Platform p;
        p.scheduler = &scheduler_;
        p.clipboard = &clipboard_;
        p.focus = &focus_;
        p.keySender = &keys_;
        setPlatform(p);
        // It registers with the accessibility registry shortly after its start.
        if (!serveUntil([] { return FocusInspector::check() == FocusInspector::Result::text; })) {
            error = QStringLiteral("the focus test never found the line edit");
            return false;
        }
        return true;
    }
    ~Desk() {
        if (target_.state() != QProcess::NotRunning) {
            target_.kill();
            target_.waitForFinished(limitMs);
        }
    }

    bool ask(const QByteArray& command, const QByteArray& answer) {
        target_.write(command + '\n');
        bool answered = false;
        serveUntil([&] {
            readLines([&](const QByteArray& line) { answered = answered || line.startsWith(answer); });
            return answered || target_.state() == QProcess::NotRunning;
        });
        return answered;
    }

    // The target copies something of its own, and we have seen it, as we
    // have a user's copy by the time a dictation ends.
    bool copyInTarget() {
        const int changes = clipboard_.changeCount();
        return ask("copy-text " + QByteArray("vorher").toHex(), "copied") &&
               serveUntil([&] { return clipboard_.changeCount() != changes; });
    }

    bool waitForText(const QByteArray& utf8) {
        const QByteArray expected = "changed " + utf8.toHex();
        bool seen = false;
        return serveUntil([&] {
            readLines([&](const QByteArray& line) { seen = seen || line == expected; });
            return seen;
        });
    }

private:
    template <typename F> void readLines(F&& onLine) {
        while (target_.canReadLine())
            onLine(target_.readLine().trimmed());
    }

    QProcess target_;
    QtScheduler scheduler_;
    QtClipboard clipboard_;
    AtspiFocusProbe focus_;
    XTestKeySender keys_{&focus_};
};

// One desk for all runs: restores still pending from one run go to the same
// clipboard in the next.
Desk* desk(benchmark::State& state) {
    application();
    static QString error;
    static Desk* started = [] {
        static Desk desk;
        return desk.start(error) ? &desk : nullptr;
    }();
    if (!started)
        state.SkipWithError(error.toUtf8().constData());
    return started;
}

void BM_FocusTest(benchmark::State& state) {
    if (!desk(state))
        return;
    for (auto _ : state) {
        if (FocusInspector::check() != FocusInspector::Result::text) {
            state.SkipWithError("the focus test lost the line edit");
            break;
        }
    }
}
BENCHMARK(BM_FocusTest)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FocusTestAndPaste(benchmark::State& state) {
    Desk* target = desk(state);
    if (!target)
        return;
    int round = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("Diktat Nummer %1, mit Umlauten: äöü ß").arg(++round);
        if (!target->ask("clear", "cleared") || !target->copyInTarget()) {
            state.SkipWithError("the focus target stopped answering");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        if (FocusInspector::check() != FocusInspector::Result::notText)
            Inserter::paste(text, true);
        if (!target->waitForText(text.toUtf8())) {
            state.SkipWithError("the text did not arrive");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_FocusTestAndPaste)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
