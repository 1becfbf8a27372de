#pragma once

// A sound server with fake microphones for the tests and benchmarks of audio
// capture: PulseAudio's pipe sources, fed in real time through FIFOs.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sagwerk::test {

// A headless PulseAudio of its own in a temporary runtime folder, even when
// the headless desktop runs one: tests of capture must know every source
// there is and change the default at will. PULSE_SERVER points at it while
// this object lives; the destructor stops it.
class PulseServer final {
public:
    struct PipeSource {
        QString name; // the source name: the input's unique ID
        QString description;
        QString fifo;
        int module = -1;
        int rate = 16000;
        int channels = 1;
    };

    PulseServer()
        : folder_(QStringLiteral("/tmp/sag-werk-pulse-XXXXXX")) {
        if (!folder_.isValid()) {
            error_ = QStringLiteral("no temporary folder");
            return;
        }
        const QString socket = folder_.path() + QStringLiteral("/native");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.path());
        environment.insert(QStringLiteral("HOME"), folder_.path());
        // No session bus at all: on one that already has a PulseAudio (the
        // other server of a test) the daemon gives up. Without an address,
        // libdbus would look for one itself: through the X display when
        // dbus-x11 is installed, which finds (or starts) the desktop's bus.
        // An address where no bus listens leaves the daemon without one.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + folder_.path() + QStringLiteral("/no-bus"));
        environment.remove(QStringLiteral("DISPLAY"));
        daemon_ = std::make_unique<QProcess>();
        daemon_->setProcessEnvironment(environment);
        daemon_->setStandardOutputFile(QProcess::nullDevice());
        daemon_->setStandardErrorFile(folder_.path() + QStringLiteral("/pulseaudio.log"));
        // A test that crashes must not leave the daemon behind for ever.
        daemon_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon_->start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
             // Its monitor is what a server offers when no microphone is left.
             QStringLiteral("--load=module-null-sink sink_name=nullsink")});
        if (!daemon_->waitForStarted(5000)) {
            error_ = QStringLiteral("pulseaudio does not start: ") + daemon_->errorString();
            return;
        }
        previous_ = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toUtf8());
        ownsVariable_ = true;
        ready_ = waitUntilAnswering();
        if (!ready_)
            error_ = QStringLiteral("pulseaudio does not answer; see ") + folder_.path() +
                     QStringLiteral("/pulseaudio.log");
    }

    ~PulseServer() {
        for (const PipeSource& source : std::vector<PipeSource>(sources_))
            remove(source);
        if (daemon_ && daemon_->state() != QProcess::NotRunning) {
            daemon_->terminate();
            if (!daemon_->waitForFinished(3000)) {
                daemon_->kill();
                daemon_->waitForFinished(3000);
            }
        }
        if (ownsVariable_ && previous_.isEmpty())
            qunsetenv("PULSE_SERVER");
        else if (ownsVariable_)
            qputenv("PULSE_SERVER", previous_);
    }

    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ready() const { return ready_; }
    // The daemon's process: a test may stop and continue it.
    qint64 pid() const { return daemon_ ? daemon_->processId() : 0; }

    // The daemon dies at once, its sources still loaded.
    void crash() {
        sources_.clear();
        daemon_->kill();
        daemon_->waitForFinished(3000);
    }
    QString error() const { return error_; }

    // pactl against this server: its standard output, or none when it fails.
    static std::optional<QString> pactl(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // A fake microphone: a pipe source taking s16le samples through a FIFO.
    std::optional<PipeSource> addPipeSource(const QString& name, const QString& description, int rate = 16000,
                                            int channels = 1) {
        PipeSource source{name, description, folder_.path() + QLatin1Char('/') + name, -1, rate, channels};
        const auto module =
            pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                   QStringLiteral("source_name=") + name, QStringLiteral("file=") + source.fifo,
                   QStringLiteral("format=s16le"), QStringLiteral("rate=%1").arg(rate),
                   QStringLiteral("channels=%1").arg(channels),
                   QStringLiteral("source_properties=\"device.description='%1'\"").arg(description)});
        bool number = false;
        source.module = module ? module->toInt(&number) : -1;
        if (!number)
            return std::nullopt;
        sources_.push_back(source);
        return source;
    }

    // Unplugs a fake microphone.
    bool remove(const PipeSource& source) {
        std::erase_if(sources_, [&](const PipeSource& s) { return s.module == source.module; });
        return pactl({QStringLiteral("unload-module"), QString::number(source.module)}).has_value();
    }

    static bool makeDefault(const PipeSource& source) {
        return pactl({QStringLiteral("set-default-source"), source.name}).has_value();
    }

private:
    bool waitUntilAnswering() const {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && daemon_->state() == QProcess::Running) {
            if (pactl({QStringLiteral("info")}))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QTemporaryDir folder_;
    std::unique_ptr<QProcess> daemon_;
    bool ownsVariable_ = false;
    QByteArray previous_;
    bool ready_ = false;
    QString error_;
    std::vector<PipeSource> sources_;
};

// Feeds interleaved s16le samples into a pipe source's FIFO at the pace of a
// real microphone, 20 ms at a time, from its own thread. A pipe source reads
// only while someone records, so the feed waits whenever the FIFO is full.
class FifoFeeder final {
public:
    FifoFeeder(const PulseServer::PipeSource& source, std::vector<std::int16_t> samples, bool loop)
        : samples_(std::move(samples))
        , channels_(source.channels)
        , chunkFrames_(static_cast<std::size_t>(source.rate / 50))
        , loop_(loop) {
        fd_ = ::open(QFile::encodeName(source.fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0)
            thread_ = std::thread([this] { run(); });
    }

    ~FifoFeeder() {
        stop();
        if (fd_ >= 0)
            ::close(fd_);
    }

    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Every sample handed to the FIFO (never true for a loop).
    bool finished() const { return finished_; }
    std::size_t framesWritten() const { return written_; }

private:
    void run() {
        // An unplugged source closes the FIFO: a write then fails instead of
        // ending the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        const auto period = std::chrono::milliseconds(20);
        auto due = std::chrono::steady_clock::now();
        const std::size_t frames = samples_.size() / static_cast<std::size_t>(channels_);
        std::size_t position = 0;
        while (!stopping_) {
            if (position >= frames) {
                if (!loop_ || frames == 0) {
                    finished_ = true;
                    return;
                }
                position = 0;
            }
            const std::size_t count = std::min(chunkFrames_, frames - position);
            if (!writeAll(samples_.data() + position * static_cast<std::size_t>(channels_),
                          count * static_cast<std::size_t>(channels_) * sizeof(std::int16_t)))
                return;
            position += count;
            written_ += count;
            due += period;
            // Behind after a full FIFO: carry on from now rather than catch up in a burst.
            const auto now = std::chrono::steady_clock::now();
            if (due < now - period)
                due = now;
            std::this_thread::sleep_until(due);
        }
    }

    bool writeAll(const std::int16_t* data, std::size_t bytes) {
        const auto* cursor = reinterpret_cast<const char*>(data);
        while (bytes > 0 && !stopping_) {
            const ssize_t done = ::write(fd_, cursor, bytes);
            if (done > 0) {
                cursor += done;
                bytes -= static_cast<std::size_t>(done);
            } else if (done < 0 && errno == EAGAIN) {
                pollfd wait{fd_, POLLOUT, 0};
                ::poll(&wait, 1, 10);
            } else if (!(done < 0 && errno == EINTR)) {
                return false; // the source was unplugged
            }
        }
        return bytes == 0;
    }

    std::vector<std::int16_t> samples_;
    int channels_;
    std::size_t chunkFrames_;
    bool loop_;
    int fd_ = -1;
    std::atomic_bool stopping_{false};
    std::atomic_bool finished_{false};
    std::atomic<std::size_t> written_{0};
    std::thread thread_;
};

} // namespace sagwerk::test
