/*
 * Checks the Recorder end to end: capture blocks go in through a scripted sound server and come
 * out as a 16 kHz mono 16-bit WAV in the temporary folder, with meters, diagnostic log lines,
 * device fallback and write failures checked along the way. MainQueue runs the recorder's
 * background work inline and holds its posted calls until the test thread drains them, so
 * completions and announcements arrive only inside runUntil. FakeBackend keeps the started
 * stream's callbacks in active_ under its mutex; deliver, lose and fail report through them and do
 * nothing once no stream is active. NormalizeTest feeds Recorder::normalize prepared files and
 * collects the system log through a sink, and the last test runs Recorder::removeLeftovers on a
 * private folder.
 */
#include "engine/Recorder.h"
#include "engine/AudioDevices.h"
#include "stores/DiagLog.h"
#include "stores/Paths.h"
#include "stores/Scheduler.h"
#include "stores/SystemLog.h"
#include "stores/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/WavFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>
#include <pwd.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace sagwerk;
using namespace sagwerk::test;
using namespace std::chrono_literals;

namespace {

// The main queue of these tests: calls posted from the recorder's threads run
// when the test thread drains it.
class MainQueue final : public Scheduler {
public:
    // Seconds on the steady clock as a double; only differences between calls mean anything.
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // Timers are never armed: the callback is dropped and an empty handle returned, so nothing
    // here ever fires on a delay or a period.
    TimerHandle after(double, std::function<void()>) override { return {}; }
    TimerHandle every(double, std::function<void()>) override { return {}; }
    // Runs the work at once on the calling thread, so anything the recorder hands to the
    // background has finished by the time this returns.
    void background(std::function<void()> fn) override { fn(); }
    // Queues the call for the test thread and wakes a runUntil that is waiting, so a post from a
    // capture or recorder thread is picked up without the 5 ms wait.
    void post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
        wake_.notify_all();
    }

    // Runs what has been posted so far.
    void drain() {
        // A condition that holds at once: every queued call runs, including calls those calls post
        // themselves, and then it returns.
        runUntil([] { return true; });
    }

    // Runs posted calls until `done` holds; false after two seconds without it.
    bool runUntil(const std::function<bool()>& done) {
        // One deadline for the whole wait, not for each round, so a steady stream of posts cannot
        // keep it going past two seconds.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        for (;;) {
            std::unique_lock lock(mutex_);
            // The lock is released while a call runs, so that call may post again without
            // deadlocking; what it posts is taken by this same loop before done() is asked.
            while (!posted_.empty()) {
                auto fn = std::move(posted_.front());
                posted_.pop_front();
                lock.unlock();
                fn();
                lock.lock();
            }
            // done() is called with the queue's mutex held, so it must not post.
            if (done())
                return true;
            // Checked only after the queue is empty and done() has failed, so calls already posted
            // still run before a timeout is reported.
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // Some conditions change without a post: look again now and then.
            wake_.wait_for(lock, 5ms);
        }
    }

private:
    // Guards posted_; wake_ waits on it.
    std::mutex mutex_;
    std::condition_variable wake_;
    // Calls in the order they were posted; each runs once, on the thread inside runUntil.
    std::deque<std::function<void()>> posted_;
};

// A sound server whose capture the test drives: deliver() plays the capture
// thread. Blocks are delivered under the lock the stream's destructor takes,
// so, as with the real server, none arrives after a stream is gone, and only
// once the stream was started.
class FakeBackend final : public AudioBackend {
public:
    // A copy under the lock, so the recorder's threads may ask while the test changes the devices.
    std::vector<AudioInput> inputs() const override {
        std::lock_guard lock(mutex_);
        return devices_;
    }
    // The input whose uid equals the stored default; none when that uid is not in the list, as
    // after setDevices({}, {}).
    std::optional<AudioInput> defaultInput() const override {
        std::lock_guard lock(mutex_);
        for (const AudioInput& device : devices_)
            if (device.uid == defaultUid_)
                return device;
        return std::nullopt;
    }
    // Every asked uid is recorded, refused ones included, so opened() counts attempts. A refused
    // uid gives no stream and "refused" as the reason, when the caller wants one.
    std::unique_ptr<AudioStream> open(const QString& uid, Callbacks callbacks, QString* error) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(uid);
        if (refused_.contains(uid)) {
            if (error)
                *error = QStringLiteral("refused");
            return nullptr;
        }
        // Kept by copy before the move below, so lastCallbacks() still reaches this stream's
        // callbacks after the stream is gone.
        last_ = callbacks;
        // The stream keeps a reference to this backend, which must outlive every stream it opened.
        return std::make_unique<Stream>(*this, uid, std::move(callbacks));
    }

    // Called on the recorder's thread when a capture starts, once blocks may
    // be delivered.
    void setOnStart(std::function<void()> hook) {
        // The hook is read by start() under the same lock but run outside it.
        std::lock_guard lock(mutex_);
        onStart_ = std::move(hook);
    }
    // Called when a stop asks the capture for what it still holds: the
    // server's last blocks come now.
    void setOnFinish(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        onFinish_ = std::move(hook);
    }

    // Replaces the list and the default together; a stream already open keeps running.
    void setDevices(std::vector<AudioInput> devices, QString defaultUid) {
        std::lock_guard lock(mutex_);
        devices_ = std::move(devices);
        defaultUid_ = std::move(defaultUid);
    }
    // Refusals are never lifted, so within one backend they carry over to every later open of that
    // uid.
    void refuse(const QString& uid) {
        std::lock_guard lock(mutex_);
        refused_.append(uid);
    }
    // Opens the input but cannot start it.
    void refuseStart(const QString& uid) {
        std::lock_guard lock(mutex_);
        startRefused_.append(uid);
    }
    // A copy, in the order the opens happened.
    std::vector<QString> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // True from a successful start() until that stream is destroyed.
    bool capturing() const {
        std::lock_guard lock(mutex_);
        return active_.has_value();
    }

    // Does nothing until a stream has started. The block goes to onBlock on the caller's thread
    // with the mutex held, so a stream destructor waits until the handover is done.
    void deliver(const std::vector<float>& samples, int channels = 1, double rate = 16000) {
        std::lock_guard lock(mutex_);
        if (!active_)
            return;
        active_->onBlock(AudioBlock::over(samples.data(), samples.size(), channels, rate));
    }
    // Reports the loss through the active stream's callbacks, under the same lock as deliver.
    void lose() {
        std::lock_guard lock(mutex_);
        if (active_)
            active_->onLost();
    }
    // The callbacks of the stream opened last, which live on in a report
    // already under way when the stream is destroyed.
    Callbacks lastCallbacks() const {
        // Empty callbacks when nothing was ever opened.
        std::lock_guard lock(mutex_);
        return last_.value_or(Callbacks{});
    }
    // A runtime error with the server's reason, as opposed to the plain loss from lose().
    void fail(const QString& reason) {
        std::lock_guard lock(mutex_);
        if (active_)
            active_->onFailed(reason);
    }

private:
    // One opened input; it becomes the backend's active capture only once start() succeeds.
    struct Stream final : AudioStream {
        Stream(FakeBackend& owner, QString uid, Callbacks callbacks)
            : owner_(owner)
            , uid_(std::move(uid))
            , callbacks_(std::move(callbacks)) {}
        // Only a stream that started clears active_, so destroying one whose start was refused
        // leaves any other capture alone; the lock makes it wait out a delivery in progress.
        ~Stream() override {
            std::lock_guard lock(owner_.mutex_);
            if (started_)
                owner_.active_.reset();
        }
        // A refused start leaves the stream inactive. Otherwise the callbacks become active and
        // the hook is copied under the lock and run after it is released, so a hook that calls
        // deliver() does not deadlock on the same mutex.
        bool start(QString* error) override {
            std::function<void()> hook;
            {
                std::lock_guard lock(owner_.mutex_);
                if (owner_.startRefused_.contains(uid_)) {
                    *error = QStringLiteral("not started");
                    return false;
                }
                owner_.active_ = callbacks_;
                started_ = true;
                hook = owner_.onStart_;
            }
            if (hook)
                hook();
            return true;
        }
        // As in start(), the hook is copied under the lock and run outside it, so it may deliver
        // the last blocks itself.
        void finish() override {
            std::function<void()> hook;
            {
                std::lock_guard lock(owner_.mutex_);
                hook = owner_.onFinish_;
            }
            if (hook)
                hook();
        }
        FakeBackend& owner_;
        QString uid_;
        Callbacks callbacks_;
        // Read by the destructor and written by start(), both under the owner's mutex.
        bool started_ = false;
    };

    mutable std::mutex mutex_;
    std::vector<AudioInput> devices_;
    QString defaultUid_;
    QStringList refused_;
    QStringList startRefused_;
    std::vector<QString> opened_;
    // The callbacks of the one stream currently capturing; cleared when that stream is destroyed.
    std::optional<Callbacks> active_;
    // Outlives the stream, unlike active_.
    std::optional<Callbacks> last_;
    std::function<void()> onStart_;
    std::function<void()> onFinish_;
};

// A 16 kHz mono 16-bit PCM file; with one channel, the number of samples is the number of frames.
void writeWav(const QString& path, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // On failure this returns from the helper only; the caller goes on with whatever is at the
    // path.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// `frames` samples of one value; with one channel, a block whose RMS and peak are both |value|.
std::vector<float> constant(std::size_t frames, float value) {
    return std::vector<float>(frames, value);
}

// `frames` frames of a sine, the same on every channel, from frame `first` on.
std::vector<float> sine(std::size_t frames, int channels, double rate, double frequency, float amplitude,
                        std::size_t first = 0) {
    // Counting from `first`, calls with consecutive ranges join into one unbroken tone, which is
    // how the tests feed block after block.
    std::vector<float> samples;
    for (std::size_t i = first; i < first + frames; ++i) {
        const auto value = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c)
            samples.push_back(value);
    }
    return samples;
}

// File names only, of every file in the temporary folder that starts with "diktat-".
QStringList recordingsOnDisk() {
    return QDir(Paths::temporaryDirectory()).entryList({QStringLiteral("diktat-*")}, QDir::Files);
}

class RecorderTest : public ::testing::Test {
protected:
    // Starts from no stored settings, no diagnostic log and no recordings, so the log and folder
    // checks see only what this test produced. Two inputs, mic-a the default.
    void SetUp() override {
        test::wipeUserData();
        QFile::remove(DiagLog::url());
        for (const QString& name : recordingsOnDisk())
            QFile::remove(Paths::temporaryDirectory() + QLatin1Char('/') + name);
        backend.setDevices({{QStringLiteral("mic-a"), QStringLiteral("Mikro A")},
                            {QStringLiteral("mic-b"), QStringLiteral("Mikro B")}},
                           QStringLiteral("mic-a"));
        // The recorder posts both callbacks; they land in these lists while runUntil drains the
        // main queue.
        recorder.setOnDevice([this](const QString& name) { devices << name; });
        recorder.setOnInterrupted([this](const QString& message) { interruptions << message; });
    }

    // Starts a recording and waits for its completion.
    std::optional<EngineError> start() {
        // The outer optional says a completion came, the inner one carries its error. A missing
        // completion turns into a "timeout" error, so a caller expecting nullopt fails rather than
        // carrying on.
        std::optional<std::optional<EngineError>> result;
        int calls = 0;
        recorder.start([&](std::optional<EngineError> error) {
            result = error;
            ++calls;
        });
        EXPECT_TRUE(main.runUntil([&] { return result.has_value(); })) << "no completion";
        EXPECT_EQ(calls, 1);
        return result.value_or(EngineError{QStringLiteral("timeout"), {}});
    }

