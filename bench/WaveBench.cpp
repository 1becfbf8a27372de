// The Wave's cost: one frame painted at device pixel ratio 2 (goal ≤ 0.5 ms),
// the CPU the panel takes while it animates at 30 frames a second (the Wave's
// share of the ≤ 2 % goal while recording), and the wake-ups it causes while
// idle (goal: none).

#include "platform/FloatingPanels.h"
#include "platform/linux/X11FloatingPanels.h"
#include "windows/panels/DonglePanel.h"
#include "windows/panels/DongleView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

using namespace sagwerk;

QApplication& application() {
    static int argc = 1;
    static char name[] = "WaveBench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: tearing Qt down in static destruction crashes.
    static auto* app = new QApplication(argc, argv);
    // As in the program: on X the animation's frames go straight to the window.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        static auto* panels = new X11FloatingPanels;
        setFloatingPanels(panels);
    }
    return *app;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_WaveFrameAtRatio2(benchmark::State& state) {
    application();
    DongleView::Frame frame;
    frame.state = DictationState::recording;
    for (std::size_t i = 0; i < frame.history.size(); ++i)
        frame.history[i] = 0.1 + 0.06 * static_cast<double>(i);
    QImage image(284, 64, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        DongleView::draw(painter, QRectF(0, 0, 142, 32), frame);
        painter.end();
        frame.phase += 0.25;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_WaveFrameAtRatio2)->Unit(benchmark::kMicrosecond);

// Counts the timer events of the whole program and the Wave's paints.
class EventCounter final : public QObject {
public:
    explicit EventCounter(const QObject* view)
        : view_(view) {}

    int timers = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        timers += event->type() == QEvent::Timer;
        paints += watched == view_ && event->type() == QEvent::Paint;
        return false;
    }

private:
    const QObject* view_;
};

// Runs the event loop for `ms` without waking it up in between.
void serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The Wave on screen in `dictation`, settled; false (and the benchmark
// skipped) when it never shows.
bool showWave(benchmark::State& state, DonglePanel& wave, DictationState dictation) {
    wave.setLevelProvider([] { return 0.2f; });
    wave.orderFront();
    if (!QTest::qWaitForWindowExposed(&wave)) {
        state.SkipWithError("the Wave is never shown");
        return false;
    }
    wave.apply(dictation);
    serve(200);
    return true;
}

void runShownWave(benchmark::State& state, DictationState dictation) {
    application();
    DonglePanel wave;
    if (!showWave(state, wave, dictation))
        return;
    EventCounter counter(wave.view());
    QApplication::instance()->installEventFilter(&counter);
    const qreal phase = wave.view()->frame().phase;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        serve(2000);
        cpu += cpuSeconds() - cpuStart;
        wall += static_cast<double>(clock.nsecsElapsed()) / 1e9;
    }
    QApplication::instance()->removeEventFilter(&counter);
    state.counters["cpu_percent"] = wall > 0 ? 100 * cpu / wall : 0;
    state.counters["timer_events_per_s"] = wall > 0 ? counter.timers / wall : 0;
    state.counters["paints_per_s"] = wall > 0 ? counter.paints / wall : 0;
    // Frames shown, painted or put on the window directly.
    state.counters["frames_per_s"] = wall > 0 ? (wave.view()->frame().phase - phase) / 0.25 / wall : 0;
}

void BM_WaveRecording(benchmark::State& state) {
    runShownWave(state, DictationState::recording);
}
BENCHMARK(BM_WaveRecording)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of the shown Wave through the whole path a timer tick takes:
// the tick, the frame drawn and its hand-over to the X server. Frames back to
// back, so the CPU per frame is measured over thousands of them instead of a
// few seconds at 30 a second.
void BM_WaveShownFrame(benchmark::State& state) {
    application();
    DonglePanel wave;
    if (!showWave(state, wave, DictationState::recording))
        return;
    const double cpuStart = cpuSeconds();
    std::int64_t frames = 0;
    for (auto _ : state) {
        wave.view()->tick();
        QCoreApplication::processEvents();
        ++frames;
    }
    state.counters["cpu_us_per_frame"] = 1e6 * (cpuSeconds() - cpuStart) / static_cast<double>(frames);
}
BENCHMARK(BM_WaveShownFrame)->Unit(benchmark::kMicrosecond);

void BM_WaveIdle(benchmark::State& state) {
    runShownWave(state, DictationState::idle);
}
BENCHMARK(BM_WaveIdle)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
