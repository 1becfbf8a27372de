// Recording against a real PulseAudio with a fake microphone fed in real time:
// how long a start takes until the first block is in the file (no first word
// may be lost), and what 30 s of recording cost in CPU time and memory.
// It starts a headless PulseAudio of its own.

#include "engine/Recorder.h"
#include "platform/linux/PulseAudioBackend.h"
#include "stores/Scheduler.h"

#include "../Tests/support/PulseServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <numbers>
#include <string>
#include <sys/resource.h>
#include <thread>

using namespace sagwerk;
using Clock = std::chrono::steady_clock;

namespace {

// Completions and callbacks run right where they are posted: nothing here
// needs the main thread.
class InlineScheduler final : public Scheduler {
public:
    double now() const override {
        return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    }
    TimerHandle after(double, std::function<void()>) override { return {}; }
    TimerHandle every(double, std::function<void()>) override { return {}; }
    void post(std::function<void()> fn) override { fn(); }
    void background(std::function<void()> fn) override { fn(); }
};

// Keeps the benchmark away from the user's settings, log and runtime folder.
const QTemporaryDir& privateHome() {
    static const QTemporaryDir home = [] {
        QTemporaryDir dir(QStringLiteral("/tmp/sag-werk-bench-XXXXXX"));
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            qputenv(variable, QFile::encodeName(dir.path()));
        return dir;
    }();
    return home;
}

std::vector<std::int16_t> tone(double seconds) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(
            8000 * std::sin(2 * std::numbers::pi * 300 * static_cast<double>(i) / 16000));
    return samples;
}

// Throws away what waits in the FIFO, so the next recording gets fresh
// 20 ms fragments as from a real microphone rather than a ready backlog.
void drain(const QString& fifo) {
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

// A fake microphone as the server's default source; none, with the reason
// given to the benchmark, when the private server cannot offer one.
std::optional<test::PulseServer::PipeSource> defaultFakeMicrophone(test::PulseServer& server,
                                                                   benchmark::State& state) {
    if (!server.ready()) {
        state.SkipWithError(server.error().toUtf8().constData());
        return std::nullopt;
    }
    auto microphone = server.addPipeSource(QStringLiteral("bench_mic"), QStringLiteral("Benchmikrofon"));
    if (!microphone || !test::PulseServer::makeDefault(*microphone)) {
        state.SkipWithError("no fake microphone");
        return std::nullopt;
    }
    return microphone;
}

double residentMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void StartToFirstBlockWritten(benchmark::State& state) {
    privateHome();
    test::PulseServer server;
    const auto microphone = defaultFakeMicrophone(server, state);
    if (!microphone)
        return;
    test::FifoFeeder feeder(*microphone, tone(1), true);
    PulseAudioBackend backend;
    InlineScheduler scheduler;
    Recorder recorder(backend, scheduler);

    // The first start also connects to the server.
    recorder.start([](std::optional<EngineError>) {});
    recorder.stop();
    QFile::remove(recorder.url());

    std::vector<double> milliseconds;
    for (auto _ : state) {
        drain(microphone->fifo);
        std::atomic_bool failed = false;
        const auto begin = Clock::now();
        recorder.start([&](std::optional<EngineError> error) { failed = error.has_value(); });
        // The count goes up right before the block is written.
        while (recorder.buffers() == 0 && !failed && Clock::now() - begin < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        recorder.stop();
        QFile::remove(recorder.url());
        if (failed || recorder.buffers() == 0) {
            state.SkipWithError("no block arrived");
            return;
        }
        state.SetIterationTime(elapsed);
        milliseconds.push_back(elapsed * 1000);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["p90_ms"] = milliseconds[milliseconds.size() * 9 / 10];
    state.counters["max_ms"] = milliseconds.back();
}
BENCHMARK(StartToFirstBlockWritten)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void ThirtySecondsOfRecording(benchmark::State& state) {
    const QString folder = privateHome().path();
    test::PulseServer server;
    const auto microphone = defaultFakeMicrophone(server, state);
    if (!microphone)
        return;
    // Fed by pv in its own process, so only the recording counts towards our CPU time.
    const QString raw = folder + QStringLiteral("/tone.raw");
    {
        const auto samples = tone(31);
        QFile file(raw);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<qint64>(samples.size() * sizeof(std::int16_t)));
    }
    PulseAudioBackend backend;
    InlineScheduler scheduler;
    Recorder recorder(backend, scheduler);

    for (auto _ : state) {
        const double residentBefore = residentMegabytes("VmRSS:");
        std::atomic_bool failed = false;
        recorder.start([&](std::optional<EngineError> error) { failed = error.has_value(); });
        QProcess feeder;
        feeder.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("exec pv -q -L 32000 -B 640 '%1' > '%2'").arg(raw, microphone->fifo)});
        const double cpuBefore = cpuSeconds();
        const auto begin = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(30));
        const double cpu = cpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
        const double residentDuring = residentMegabytes("VmRSS:");
        recorder.stop();
        feeder.kill();
        feeder.waitForFinished(3000);
        if (failed) {
            state.SkipWithError("the recording did not start");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100 * cpu / wall;
        state.counters["rss_mb"] = residentDuring;
        state.counters["rss_growth_mb"] = residentDuring - residentBefore;
        state.counters["blocks"] = recorder.buffers();
        QFile::remove(recorder.url());
    }
}
BENCHMARK(ThirtySecondsOfRecording)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