    // Waits until the sample queue has taken `count` blocks.
    void awaitBuffers(int count) {
        // buffers() changes without a post, so this relies on runUntil looking again every 5 ms.
        EXPECT_TRUE(main.runUntil([&] { return recorder.buffers() >= count; })) << recorder.buffers();
    }

    // Declared before the recorder, so the queue and the server are built before it and destroyed
    // after it.
    MainQueue main;
    FakeBackend backend;
    Recorder recorder{backend, main};
    QStringList devices;
    QStringList interruptions;
};

// 500 blocks of 320 frames are 160,000 frames, ten seconds at 16 kHz; the file is read right after
// stop(), so stop() must return only once all of them are written.
TEST_F(RecorderTest, WritesEveryBlockHandedOverBeforeStopReturns) {
    ASSERT_EQ(start(), std::nullopt);
    // The device announcement is posted, so it shows only once the main queue has run.
    EXPECT_TRUE(main.runUntil([&] { return devices == QStringList{QStringLiteral("Mikro A")}; }))
        << devices.join(QLatin1Char(',')).toStdString();

    // A burst the sample queue is still working through when stop() is called.
    std::vector<float> fed;
    for (int block = 0; block < 500; ++block) {
        const auto samples = sine(320, 1, 16000, 440, 0.25f, fed.size());
        fed.insert(fed.end(), samples.begin(), samples.end());
        backend.deliver(samples);
    }
    recorder.stop();

    const QFileInfo file(recorder.url());
    // Upper-case UUID in the name, and a .wav ending.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^diktat-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$"))
                    .match(file.fileName())
                    .hasMatch())
        << file.fileName().toStdString();
    EXPECT_EQ(file.absolutePath(), QFileInfo(Paths::temporaryDirectory()).absoluteFilePath());
    // No read or write access for group or others.
    EXPECT_EQ(file.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions{});

    const auto wav = readWav(recorder.url());
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(wav.info.samplerate, 16000);
    EXPECT_EQ(wav.info.channels, 1);
    ASSERT_EQ(wav.samples.size(), fed.size());
    for (std::size_t i = 0; i < fed.size(); ++i)
        ASSERT_NEAR(wav.samples[i], fed[i], 1.5 / 32768) << "frame " << i;
    EXPECT_EQ(recorder.buffers(), 500);
    EXPECT_EQ(diagLogLinesFrom({QStringLiteral("Aufnahme-Start"), QStringLiteral("Erster Audio-Block")}),
              (QStringList{QStringLiteral("Aufnahme-Start: Mikro A"),
                           QStringLiteral("Erster Audio-Block: 1 ch, 16000 Hz, Float32")}));
}

