// From a key press in the X server to the controller's startRecording: right
// Alt typed through XTest, read by the real XInput2 listener, decided by the
// real controller with the real held-key query. Needs an X display
// (bench/keys-bench.sh runs it in the headless desktop).

#include "engine/AudioRecorder.h"
#include "engine/Controller.h"
#include "fakes/FakeHistory.h"
#include "fakes/FakeHotkeyGrabber.h"
#include "fakes/FakePanels.h"
#include "fakes/FakeSpeechEngine.h"
#include "platform/Platform.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/XInputKeyListener.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace sagwerk;

constexpr unsigned xAltR = 108;

// Notes when the controller asks it to start; records nothing.
class StampingRecorder final : public AudioRecorder {
public:
    explicit StampingRecorder(const Scheduler& clock)
        : clock_(clock) {}

    void start(std::function<void(std::optional<EngineError>)>) override {
        startedAt = clock_.now();
        ++starts;
    }
    void stop() override {}
    void discard() override {}
    float level() const override { return 0; }
    float peak() const override { return 0; }
    int buffers() const override { return 0; }
    QString url() const override { return {}; }
    std::optional<EngineError> failure() const override { return std::nullopt; }
    void overrideMicrophone(std::optional<QString>) override {}
    void setOnInterrupted(std::function<void(const QString&)>) override {}
    void setOnDevice(std::function<void(const QString&)>) override {}

    double startedAt = 0;
    int starts = 0;

private:
    const Scheduler& clock_;
};

// The program's key path, set up once for the whole run.
struct KeyPath {
    KeyPath() {
        Platform p;
        p.scheduler = &scheduler;
        p.keys = &listener;
        p.input = &input;
        p.hotkeys = &hotkeys;
        setPlatform(p);

        auto stamping = std::make_unique<StampingRecorder>(scheduler);
        recorder = stamping.get();
        Controller::Parts parts;
        parts.statusItem = std::make_unique<test::FakeStatusItem>();
        parts.recorder = std::move(stamping);
        parts.engine = std::make_unique<test::FakeSpeechEngine>();
        parts.dongle = std::make_unique<test::FakeWave>();
        parts.bubble = std::make_unique<test::FakeBubble>();
        parts.scheduler = &scheduler;
        parts.history = &history;
        parts.stats = &stats;
        controller = std::make_unique<Controller>(std::move(parts));
        controller->startKeyTapWithRetry();
    }
    ~KeyPath() {
        if (typist)
            XCloseDisplay(typist);
    }

    int argc = 1;
    char name[16] = "key-press-bench";
    char* argv[1] = {name};
    QCoreApplication app{argc, argv};
    QtScheduler scheduler;
    // Typed through XTest, so the injected keys must come through.
    XInputKeyListener listener;
    X11InputState input;
    test::FakeHotkeyGrabber hotkeys;
    test::FakeHistory history;
    test::FakeStats stats;
    StampingRecorder* recorder = nullptr;
    std::unique_ptr<Controller> controller;
    Display* typist = XOpenDisplay(nullptr);
};

void BM_KeyPressToStartRecording(benchmark::State& state) {
    static KeyPath path;
    if (!path.typist || !path.controller->keyTapInstalled()) {
        state.SkipWithError("no X display with XInput 2.2");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        const int before = path.recorder->starts;
        const double pressed = path.scheduler.now();
        XTestFakeKeyEvent(path.typist, xAltR, True, CurrentTime);
        XFlush(path.typist);
        while (path.recorder->starts == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double latency = path.recorder->startedAt - pressed;
        state.SetIterationTime(latency);
        latencies.push_back(latency);

        // Escape, then the release, which finds the controller idle; without
        // the cancel two quick taps would latch hands-free dictation.
        path.controller->cancel();
        XTestFakeKeyEvent(path.typist, xAltR, False, CurrentTime);
        XSync(path.typist, False);
        QCoreApplication::processEvents();
    }
    std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
}

BENCHMARK(BM_KeyPressToStartRecording)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace
