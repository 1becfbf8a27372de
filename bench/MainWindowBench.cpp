// The main window's first show, from the call to its first painted frame
// (goal ≤ 150 ms), and the resident memory the window adds (goal ≤ 25 MB).
// Run in the headless desktop: scripts/headless-desktop.sh run build/bench/MainWindowBench

#include "platform/Platform.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/PulseAudioBackend.h"
#include "platform/linux/QtScheduler.h"
#include "stores/HistoryStore.h"
#include "windows/MainView.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sagwerk;

// The application and the platform it lends the windows, ended in main before
// the exit handlers run. As a function-local static the QApplication would be
// destroyed among them, after Qt's caches made later (the icon cache the
// window fills), and its clean-up would then use those caches when they are
// gone: a crash after the last run.
struct Program {
    QApplication app;
    QtScheduler scheduler;
    PulseAudioBackend audio;
    DesktopPermissions permissions;

    Program(int& argc, char** argv)
        : app(argc, argv) {
        Platform p;
        p.scheduler = &scheduler;
        p.audio = &audio;
        p.permissions = &permissions;
        setPlatform(p);
    }
    ~Program() {
        // The kept main window first: it uses the platform and the application.
        delete MainWindowController::shared().window();
        setPlatform(Platform{});
    }
};

std::unique_ptr<Program>& program() {
    static std::unique_ptr<Program> instance;
    return instance;
}

QApplication& application() {
    static int argc = 1;
    static char name[] = "MainWindowBench";
    static char* argv[] = {name, nullptr};
    if (program())
        return program()->app;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir home;
    // A full history in a home of its own.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    program() = std::make_unique<Program>(argc, argv);
    for (int i = 0; i < 20; ++i)
        HistoryStore::shared().add(
            QStringLiteral("Diktat Nummer %1 mit ein paar Wörtern mehr, damit die Zeile "
                           "umbricht und der Text wie ein echtes Diktat aussieht.")
                .arg(i),
            std::nullopt, std::nullopt, std::nullopt);
    return program()->app;
}

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Painted once: the view saw its first paint event and the loop ran dry.
class FirstPaint final : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double showAndPaint(const std::function<QWidget*()>& show, FirstPaint& paint) {
    QElapsedTimer timer;
    timer.start();
    QWidget* window = show();
    window->installEventFilter(&paint);
    if (auto* view = window->findChild<MainView*>())
        view->installEventFilter(&paint);
    while (!paint.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The program's own first show, once per process (the window is kept).
void BM_MainWindowFirstShow(benchmark::State& state) {
    application();
    QApplication::processEvents();
    const long before = residentKiB();
    for (auto _ : state) {
        FirstPaint paint;
        const double ms = showAndPaint(
            [] {
                MainWindowController::shared().show();
                return MainWindowController::shared().window();
            },
            paint);
        state.SetIterationTime(ms / 1000);
        state.counters["first_show_ms"] = ms;
    }
    state.counters["rss_added_MB"] = static_cast<double>(residentKiB() - before) / 1024;
}
BENCHMARK(BM_MainWindowFirstShow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A fresh window each time, as a warm process builds it.
void BM_MainViewBuildAndPaint(benchmark::State& state) {
    application();
    for (auto _ : state) {
        FirstPaint paint;
        std::unique_ptr<QWidget> window;
        const double ms = showAndPaint(
            [&] {
                window = std::make_unique<MainView>();
                window->resize(980, 660);
                window->show();
                return window.get();
            },
            paint);
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_MainViewBuildAndPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    program().reset();
    return 0;
}