// The capture may hand over its first block the moment it starts, and the
// sample queue log it at once: the start line is in the log before it all the same.
TEST_F(RecorderTest, TheStartLineComesBeforeTheFirstBlocksLine) {
    // The hook runs inside start(): the block is handed over and the hook spins until the sample
    // queue has taken it, so the first block's line is written while the start is still under way.
    backend.setOnStart([this] {
        backend.deliver(constant(320, 0.1f));
        // Until the sample queue has taken it, before start() returns.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (recorder.buffers() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    });
    ASSERT_EQ(start(), std::nullopt);
    EXPECT_EQ(recorder.buffers(), 1);
    recorder.stop();
    EXPECT_EQ(diagLogLinesFrom({QStringLiteral("Aufnahme-Start"), QStringLiteral("Erster Audio-Block")}),
              (QStringList{QStringLiteral("Aufnahme-Start: Mikro A"),
                           QStringLiteral("Erster Audio-Block: 1 ch, 16000 Hz, Float32")}));
}

TEST_F(RecorderTest, MetersEveryBlockAndKeepsPeakAndCountAfterStop) {
    ASSERT_EQ(start(), std::nullopt);
    // Block RMS 0.1, 0.05, 0.2: the level follows 0.6·level + 0.4·min(8·rms, 1).
    backend.deliver(constant(320, 0.1f));
    backend.deliver(constant(160, -0.05f));
    backend.deliver(constant(320, 0.2f));
    awaitBuffers(3);
    // Traced: 0.4·0.8 = 0.32; then 0.6·0.32 + 0.4·0.4 = 0.352; then 8·0.2 = 1.6 is capped at 1, so
    // 0.6·0.352 + 0.4 = 0.6112. The level is polled, as it may be updated through the main queue.
    const float expected = (0.4f * 0.8f * 0.6f + 0.4f * 0.4f) * 0.6f + 0.4f;
    EXPECT_TRUE(main.runUntil([&] { return std::abs(recorder.level() - expected) < 1e-5f; }))
        << recorder.level();

    recorder.stop();
    // A stop drops the level to 0 but keeps the peak, the largest |sample| of 0.2, and the count
    // of three blocks.
    EXPECT_EQ(recorder.level(), 0);
    EXPECT_NEAR(recorder.peak(), 0.2f, 1e-6f);
    EXPECT_EQ(recorder.buffers(), 3);

    // A new recording starts its meters afresh.
    bool started = false;
    // Peak and count are reset inside start(), before the completion has come.
    recorder.start([&](std::optional<EngineError>) { started = true; });
    EXPECT_EQ(recorder.peak(), 0);
    EXPECT_EQ(recorder.buffers(), 0);
    EXPECT_TRUE(main.runUntil([&] { return started; }));
}

TEST_F(RecorderTest, ConvertsOtherFormatsToSixteenKilohertzMono) {
    ASSERT_EQ(start(), std::nullopt);
    // One second of 48 kHz stereo in 20 ms blocks, then one of 44.1 kHz mono:
    // a device switch can change the format within one recording.
    for (std::size_t block = 0; block < 50; ++block)
        backend.deliver(sine(960, 2, 48000, 440, 0.5f, block * 960), 2, 48000);
    for (std::size_t block = 0; block < 50; ++block)
        backend.deliver(sine(882, 1, 44100, 440, 0.5f, block * 882), 1, 44100);
    recorder.stop();

    const auto wav = readWav(recorder.url());
    EXPECT_EQ(wav.info.samplerate, 16000);
    EXPECT_EQ(wav.info.channels, 1);
    // The resampler holds back a few milliseconds of each format.
    EXPECT_GT(wav.samples.size(), 32000u - 320u);
    EXPECT_LE(wav.samples.size(), 32000u);

    // Both parts still carry a 440 Hz tone of amplitude 0.5 once the filter has settled.
    for (const std::size_t first : {1600u, 17600u}) {
        SCOPED_TRACE(first);
        int crossings = 0;
        float loudest = 0;
        for (std::size_t i = first + 1; i < first + 12800; ++i) {
            crossings += (wav.samples[i - 1] < 0) != (wav.samples[i] < 0);
            loudest = std::max(loudest, std::abs(wav.samples[i]));
        }
        EXPECT_NEAR(crossings, 2 * 440 * 0.8, 4);
        EXPECT_NEAR(loudest, 0.5f, 0.02f);
    }
    // Only the first block's format is logged, though the second part changes it.
    EXPECT_EQ(diagLogLinesFrom({QStringLiteral("Erster Audio-Block")}),
              QStringList{QStringLiteral("Erster Audio-Block: 2 ch, 48000 Hz, Float32, interleaved")});
}

// Ten 20 ms blocks of a loud tone, then the same length of exact silence in a new recording.
TEST_F(RecorderTest, EachRecordingStartsWithAFreshConverter) {
    ASSERT_EQ(start(), std::nullopt);
    for (std::size_t block = 0; block < 10; ++block)
        backend.deliver(sine(960, 1, 48000, 440, 0.9f, block * 960), 1, 48000);
    recorder.stop();

    // Left over in the filter, the end of the loud recording would leak into this one.
    ASSERT_EQ(start(), std::nullopt);
    for (int block = 0; block < 10; ++block)
        backend.deliver(constant(960, 0), 1, 48000);
    recorder.stop();

    const auto wav = readWav(recorder.url());
    ASSERT_FALSE(wav.samples.empty());
    // The largest sample must be exactly 0: any state carried over from the first recording would
    // show up as a non-zero sample.
    EXPECT_EQ(*std::max_element(wav.samples.begin(), wav.samples.end()), 0.0f);
    EXPECT_EQ(recorder.peak(), 0);
}

TEST_F(RecorderTest, RecordsFromTheStoredMicrophoneWhenItIsConnected) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        QString expected;
    };
    // Four stored values for the same fixture recorder; each case stops before the next starts,
    // and opened().back() is the input the latest start chose.
    const Case cases[] = {
        {"stored and connected", "mic-b", QStringLiteral("mic-b")},
        {"stored but not connected", "usb-headset", QStringLiteral("mic-a")},
        {"absent", std::nullopt, QStringLiteral("mic-a")},
        {"not a string", 7, QStringLiteral("mic-a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            UserDefaults::standard().set(AudioDevices::microphoneKey, *c.stored);
        else
            UserDefaults::standard().remove(AudioDevices::microphoneKey);
        ASSERT_EQ(start(), std::nullopt);
        recorder.stop();
        EXPECT_EQ(backend.opened().back(), c.expected);
    }
}

// The fixture's backend is reused, so earlier arrangements stay: the refusal of mic-a lives on,
// and the last case replaces the devices with mic-b alone.
TEST_F(RecorderTest, AFailedStartReportsWhyAndLeavesNoFile) {
    struct Case {
        const char* name;
        std::function<void(FakeBackend&)> arrange;
        EngineError expected;
        bool opened; // the start line is written once the input is open
    };
    // The printed form wraps the server's reason in openError(...); the message is the reason
    // itself.
    const Case cases[] = {
        {"no input at all", [](FakeBackend& b) { b.setDevices({}, {}); }, Recorder::noInput(), false},
        // The sound server's own reason, as the platform gives it.
        {"the input cannot be opened",
         [](FakeBackend& b) {
             b.setDevices({{QStringLiteral("mic-a"), QStringLiteral("Mikro A")}}, QStringLiteral("mic-a"));
             b.refuse(QStringLiteral("mic-a"));
         },
         {QStringLiteral("openError(refused)"), QStringLiteral("refused")},
         false},
        {"the capture does not start",
         [](FakeBackend& b) {
             b.setDevices({{QStringLiteral("mic-b"), QStringLiteral("Mikro B")}}, QStringLiteral("mic-b"));
             b.refuseStart(QStringLiteral("mic-b"));
         },
         {QStringLiteral("openError(not started)"), QStringLiteral("not started")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(backend);
        // Cleared per case, so each case's log lines are read on their own.
        QFile::remove(DiagLog::url());
        const auto error = start();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.expected);
        // A failed start must not leave a file at the recorder's URL, nor a capture running.
        EXPECT_FALSE(QFile::exists(recorder.url()));
        EXPECT_FALSE(backend.capturing());
        QStringList lines{QStringLiteral("Aufnahme-Start fehlgeschlagen: ") + c.expected.message};
        if (c.opened)
            lines.prepend(QStringLiteral("Aufnahme-Start: Mikro B"));
        EXPECT_EQ(diagLogLinesFrom({QStringLiteral("Aufnahme-Start")}), lines);
    }
    EXPECT_EQ(Recorder::noInput().message, QStringLiteral("Kein Mikrofon verfügbar."));
    // Across all three cases, not one recording file is left.
    EXPECT_TRUE(recordingsOnDisk().isEmpty()) << recordingsOnDisk().join(',').toStdString();
}

// The capture may still hold what was said just before the release: a stop
// asks it for that first, and it is in the file.
TEST_F(RecorderTest, WhatTheCaptureHandsOverAtTheStopIsInTheFile) {
    // 640 frames before the stop; the finish hook adds 320 more while stop() asks for what the
    // capture holds, making 960.
    ASSERT_EQ(start(), std::nullopt);
    backend.deliver(constant(640, 0.1f));
    backend.setOnFinish([this] { backend.deliver(constant(320, 0.4f)); });
    recorder.stop();
    // Cleared so later stops in this fixture deliver nothing extra.
    backend.setOnFinish(nullptr);

    const auto wav = readWav(recorder.url());
    ASSERT_EQ(wav.samples.size(), 960u);
    EXPECT_NEAR(wav.samples.back(), 0.4f, 1.5 / 32768);
    EXPECT_NEAR(recorder.peak(), 0.4f, 1e-6f);
    EXPECT_EQ(recorder.failure(), std::nullopt);
}

// A file the disk takes no more of (a full temporary folder; here the
// process's file size limit, which cuts a write the same way, only with
// EFBIG): nothing more is written, the header claims only what the file
// holds, the recording ends as failed, and the log says so.
TEST_F(RecorderTest, AFileThatTakesNoMoreEndsTheRecordingAsFailedWithAMatchingHeader) {
    // Each fed block is 320 frames continuing the tone; fed keeps every sample so the file can be
    // compared with it.
    ASSERT_EQ(start(), std::nullopt);
    std::vector<float> fed;
    const auto feed = [&](int blocks) {
        for (int block = 0; block < blocks; ++block) {
            const auto samples = sine(320, 1, 16000, 440, 0.5f, fed.size());
            fed.insert(fed.end(), samples.begin(), samples.end());
            backend.deliver(samples);
        }
    };
    feed(10);
    // Waited for, so these 3200 frames are written before the size limit applies.
    awaitBuffers(10);

    // 44 bytes of header, 10,400 frames and a byte of the next one.
    constexpr rlim_t limit = 44 + 2 * 10400 + 1;
    // While it lives, SIGXFSZ is ignored, so writing past the limit fails with EFBIG instead of
    // ending the process; the limit and the old signal handling come back at scope exit. The limit
    // applies to the whole process, so the scope is kept tight.
    struct Limit {
        Limit() {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGXFSZ, &ignore, &signal);
            ::getrlimit(RLIMIT_FSIZE, &before);
            rlimit limited = before;
            limited.rlim_cur = limit;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        ~Limit() {
            ::setrlimit(RLIMIT_FSIZE, &before);
            ::sigaction(SIGXFSZ, &signal, nullptr);
        }
        rlimit before{};
        struct sigaction signal {};
    };
    {
        const Limit limited;
        feed(40);
        // The interruption is posted, so it arrives while runUntil drains the queue.
        ASSERT_TRUE(main.runUntil([&] { return !interruptions.isEmpty(); }));
    }
    // strerror gives the platform's text for EFBIG, so the expected message is built from it
    // rather than written out.
    const QString message =
        QStringLiteral("Die Aufnahme ist unvollständig: ") + QString::fromLocal8Bit(std::strerror(EFBIG));
    EXPECT_EQ(interruptions, QStringList{message});
    // More blocks until the controller stops: none is written.
    feed(5);
    recorder.stop();

    ASSERT_TRUE(recorder.failure().has_value());
    EXPECT_EQ(recorder.failure()->message, message);
    EXPECT_EQ(recorder.failure()->printed,
              QStringLiteral("writeError(%1)").arg(QString::fromLocal8Bit(std::strerror(EFBIG))));
    // The file's size against what the RIFF and data headers claim.
    const WavClaims claims = wavClaims(recorder.url());
    EXPECT_TRUE(claims.matchFile()) << "file " << claims.fileBytes << ", RIFF " << claims.riffBytes
                                    << ", data " << claims.dataBytes << " from " << claims.dataOffset;
    const auto wav = readWav(recorder.url());
    ASSERT_EQ(wav.samples.size(), 10400u);
    for (std::size_t i = 0; i < wav.samples.size(); ++i)
        ASSERT_NEAR(wav.samples[i], fed[i], 1.5 / 32768) << "frame " << i;
    // 10,400 frames at 16 kHz are 0.65 s.
    EXPECT_EQ(
        diagLogLinesFrom({QStringLiteral("Aufnahme unvollständig")}),
        QStringList{QStringLiteral("Aufnahme unvollständig nach 0.65 s: ") + recorder.failure()->printed});

    // The next recording starts without the failure.
    ASSERT_EQ(start(), std::nullopt);
    feed(2);
    recorder.stop();
    EXPECT_EQ(recorder.failure(), std::nullopt);
    EXPECT_EQ(readWav(recorder.url()).samples.size(), 640u);
}

TEST_F(RecorderTest, DiscardRightAfterStartLeavesNoFile) {
    bool completed = false;
    recorder.start([&](std::optional<EngineError> error) {
        EXPECT_EQ(error, std::nullopt);
        completed = true;
    });
    // Called before the completion has arrived; the level reads 0 at once.
    recorder.discard();
    EXPECT_EQ(recorder.level(), 0);
    EXPECT_TRUE(main.runUntil([&] { return completed; }));
    // A block that slips in late finds no file.
    backend.deliver(constant(320, 0.3f));
    recorder.stop(); // waits behind the discard on both queues
    // After the stop nothing is capturing, and the discarded recording left no file, not even for
    // the late block.
    EXPECT_FALSE(backend.capturing());
    EXPECT_TRUE(recordingsOnDisk().isEmpty()) << recordingsOnDisk().join(',').toStdString();
}

// What happens when the microphone goes away mid-recording depends on what the
// server then offers as its default input.
TEST_F(RecorderTest, ALostMicrophoneGivesWayToTheDefaultInputOrEndsTheRecording) {
    // refuseFallback refuses the new default input; runtimeError reports through onFailed instead
    // of onLost; continues says the recording should move on to mic-b.
    struct Case {
        const char* name;
        std::vector<AudioInput> remaining;
        QString defaultUid;
        bool refuseFallback;
        bool runtimeError;
        bool continues;
    };
    const AudioInput b{QStringLiteral("mic-b"), QStringLiteral("Mikro B")};
    const AudioInput a{QStringLiteral("mic-a"), QStringLiteral("Mikro A")};
    const Case cases[] = {
        {"another default input", {b}, QStringLiteral("mic-b"), false, false, true},
        {"a runtime error, another default input", {b}, QStringLiteral("mic-b"), false, true, true},
        {"no input left", {}, {}, false, false, false},
        {"the default is the lost one", {a, b}, QStringLiteral("mic-a"), false, false, false},
        {"the default cannot be opened", {b}, QStringLiteral("mic-b"), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server and recorder per case, so no refusal or open count carries over; they
        // share the main queue. r is destroyed before server, which it refers to.
        FakeBackend server;
        server.setDevices({a, b}, QStringLiteral("mic-a"));
        Recorder r(server, main);
        QStringList announced;
        QStringList interrupted;
        r.setOnDevice([&](const QString& name) { announced << name; });
        r.setOnInterrupted([&](const QString& message) { interrupted << message; });
        QFile::remove(DiagLog::url());

        bool started = false;
        r.start([&](std::optional<EngineError> error) { started = !error; });
        ASSERT_TRUE(main.runUntil([&] { return started; }));
        // One block of 0.1 before the loss, so the file shows what came before the switch.
        server.deliver(constant(320, 0.1f));
        // The devices change before the loss is reported, so the recorder finds the new default
        // when it reacts.
        server.setDevices(c.remaining, c.defaultUid);
        if (c.refuseFallback)
            server.refuse(QStringLiteral("mic-b"));
        if (c.runtimeError)
            server.fail(QStringLiteral("Connection terminated"));
        else
            server.lose();

        if (c.continues) {
            // The second announcement, for Mikro B, shows the switch went through.
            ASSERT_TRUE(main.runUntil([&] { return announced.size() == 2; }));
            server.deliver(constant(320, 0.2f));
            r.stop();
            EXPECT_EQ(announced, (QStringList{QStringLiteral("Mikro A"), QStringLiteral("Mikro B")}));
            EXPECT_TRUE(interrupted.isEmpty());
            const auto wav = readWav(r.url());
            // 320 frames from each input, both already at 16 kHz.
            ASSERT_EQ(wav.samples.size(), 640u);
            EXPECT_NEAR(wav.samples.front(), 0.1f, 1e-4f);
            EXPECT_NEAR(wav.samples.back(), 0.2f, 1e-4f);
            QStringList expected{QStringLiteral("Aufnahme-Start: Mikro A"),
                                 QStringLiteral("Mikrofon weg: Mikro A"),
                                 QStringLiteral("Aufnahme-Start: Mikro B")};
            // With a runtime error its line comes second, right after the start line.
            if (c.runtimeError)
                expected.insert(1, QStringLiteral("Aufnahme-Laufzeitfehler: Connection terminated"));
            EXPECT_EQ(diagLogLinesFrom({QStringLiteral("Aufnahme-"), QStringLiteral("Mikrofon weg")}),
                      expected);
        } else {
            ASSERT_TRUE(main.runUntil([&] { return !interrupted.isEmpty(); }));
            EXPECT_EQ(interrupted, QStringList{Recorder::interruptedMessage});
            EXPECT_EQ(announced, QStringList{QStringLiteral("Mikro A")});
            // Without a usable fallback only mic-a was opened; a refused fallback adds one attempt
            // on mic-b.
            EXPECT_EQ(server.opened().size(), c.refuseFallback ? 2u : 1u);
            EXPECT_FALSE(server.capturing());
            const QStringList lines =
                diagLogLinesFrom({QStringLiteral("Mikrofon weg"), QStringLiteral("Aufnahme nicht")});
            // The sound server's reason when it refused the default input.
            const QString why = c.refuseFallback ? QStringLiteral("refused") : Recorder::noInput().message;
            EXPECT_EQ(lines, (QStringList{QStringLiteral("Mikrofon weg: Mikro A"),
                                          QStringLiteral("Aufnahme nicht fortsetzbar: ") + why}));
            // The file stays open until the controller stops; then it holds what came before.
            EXPECT_TRUE(QFile::exists(r.url()));
            r.stop();
            EXPECT_EQ(readWav(r.url()).samples.size(), 320u);
        }
        // The fixture's SetUp runs once for the whole loop, so each case's file is removed here.
        QFile::remove(r.url());
    }
}

TEST_F(RecorderTest, ALateLossReportChangesNothing) {
    ASSERT_EQ(start(), std::nullopt);
    // A copy of the first stream's callbacks, still callable after that stream is destroyed.
    const auto first = backend.lastCallbacks();
    recorder.stop();
    // For the recording that has ended…
    first.onLost();
    // …and while the next one runs.
    ASSERT_EQ(start(), std::nullopt);
    first.onLost();
    backend.deliver(constant(320, 0.1f));
    // The report was posted first, so the stop runs after it; drain then runs whatever is left.
    recorder.stop(); // behind the report on the control queue
    main.drain();

    // Two opens: one per start and none for a fallback, so the late reports did not move the
    // recording to another input.
    EXPECT_EQ(backend.opened().size(), 2u);
    EXPECT_TRUE(interruptions.isEmpty());
    EXPECT_TRUE(diagLogLinesFrom({QStringLiteral("Mikrofon weg")}).isEmpty());
    // The second recording kept its one block of 320 frames.
    EXPECT_EQ(readWav(recorder.url()).samples.size(), 320u);
}

class NormalizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Lines are appended under the mutex, so a sink call from another thread is taken in turn.
        SystemLog::setSink([this](const QString& line) {
            std::lock_guard lock(mutex);
            systemLog << line;
        });
        // One fixed recording name per test, removed before and after.
        path = Paths::temporaryDirectory() + QStringLiteral("/diktat-NORMALIZE.wav");
        QFile::remove(path);
    }
    void TearDown() override {
        SystemLog::setSink({});
        QFile::remove(path);
    }

    // The sibling normalize works through, the recording's name with .norm.wav; each test checks
    // it is gone afterwards.
    QString temporary() const {
        return Paths::temporaryDirectory() + QStringLiteral("/diktat-NORMALIZE.norm.wav");
    }

    std::mutex mutex;
    QStringList systemLog;
    QString path;
};

TEST_F(NormalizeTest, RaisesOnlyRecordingsBelowHalfTheTarget) {
    struct Case {
        float loudest;
        float gain; // 1: the file is left alone
    };
    // With target 0.5 and a cap of 12: 0.5/0.1 = 5; 0.5/0.01 = 50, capped at 12; 0.3 is not below
    // half the target (0.25), so it is untouched; an all-zero file is untouched as well.
    const Case cases[] = {{0.1f, 5}, {0.01f, 12}, {0.3f, 1}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loudest);
        // The loudest sample is the negative one at index 2; all the others are smaller in size.
        const std::vector<float> samples{0, c.loudest / 2, -c.loudest, c.loudest / 4, c.loudest * 0.9f};
        writeWav(path, samples);
        QFile before(path);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray original = before.readAll();
        before.close();
        // The file as written, after rounding to 16 bits, so the raised samples are compared with
        // what was really stored.
        const auto written = readWav(path);

        Recorder::normalize(path, 0.5f, 12.0f);

        const auto result = readWav(path);
        EXPECT_EQ(result.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(result.info.samplerate, 16000);
        ASSERT_EQ(result.samples.size(), samples.size());
        if (c.gain == 1) {
            QFile after(path);
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            // Untouched means byte for byte, header included.
            EXPECT_EQ(after.readAll(), original);
        } else {
            for (std::size_t i = 0; i < samples.size(); ++i)
                EXPECT_NEAR(result.samples[i], written.samples[i] * c.gain, 3.0 / 32768) << i;
            // The peak reaches loudest·gain: 0.5 for the first case, 0.12 for the second.
            EXPECT_NEAR(-result.samples[2], c.loudest * c.gain, 1e-3);
        }
        EXPECT_FALSE(QFile::exists(temporary()));
    }
    EXPECT_TRUE(systemLog.isEmpty()) << systemLog.join('\n').toStdString();
}

TEST_F(NormalizeTest, AnUnreadableRecordingStaysAsItWasWithOneLogLine) {
    struct Case {
        const char* name;
        QByteArray content; // empty: no file at all
    };
    // An empty content means no file is written at all.
    const Case cases[] = {{"not a WAV file", "plain text, no RIFF header"}, {"no file", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        systemLog.clear();
        QFile::remove(path);
        if (!c.content.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }

        Recorder::normalize(path, 0.5f, 12.0f);

        // Exactly one line, with some reason after the prefix.
        ASSERT_EQ(systemLog.size(), 1);
        EXPECT_TRUE(systemLog.front().startsWith(QStringLiteral("sag-werk: Normalisieren fehlgeschlagen: ")))
            << systemLog.front().toStdString();
        EXPECT_GT(systemLog.front().size(),
                  QStringLiteral("sag-werk: Normalisieren fehlgeschlagen: ").size());
        QFile file(path);
        // A file that does not exist reads as empty here, so "no file" must still be no file.
        EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), c.content);
        EXPECT_FALSE(QFile::exists(temporary()));
    }
}

// A few bytes of FLAC can claim billions of frames; the claim must not
// decide how much memory the recognition thread asks for.
TEST_F(NormalizeTest, AHeaderClaimingBillionsOfFramesIsReadInChunks) {
    // "fLaC", the last metadata block (STREAMINFO, 34 bytes): 16 kHz, 8
    // channels, 16 bits, 2^31 - 1 frames, and no audio at all.
    QByteArray flac("fLaC\x80\x00\x00\x22", 8);
    const unsigned char info[34] = {0x10, 0x00, 0x10, 0x00, 0,    0,    0,    0,    0,
                                    0,    0x03, 0xE8, 0x0E, 0xF0, 0x7F, 0xFF, 0xFF, 0xFF};
    flac.append(reinterpret_cast<const char*>(info), sizeof info);
    // Eight header bytes and the 34-byte table.
    ASSERT_EQ(flac.size(), 42);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(flac);
    }
    // libsndfile itself reads the claim; a build that cannot open the header skips the test.
    SF_INFO claimed{};
    if (SNDFILE* probe = sf_open(QFile::encodeName(path).constData(), SFM_READ, &claimed))
        sf_close(probe);
    else
        GTEST_SKIP() << "this libsndfile does not open the header";
    // More than 2^33 samples claimed: read in one go as floats, that would be 32 GiB.
    ASSERT_GT(claimed.frames * claimed.channels, sf_count_t{1} << 33);

    Recorder::normalize(path, 0.5f, 12.0f);

    ASSERT_EQ(systemLog.size(), 1);
    EXPECT_TRUE(systemLog.front().startsWith(QStringLiteral("sag-werk: Normalisieren fehlgeschlagen: ")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is left byte for byte as it was, with one log line and no sibling.
    EXPECT_EQ(file.readAll(), flac);
    EXPECT_FALSE(QFile::exists(temporary()));
}

// In a shared temporary folder another user may plant the sibling's name
// first; the raised recording must never be written through it, and what was
// planted is not ours to delete.
TEST_F(NormalizeTest, APlantedSiblingIsNeitherFollowedNorRemoved) {
    // A file with known contents, which the planted links point to and the planted copy
    // duplicates.
    const QString victim = Paths::temporaryDirectory() + QStringLiteral("/diktat-NORMALIZE-victim");
    const QByteArray untouched("nicht überschreiben");
    struct Case {
        const char* name;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"a link to another file", [&] { return QFile::link(victim, temporary()); }},
        {"a dangling link", [&] { return QFile::link(victim + QStringLiteral("-missing"), temporary()); }},
        {"a file", [&] { return QFile::copy(victim, temporary()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        systemLog.clear();
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(untouched);
        }
        // Its loudest sample is 0.1, so without the planted sibling it would be raised fivefold.
        writeWav(path, {0, 0.05f, -0.1f});
        QFile before(path);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray original = before.readAll();
        before.close();
        ASSERT_TRUE(c.plant());

        Recorder::normalize(path, 0.5f, 12.0f);

        QFile target(victim);
        ASSERT_TRUE(target.open(QIODevice::ReadOnly));
        // Nothing was written through the link into the file it points to.
        EXPECT_EQ(target.readAll(), untouched);
        // The planted entry is still there: a link, even a dangling one, or the copy.
        EXPECT_TRUE(QFileInfo(temporary()).isSymLink() || QFileInfo::exists(temporary()));
        // The recording was not swapped for a link, and its bytes below are the same.
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        QFile recording(path);
        ASSERT_TRUE(recording.open(QIODevice::ReadOnly));
        EXPECT_EQ(recording.readAll(), original);
        ASSERT_EQ(systemLog.size(), 1);
        EXPECT_TRUE(systemLog.front().startsWith(QStringLiteral("sag-werk: Normalisieren fehlgeschlagen: ")));
        // Removed by the test itself, since normalize left it alone.
        QFile::remove(temporary());
    }
    QFile::remove(victim);
}

// The raised recording is private like the one it replaces.
TEST_F(NormalizeTest, TheRaisedRecordingIsPrivate) {
    writeWav(path, {0, 0.05f, -0.1f});
    Recorder::normalize(path, 0.5f, 12.0f);
    // Loudest 0.1 at gain 5 gives 0.5.
    EXPECT_NEAR(-readWav(path).samples[2], 0.5, 1e-3);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                               QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions{});
}

// What a killed run leaves in the temporary folder goes at the next start;
// nothing else there does, whoever made it.
TEST(RecorderLeftoversTest, OnlyTheUsersOwnRecordingsGo) {
    // Two private folders: leftovers are looked for in one, and the other holds the file the
    // planted link points to.
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(folder.isValid() && elsewhere.isValid());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString target = elsewhere.filePath(QStringLiteral("ziel.wav"));
    ASSERT_TRUE(writeFile(target, "fremd"));
    const passwd* nobody = ::getpwnam("nobody");

    struct Case {
        QString name;
        std::function<bool(const QString& path)> plant;
        bool goes;
    };
    const auto file = [](const QString& path) { return writeFile(path, "RIFF"); };
    // Only a file named diktat-, an upper-case UUID and .wav or .norm.wav goes. Lower case,
    // braces, no id, an extra ending or another prefix stays, as do a link and a folder with a
    // matching name.
    const std::vector<Case> cases = {
        {QStringLiteral("diktat-%1.wav").arg(id), file, true},
        {QStringLiteral("diktat-%1.norm.wav")
             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
         file, true},
        {QStringLiteral("diktat-%1.wav").arg(id.toLower()), file, false},
        {QStringLiteral("diktat-{%1}.wav").arg(id), file, false},
        {QStringLiteral("diktat.wav"), file, false},
        {QStringLiteral("diktat-%1.wav.bak").arg(id), file, false},
        {QStringLiteral("notiz-%1.wav").arg(id), file, false},
        {QStringLiteral("diktat-%1.wav").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
         [&](const QString& path) { return QFile::link(target, path); }, false},
        {QStringLiteral("diktat-%1.norm.wav").arg(id),
         [](const QString& path) { return QDir().mkpath(path); }, false},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(c.plant(folder.filePath(c.name))) << c.name.toStdString();
    // Another user's recording, where this user may delete it (root may).
    const QString others =
        QStringLiteral("diktat-%1.wav").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Only a process running as root, with a "nobody" account present, can give a file another
    // owner; otherwise this part is skipped.
    const bool otherUser = ::geteuid() == 0 && nobody;
    if (otherUser) {
        ASSERT_TRUE(file(folder.filePath(others)));
        ASSERT_EQ(
            ::chown(QFile::encodeName(folder.filePath(others)).constData(), nobody->pw_uid, nobody->pw_gid),
            0);
    }

    Recorder::removeLeftovers(folder.path());
    for (const Case& c : cases) {
        const QFileInfo left(folder.filePath(c.name));
        // A link counts as still there even if it does not resolve.
        EXPECT_EQ(left.exists() || left.isSymLink(), !c.goes) << c.name.toStdString();
    }
    // The file behind the link still holds its bytes.
    EXPECT_EQ(readFile(target), "fremd");
    if (otherUser) {
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(others)));
    }
}

} // namespace
