// The speech-model service against the system's own tools on the same files
// in the same run:
//   Sha256     the digest of a file as large as the largest model (sparse, so
//              the page cache serves it) next to `sha256sum`;
//              "ratio" = sha256sum's time over ours (>= 0.9 is the goal).
//   Download   a 500 MB file from a local stand-in of the model repository
//              next to `curl -o`; "ratio" = curl's time over ours until the
//              file has arrived (>= 0.8 is the goal), "with_check_s" adds the
//              digest and the move, "rss_growth_MiB" is the largest growth of
//              this process's resident memory meanwhile (<= 20 is the goal).

#include "engine/ModelManager.h"
#include "stores/Paths.h"
#include "support/HttpStandIn.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared so that posix_spawnp can hand the child this process's own environment.
extern char** environ;

using namespace sagwerk;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs the command and returns its wall time.
double timeCommand(std::vector<std::string> arguments) {
    // The pointers come from data() of the strings in arguments, which this function owns by
    // value, so they stay valid through the spawn; the trailing null ends the list as exec
    // requires.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null so a tool's printed result does not mix into
    // the benchmark report; its standard error is left alone.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the tool's process start is part of its time.
    const auto begin = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Taken after waitpid, so the time covers the whole run of the child.
    const double elapsed = seconds(Clock::now() - begin);
    posix_spawn_file_actions_destroy(&actions);
    // A signal or a nonzero exit throws, so a failed tool never yields a time to compare against.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed");
    return elapsed;
}

double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Resizing a newly opened empty file extends it without writing data, so the file is sparse; it
// lives under dir and goes away with it.
QString sparseFile(const QTemporaryDir& dir, const char* name, qint64 size) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        throw std::runtime_error("cannot make the test file");
    return path;
}

// The folders the program writes to, in a temporary tree of their own.
QTemporaryDir& home() {
    static QTemporaryDir dir;
    // The static lambda runs once, on the first call, so the variables are set before
    // application() and the model service are first used; Download calls home() first for that
    // reason.
    static const bool set = [] {
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        return true;
    }();
    (void)set;
    return dir;
}

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "ModelBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void Sha256(benchmark::State& state) {
    QTemporaryDir dir;
    // MB_per_s below divides this same size, written in millions of bytes, by our time.
    const QString path = sparseFile(dir, "ggml-large-v3-turbo.bin", 1624555275);
    // Warm the cache the same way for both.
    ModelManager::sha256(path);
    for (auto _ : state) {
        const auto begin = Clock::now();
        const auto digest = ModelManager::sha256(path);
        const double ours = seconds(Clock::now() - begin);
        // Keeps the digest from being optimized away, so the timed call really runs.
        benchmark::DoNotOptimize(digest);
        // sha256sum runs right after ours in the same iteration, reading the same cached file.
        const double tool = timeCommand({"sha256sum", path.toStdString()});
        state.SetIterationTime(ours);
        state.counters["sha256sum_s"] = tool;
        // Above 1 means ours is faster: a tool time of 2.0 s over ours of 1.6 s gives 1.25.
        state.counters["ratio"] = tool / ours;
        state.counters["MB_per_s"] = 1624.555275 / ours;
    }
}
BENCHMARK(Sha256)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void Download(benchmark::State& state) {
    home();
    application();
    constexpr qint64 size = 500 * 1000 * 1000;
    QTemporaryDir dir;
    const QString source = sparseFile(dir, "source.bin", size);
    // The catalogue entry carries the digest of the file actually served, so the check after the
    // download can succeed; a failed digest leaves an empty string.
    const auto digest = ModelManager::sha256(source);
    const WhisperModel model{QStringLiteral("ggml-bench.bin"), QStringLiteral("Bench"), QString(), size,
                             digest.value_or(QString())};
    WhisperModel::replaceCatalogue({model});

    test::HttpStandIn repository;
    repository.server.Get("/models/ggml-bench.bin", [&](const httplib::Request&,
                                                        httplib::Response& response) {
        // Each request opens its own descriptor, which the release callback closes; the buffer is
        // a shared_ptr so the provider's copies keep it alive.
        const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
        auto buffer = std::make_shared<std::vector<char>>(1 << 20);
        response.set_content_provider(
            static_cast<size_t>(size), "application/octet-stream",
            [fd, buffer](size_t offset, size_t length, httplib::DataSink& sink) {
                // Reads at most one MiB at the requested offset; a zero or failed read, or a
                // failed write to the sink, returns false and ends the transfer.
                const ssize_t n =
                    ::pread(fd, buffer->data(), std::min(length, buffer->size()), static_cast<off_t>(offset));
                return n > 0 && sink.write(buffer->data(), static_cast<size_t>(n));
            },
            [fd](bool) { ::close(fd); });
    });
    repository.start();
    const std::string url = repository.address().toStdString() + "/models/ggml-bench.bin";
    // Points the service's base URL at the local server, so download() fetches from it.
    UserDefaults::standard().set(ModelManager::baseURLSetting.key,
                                 repository.address().toStdString() + "/models/");

    ModelManager manager;
    for (auto _ : state) {
        // Removing the installed file makes every iteration download anew.
        QFile::remove(model.path());
        const double residentBefore = residentMiB();
        double residentPeak = residentBefore;
        // Fires every 10 ms from the event loop while loop.exec() runs, keeping the highest
        // resident size seen.
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { residentPeak = std::max(residentPeak, residentMiB()); });
        sampler.start(10);

        QEventLoop loop;
        std::optional<Clock::time_point> arrived;
        // The first moment the model's progress reaches 1.0 marks the bytes' arrival; the loop
        // ends only once the progress map is empty again.
        QObject::connect(&manager, &ModelManager::progressChanged, &loop, [&] {
            if (!arrived && manager.progress().value(model.id) == 1.0)
                arrived = Clock::now();
            if (manager.progress().isEmpty())
                loop.quit();
        });
        const auto begin = Clock::now();
        manager.download(model);
        loop.exec();
        const double total = seconds(Clock::now() - begin);
        sampler.stop();
        if (!manager.errors().isEmpty() || !model.isInstalled()) {
            state.SkipWithError("the download failed");
            break;
        }
        // If progress was never seen at 1.0, the arrival time falls back to now, close to the
        // total.
        const double ours = seconds(arrived.value_or(Clock::now()) - begin);

        const QString copy = dir.filePath(QStringLiteral("curl.bin"));
        // --noproxy "*" makes curl go straight to the local address, and -s keeps its progress
        // meter quiet.
        const double tool = timeCommand({"curl", "-s", "--noproxy", "*", "-o", copy.toStdString(), url});
        QFile::remove(copy);

        state.SetIterationTime(ours);
        state.counters["curl_s"] = tool;
        state.counters["ratio"] = tool / ours;
        state.counters["with_check_s"] = total;
        state.counters["rss_growth_MiB"] = residentPeak - residentBefore;
    }
    QFile::remove(model.path());
    // Leaves the catalogue empty and the model file gone after the last iteration.
    WhisperModel::replaceCatalogue({});
}
BENCHMARK(Download)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
