// The recorder against a real PulseAudio with fake microphones fed in real time.

#include "engine/Recorder.h"
#include "engine/AudioDevices.h"
#include "platform/Platform.h"
#include "platform/linux/PulseAudioBackend.h"
#include "platform/linux/QtScheduler.h"
#include "stores/DiagLog.h"
#include "stores/UserDefaults.h"
#include "support/PulseServer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/WavFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <list>
#include <numbers>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace sagwerk;
using namespace sagwerk::test;
using test::FifoFeeder;
using test::PulseServer;

namespace {

// Reads the whole file at `path` again on each call and gives its frame count, so the tests can
// poll it to see how far the recorder has written.
sf_count_t framesOnDisk(const QString& path) {
    return readWav<std::int16_t>(path).info.frames;
}

// Builds an interleaved 16-bit sine tone. For example, tone(0.5, 16000, 1, 440, 0.5) gives 8000
// samples whose peaks are about ±16384.
std::vector<std::int16_t> tone(double seconds, int rate, int channels, double frequency, double amplitude) {
    std::vector<std::int16_t> samples;
    // The frame count is truncated, so any part of a frame that `seconds * rate` leaves over is
    // dropped.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < frames; ++i) {
        // The phase comes from the frame index, not the sample index, so every channel of a frame
        // gets the same value.
        const double value =
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<std::int16_t>(std::lround(value * 32767)));
    }
    return samples;
}

// Loudest sample of a stretch, as a fraction of full scale.
double loudest(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t count) {
    int most = 0;
    // The end is clamped to the vector's size, so a stretch that runs past the end is just
    // shorter. An empty stretch gives 0.
    for (std::size_t i = first; i < std::min(samples.size(), first + count); ++i)
        most = std::max(most, std::abs(static_cast<int>(samples[i])));
    // Dividing by 32768 rather than 32767 maps the most negative sample, -32768, to exactly 1.0.
    return most / 32768.0;
}

// Joins lines with newlines for gtest failure messages.
std::string text(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Capture streams the server still has open for anyone.
int captureStreams() {
    const auto listing = PulseServer::pactl(
        {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    // Counts one capture stream for each non-empty line of `pactl list short source-outputs`. It
    // gives -1 when pactl gives no answer, so a failed query can never read as zero streams.
    return listing ? static_cast<int>(listing->split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) : -1;
}

// The sources the server's capture streams record from, by name.
QStringList capturedSources() {
    const auto outputs = PulseServer::pactl(
        {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    const auto sources =
        PulseServer::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    QStringList names;
    // If either query gives no answer, the result is an empty list, the same as when nothing
    // records.
    if (!outputs || !sources)
        return names;
    // In each capture-stream line, the second tab field is the index of the source it records
    // from. That index is matched against the first field of each source line, and the source's
    // name is its second field.
    for (const QString& output : outputs->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString index = output.section(QLatin1Char('\t'), 1, 1);
        for (const QString& source : sources->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (source.section(QLatin1Char('\t'), 0, 0) == index)
                names << source.section(QLatin1Char('\t'), 1, 1);
    }
    return names;
}

// One PulseServer serves the whole suite. Each test gets its own scheduler, backend and recorder,
// which are installed as the process-wide platform for the length of the test.
class PulseRecorderTest : public ::testing::Test {
protected:
    // Built once for the suite. SetUp checks that it is ready, so a server that failed to start
    // fails each test with its error text.
    static void SetUpTestSuite() { server = new PulseServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server->ready()) << server->error().toStdString();
        // The user data and the diagnostic log are emptied so that the settings and log lines a
        // test reads come only from that test.
        test::wipeUserData();
        QFile::remove(DiagLog::url());
        // The current platform is kept aside so that TearDown can put it back after the test's
        // scheduler and audio backend have stood in for it.
        saved = platform();
        Platform p = saved;
        p.scheduler = &scheduler;
        p.audio = &backend;
        setPlatform(p);
        // Every device the recorder reports and every interruption message are collected, so a
        // test can compare the full sequence.
        recorder.setOnDevice([this](const QString& name) { devices << name; });
        recorder.setOnInterrupted([this](const QString& message) { interruptions << message; });
    }

    void TearDown() override {
        // The feeders stop before their pipe sources are removed from the server.
        feeders.clear();
        for (const auto& source : sources)
            server->remove(source);
        // The platform is restored last, after everything the test added to the server is gone.
        setPlatform(saved);
    }

    const PulseServer::PipeSource& addSource(const QString& name, const QString& description,
                                             int rate = 16000, int channels = 1) {
        // If loading fails, the EXPECT records the failure, but an empty PipeSource is still
        // stored, so the returned reference always points into `sources`.
        const auto source = server->addPipeSource(name, description, rate, channels);
        EXPECT_TRUE(source.has_value()) << "cannot load a pipe source";
        // `sources` is a std::list, so the references handed out stay valid while other sources
        // are added or erased.
        sources.push_back(source.value_or(PulseServer::PipeSource{}));
        return sources.back();
    }

    FifoFeeder& feed(const PulseServer::PipeSource& source, std::vector<std::int16_t> samples, bool loop) {
        // The fixture owns every feeder until TearDown. With `loop` set, the samples are played
        // over and over.
        feeders.push_back(std::make_unique<FifoFeeder>(source, std::move(samples), loop));
        EXPECT_TRUE(feeders.back()->isOpen());
        return *feeders.back();
    }

    void unplug(const PulseServer::PipeSource& source) {
        ASSERT_TRUE(server->remove(source));
        // The source is dropped from the fixture's list, matched by module, so TearDown does not
        // try to remove it a second time.
        std::erase_if(sources, [&](const auto& s) { return s.module == source.module; });
    }

    std::optional<EngineError> start() {
        // The outer optional tells "not completed yet" apart from "completed with no error", which
        // the inner empty optional stands for.
        std::optional<std::optional<EngineError>> result;
        recorder.start([&](std::optional<EngineError> error) { result = error; });
        // qWaitFor runs the Qt event loop, which lets the scheduler deliver the completion.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000)) << "no completion";
        // A start that never completes comes back as an error named "timeout", so
        // `ASSERT_EQ(start(), std::nullopt)` fails in that case as well.
        return result.value_or(EngineError{QStringLiteral("timeout"), {}});
    }

    bool waitForBuffers(int count, int milliseconds = 3000) {
        // Polls the recorder's block count while running the event loop. It gives false after
        // `milliseconds` have passed without enough blocks.
        return QTest::qWaitFor([&] { return recorder.buffers() >= count; }, milliseconds);
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline PulseServer* server = nullptr;

    Platform saved;
    QtScheduler scheduler;
    PulseAudioBackend backend;
    // It is declared after `backend` and `scheduler`, so it is built after them and destroyed
    // before them.
    Recorder recorder{backend, scheduler};
    QStringList devices;
    QStringList interruptions;
    std::list<PulseServer::PipeSource> sources;
    std::vector<std::unique_ptr<FifoFeeder>> feeders;
};

// German speech, made at test time: espeak-ng, then 16 kHz mono 16-bit.
std::vector<std::int16_t> speech() {
    // The function-local static means espeak-ng and sox run only once per test process; later
    // calls copy the stored samples.
    static const std::vector<std::int16_t> samples = [] {
        const QString folder = test::temporaryHome();
        const QString spoken = folder + QStringLiteral("/spoken.wav");
        const QString converted = folder + QStringLiteral("/speech.wav");
        // The exit codes of both tools are not checked. The test that uses this function checks
        // how long the result is instead.
        QProcess::execute(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-v"), QStringLiteral("de"), QStringLiteral("-w"), spoken,
                           QStringLiteral("Guten Morgen. Dies ist ein Diktat für den Test der Aufnahme.")});
        QProcess::execute(QStringLiteral("sox"),
                          {spoken, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                           QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), converted});
        return readWav<std::int16_t>(converted).samples;
    }();
    return samples;
}

TEST_F(PulseRecorderTest, RecordsSpeechSampleForSample) {
    const std::vector<std::int16_t> spoken = speech();
    // The speech must be longer than one second at 16 kHz.
    ASSERT_GT(spoken.size(), 16000u) << "espeak-ng or sox gave no speech";
    const auto& microphone = addSource(QStringLiteral("mic_speech"), QStringLiteral("Testmikrofon Sprache"));
    ASSERT_TRUE(PulseServer::makeDefault(microphone));

    // The capture is running before the first sample goes into the FIFO.
    ASSERT_EQ(start(), std::nullopt);
    // A moment of silence after the speech, as a microphone goes on: the
    // speech's last chunks are then on disk before the stop.
    std::vector<std::int16_t> fed = spoken;
    // 3200 zero samples add 200 ms of silence at 16 kHz.
    fed.resize(spoken.size() + 3200, 0);
    FifoFeeder& feeder = feed(microphone, fed, false);
    // The speech length is truncated to whole seconds, and 3 s are added to the wait. For example,
    // 52000 samples give 3 s, so the wait is 6000 ms.
    const int seconds = static_cast<int>(spoken.size() / 16000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return feeder.finished(); }, (seconds + 3) * 1000));
    // The server hands the last fragment over a moment later.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return framesOnDisk(recorder.url()) >= sf_count_t(spoken.size()); }, 2000));
    recorder.stop();
    // After stop, no capture stream of the recorder is left on the server.
    EXPECT_EQ(captureStreams(), 0);

    const auto wav = readWav<std::int16_t>(recorder.url());
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(wav.info.samplerate, 16000);
    EXPECT_EQ(wav.info.channels, 1);
    // The file holds at least all of the speech and at most everything that was fed. Only the
    // silent tail may be cut short.
    ASSERT_GE(wav.samples.size(), spoken.size());
    ASSERT_LE(wav.samples.size(), fed.size());
    int worst = 0;
    // Sample i of the file is compared with sample i of what was fed, so this also proves there is
    // no shift at the start.
    for (std::size_t i = 0; i < wav.samples.size(); ++i)
        worst = std::max(worst, std::abs(wav.samples[i] - fed[i]));
    // Through float and back to 16 bits: off by at most one step.
    EXPECT_LE(worst, 1);

    // The peak is the RMS of the loudest block. The blocks are 20 ms (the
    // first) to 60 ms long, in steps of the server's 10 or 20 ms: the peak is
    // at most the loudest 10 ms anywhere, and at least what a block must have
    // where the loudest 320 ms are: they and the two blocks reaching into
    // them hold at most the peak's energy over 320 + 2 × 60 ms.
    const auto loudestRms = [&](std::size_t length, std::size_t step) {
        // Gives the largest RMS over windows of `length` samples whose starts lie `step` apart
        // within the speech.
        double most = 0;
        for (std::size_t first = 0; first + length <= spoken.size(); first += step) {
            double sum = 0;
            for (std::size_t i = first; i < first + length; ++i)
                sum += (spoken[i] / 32768.0) * (spoken[i] / 32768.0);
            most = std::max(most, std::sqrt(sum / static_cast<double>(length)));
        }
        return most;
    };
    // A window of 5120 samples is 320 ms, and a step of 160 samples is 10 ms. If that window's RMS
    // is R, the blocks covering it span at most 440 ms at no more than the peak, so peak² × 440 ≥
    // R² × 320, which gives peak ≥ about 0.853 × R.
    EXPECT_GE(recorder.peak(), std::sqrt(320.0 / 440.0) * loudestRms(5120, 160));
    // A block's RMS cannot exceed that of its loudest 10 ms piece, and the one-sample step finds
    // the loudest piece wherever it starts.
    EXPECT_LE(recorder.peak(), loudestRms(160, 1));
    // Blocks of 40 ms, not one for each of the server's 20 ms chunks.
    const double duration = static_cast<double>(spoken.size()) / 16000;
    // With 40 ms blocks there are 25 per second. The range of 20 to 30 per second allows for
    // blocks of 33 to 50 ms on average. For example, 3.5 s of speech allows 70 to 105 blocks.
    EXPECT_GE(recorder.buffers(), duration * 20);
    EXPECT_LE(recorder.buffers(), duration * 30);
    EXPECT_EQ(devices, QStringList{QStringLiteral("Testmikrofon Sprache")});
    // The log names the device by its description, and it names the format the server delivers,
    // Float32, which the recorder writes as 16-bit PCM.
    EXPECT_EQ(diagLogLinesFrom({QStringLiteral("Aufnahme-Start"), QStringLiteral("Erster Audio-Block")}),
              (QStringList{QStringLiteral("Aufnahme-Start: Testmikrofon Sprache"),
                           QStringLiteral("Erster Audio-Block: 1 ch, 16000 Hz, Float32")}));
    QFile::remove(recorder.url());
}

// Plays `samples` into a pipe source at a microphone's pace, 20 ms at a time,
// and stops the recorder the moment the source has read the last of them:
// a release with the end of the sound still on its way through the server,
// as it is with a real device (whose last fragment is still in its buffer).
// False when the FIFO does not take the samples.
bool playThenStop(const PulseServer::PipeSource& source, const std::vector<std::int16_t>& samples,
                  Recorder& recorder) {
    // On a FIFO, a non-blocking open for writing fails when no reader has it open. In that case
    // nothing is played and the function gives false.
    const int fd = ::open(QFile::encodeName(source.fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One chunk is 20 ms. For example, 16 kHz mono gives 320 samples, or 640 bytes.
    const std::size_t chunk = static_cast<std::size_t>(source.rate / 50 * source.channels);
    // `due` advances by a fixed 20 ms from the first write, so the time spent writing does not
    // make the pace drift.
    auto due = std::chrono::steady_clock::now();
    bool whole = true;
    for (std::size_t at = 0; at < samples.size() && whole; at += chunk) {
        const auto* bytes = reinterpret_cast<const char*>(samples.data() + at);
        std::size_t left = std::min(chunk, samples.size() - at) * sizeof(std::int16_t);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Partial writes and a full FIFO are retried every millisecond, for at most 2 s per chunk.
        // A chunk that is not fully written by then ends the loop.
        while (left > 0 && std::chrono::steady_clock::now() < giveUp) {
            const ssize_t done = ::write(fd, bytes, left);
            if (done > 0) {
                bytes += done;
                left -= static_cast<std::size_t>(done);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        whole = left == 0;
        due += std::chrono::milliseconds(20);
        // There is no sleep after the last chunk, so the stop follows that chunk at once.
        if (at + chunk < samples.size())
            std::this_thread::sleep_until(due);
    }
    // The source reads what arrives at once: wait only until the FIFO is empty.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // It starts at 1, so the result is false both when the ioctl fails and when writing stopped
    // early.
    int unread = 1;
    // FIONREAD on the FIFO gives the bytes the source has not read yet. The wait ends when it
    // reaches zero or after 2 s.
    while (whole && ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0 &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    // The recorder is stopped before the FIFO is closed, so the source does not see its writer go
    // away before the stop.
    recorder.stop();
    ::close(fd);
    return whole && unread == 0;
}

// A tone that ends at the release is whole in the file: what the server still
// held at the stop is read before the capture ends. The moment the tail is
// under way differs from round to round, so there are several.
TEST_F(PulseRecorderTest, ASoundThatEndsAtTheReleaseIsWholeInTheFile) {
    const auto& microphone = addSource(QStringLiteral("mic_tail"), QStringLiteral("Testmikrofon Ende"));
    ASSERT_TRUE(PulseServer::makeDefault(microphone));
    // Loud to its last sample: a missing end is a missing part of the tone.
    const std::vector<std::int16_t> fed = tone(0.5, 16000, 1, 440, 0.5);
    // Each of the four rounds uses the same recorder and deletes its file before the next round
    // starts.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(start(), std::nullopt);
        ASSERT_TRUE(playThenStop(microphone, fed, recorder));
        const auto wav = readWav<std::int16_t>(recorder.url());
        QFile::remove(recorder.url());
        ASSERT_GE(wav.samples.size(), fed.size())
            << "the last " << fed.size() - wav.samples.size() << " samples are missing";
        int worst = 0;
        // Only the first `fed.size()` samples are compared; anything after the tone is not
        // checked.
        for (std::size_t i = 0; i < fed.size(); ++i)
            worst = std::max(worst, std::abs(wav.samples[i] - fed[i]));
        EXPECT_LE(worst, 1);
    }
    // After all rounds, no capture stream is left open.
    EXPECT_EQ(captureStreams(), 0);
}

TEST_F(PulseRecorderTest, ListsMicrophonesButNoMonitors) {
    const QString first = addSource(QStringLiteral("mic_a"), QStringLiteral("Testmikrofon A")).name;
    const QString second = addSource(QStringLiteral("mic_b"), QStringLiteral("Testmikrofon B")).name;

    using AudioDevices::Device;
    // Both of the first two fields hold the source's name, and the third holds the description the
    // source was given.
    const Device a{first, first, QStringLiteral("Testmikrofon A")};
    const Device b{second, second, QStringLiteral("Testmikrofon B")};
    // Exactly the two pipe sources are listed, in the order they were added. No monitor source is
    // among them.
    EXPECT_EQ(AudioDevices::inputs(), (std::vector<Device>{a, b}));

    // With no stored choice, no device counts as selected.
    EXPECT_EQ(AudioDevices::selected(), std::nullopt);
    UserDefaults::standard().set(AudioDevices::microphoneKey, second.toStdString());
    EXPECT_EQ(AudioDevices::selected(), b);
    // A stored name that is not among the listed inputs selects nothing.
    UserDefaults::standard().set(AudioDevices::microphoneKey, "nullsink.monitor");
    EXPECT_EQ(AudioDevices::selected(), std::nullopt);
}

TEST_F(PulseRecorderTest, RecordsTheStoredMicrophoneOrElseTheDefault) {
    const auto& a = addSource(QStringLiteral("mic_a"), QStringLiteral("Testmikrofon A"));
    const auto& b = addSource(QStringLiteral("mic_b"), QStringLiteral("Testmikrofon B"));
    ASSERT_TRUE(PulseServer::makeDefault(a));
    // Both sources play a looping 300 Hz tone. A, the default, plays at 0.2 and B at 0.6, so the
    // peak shows which one was recorded.
    feed(a, tone(1, 16000, 1, 300, 0.2), true);
    feed(b, tone(1, 16000, 1, 300, 0.6), true);

    struct Case {
        QString stored;
        QString device;
        double rms;
    };
    const Case cases[] = {
        {b.name, QStringLiteral("Testmikrofon B"), 0.6 / std::numbers::sqrt2},
        {QStringLiteral("usb-headset-gone"), QStringLiteral("Testmikrofon A"), 0.2 / std::numbers::sqrt2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // The list is cleared for each case, so exactly one device report is expected per start.
        devices.clear();
        UserDefaults::standard().set(AudioDevices::microphoneKey, c.stored.toStdString());
        ASSERT_EQ(start(), std::nullopt);
        // Ten blocks are enough to measure the level before the stop.
        EXPECT_TRUE(waitForBuffers(10));
        recorder.stop();
        EXPECT_EQ(devices, QStringList{c.device});
        EXPECT_NEAR(recorder.peak(), c.rms, 0.02);
        QFile::remove(recorder.url());
    }
}

TEST_F(PulseRecorderTest, CarriesOnWithTheDefaultWhenTheMicrophoneIsUnplugged) {
    const auto& a = addSource(QStringLiteral("mic_a"), QStringLiteral("Testmikrofon A"));
    const auto& b = addSource(QStringLiteral("mic_b"), QStringLiteral("Testmikrofon B"));
    ASSERT_TRUE(PulseServer::makeDefault(a));
    feed(a, tone(1, 16000, 1, 300, 0.2), true);
    feed(b, tone(1, 16000, 1, 300, 0.6), true);

    ASSERT_EQ(start(), std::nullopt);
    // About a second of A is recorded before it is unplugged.
    ASSERT_TRUE(waitForBuffers(25));
    unplug(a);
    // The second device report is B, taken over as the new default after A disappears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return devices.size() == 2; }, 3000)) << text(devices);
    const int before = recorder.buffers();
    // Another 25 blocks make sure B's part of the file is longer than the 4800 samples checked at
    // its end.
    EXPECT_TRUE(waitForBuffers(before + 25));
    recorder.stop();

    EXPECT_EQ(devices, (QStringList{QStringLiteral("Testmikrofon A"), QStringLiteral("Testmikrofon B")}));
    // A switch to another microphone counts as no interruption.
    EXPECT_TRUE(interruptions.isEmpty());
    const QStringList expected{QStringLiteral("Aufnahme-Start: Testmikrofon A"),
                               QStringLiteral("Mikrofon weg: Testmikrofon A"),
                               QStringLiteral("Aufnahme-Start: Testmikrofon B")};
    EXPECT_EQ(diagLogLinesFrom({QStringLiteral("Aufnahme-"), QStringLiteral("Mikrofon weg")}), expected);

    // One file: first the one microphone, then the other.
    const auto wav = readWav<std::int16_t>(recorder.url());
    ASSERT_GT(wav.samples.size(), 16000u);
    // 4800 samples are 300 ms. The file begins at A's level and ends at B's, in a single file.
    EXPECT_NEAR(loudest(wav.samples, 0, 4800), 0.2, 0.01);
    EXPECT_NEAR(loudest(wav.samples, wav.samples.size() - 4800, 4800), 0.6, 0.01);
    QFile::remove(recorder.url());
}

TEST_F(PulseRecorderTest, ReportsTheInterruptionWhenTheOnlyMicrophoneGoes) {
    const auto& a = addSource(QStringLiteral("mic_a"), QStringLiteral("Testmikrofon A"));
    ASSERT_TRUE(PulseServer::makeDefault(a));
    feed(a, tone(1, 16000, 1, 300, 0.2), true);

    ASSERT_EQ(start(), std::nullopt);
    // 3200 frames, or 200 ms, are on disk before the only microphone is unplugged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return framesOnDisk(recorder.url()) >= 3200; }, 3000));
    unplug(a);
    // The server now offers its output's monitor as default source: never a microphone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !interruptions.isEmpty(); }, 3000));
    EXPECT_EQ(interruptions,
              QStringList{QStringLiteral("Das Mikrofon ist nicht mehr da, die Aufnahme wurde beendet.")});
    EXPECT_EQ(devices, QStringList{QStringLiteral("Testmikrofon A")});
    // The recorder closes its capture stream by itself when the interruption comes, before stop is
    // called.
    EXPECT_EQ(captureStreams(), 0);
    EXPECT_EQ(diagLogLinesFrom({QStringLiteral("Mikrofon weg"), QStringLiteral("Aufnahme")}),
              (QStringList{QStringLiteral("Aufnahme-Start: Testmikrofon A"),
                           QStringLiteral("Mikrofon weg: Testmikrofon A"),
                           QStringLiteral("Aufnahme nicht fortsetzbar: Kein Mikrofon verfügbar.")}));

    // Stop still works after an interruption, and the file keeps what was recorded before it.
    recorder.stop();
    const auto wav = readWav<std::int16_t>(recorder.url());
    EXPECT_EQ(wav.info.samplerate, 16000);
    EXPECT_GE(wav.samples.size(), 3200u);
    QFile::remove(recorder.url());
}

TEST_F(PulseRecorderTest, ReportsTheInterruptionWhenTheServerGoes) {
    // This server is separate from the suite's shared one, so crashing it leaves the other tests
    // their server.
    auto doomed = std::make_unique<PulseServer>();
    ASSERT_TRUE(doomed->ready()) << doomed->error().toStdString();
    const auto microphone =
        doomed->addPipeSource(QStringLiteral("mic_doomed"), QStringLiteral("Testmikrofon Z"));
    ASSERT_TRUE(microphone && PulseServer::makeDefault(*microphone));
    // The backend connects to the address in PULSE_SERVER, read after the second server has
    // started.
    PulseAudioBackend doomedBackend(qEnvironmentVariable("PULSE_SERVER"));
    // It shares the fixture's scheduler but has its own backend and callback.
    Recorder doomedRecorder(doomedBackend, scheduler);
    QStringList interrupted;
    doomedRecorder.setOnInterrupted([&](const QString& message) { interrupted << message; });
    FifoFeeder feeder(*microphone, tone(1, 16000, 1, 300, 0.2), true);

    std::optional<std::optional<EngineError>> result;
    doomedRecorder.start([&](std::optional<EngineError> error) { result = error; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    ASSERT_EQ(*result, std::nullopt);
    // At least five blocks must arrive before the crash, so the recording is running when the
    // server dies.
    ASSERT_TRUE(QTest::qWaitFor([&] { return doomedRecorder.buffers() >= 5; }, 3000));
    doomed->crash();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !interrupted.isEmpty(); }, 5000));
    EXPECT_EQ(interrupted,
              QStringList{QStringLiteral("Das Mikrofon ist nicht mehr da, die Aufnahme wurde beendet.")});
    const QStringList lines =
        diagLogLinesFrom({QStringLiteral("Aufnahme-Laufzeitfehler"), QStringLiteral("Mikrofon weg"),
                          QStringLiteral("Aufnahme nicht")});
    // The first line carries the runtime error text, which varies, so only its prefix is checked.
    // The other two lines are checked in full.
    ASSERT_EQ(lines.size(), 3) << text(lines);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Aufnahme-Laufzeitfehler: "))) << text(lines);
    EXPECT_EQ(lines[1], QStringLiteral("Mikrofon weg: Testmikrofon Z"));
    EXPECT_EQ(lines[2], QStringLiteral("Aufnahme nicht fortsetzbar: Kein Mikrofon verfügbar."));
    doomedRecorder.stop();
    // What was captured before the crash stays in the file.
    EXPECT_GT(readWav<std::int16_t>(doomedRecorder.url()).samples.size(), 0u);
    QFile::remove(doomedRecorder.url());
}

TEST_F(PulseRecorderTest, RecordsA48kHzStereoMicrophoneAt16kHzMono) {
    // 48 kHz stereo, so the recorder has to resample and mix down to mono.
    const auto& microphone =
        addSource(QStringLiteral("mic_48k"), QStringLiteral("Testmikrofon 48 kHz"), 48000, 2);
    ASSERT_TRUE(PulseServer::makeDefault(microphone));

    ASSERT_EQ(start(), std::nullopt);
    // A second of the tone, then 0.2 s of silence.
    std::vector<std::int16_t> fed = tone(1, 48000, 2, 440, 0.5);
    // 2 × 9600 interleaved samples are 9600 stereo frames, which is 0.2 s of silence at 48 kHz.
    fed.resize(fed.size() + 2 * 9600, 0);
    FifoFeeder& feeder = feed(microphone, fed, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return feeder.finished(); }, 4000));
    // 15800 frames is just under one second at 16 kHz.
    EXPECT_TRUE(QTest::qWaitFor([&] { return framesOnDisk(recorder.url()) >= 15800; }, 2000));
    recorder.stop();

    const auto wav = readWav<std::int16_t>(recorder.url());
    EXPECT_EQ(wav.info.samplerate, 16000);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_GE(wav.samples.size(), 15800u);
    // 19200 frames is 1.2 s at 16 kHz; 400 more frames are allowed on top.
    EXPECT_LE(wav.samples.size(), 19200u + 400);
    int crossings = 0;
    // Samples 1601 to 14399 are checked, about 0.8 s that skips the first 100 ms. A 440 Hz tone
    // crosses zero 2 × 440 times a second, so about 704 crossings are expected, give or take 6.
    for (std::size_t i = 1601; i < 14400; ++i)
        crossings += (wav.samples[i - 1] < 0) != (wav.samples[i] < 0);
    EXPECT_NEAR(crossings, 2 * 440 * 0.8, 6);
    // Both channels carry the same tone, so the mono result keeps the 0.5 level without halving or
    // doubling it.
    EXPECT_NEAR(loudest(wav.samples, 1600, 12800), 0.5, 0.03);
    QFile::remove(recorder.url());
}

TEST_F(PulseRecorderTest, DiscardRightAfterStartLeavesNoFile) {
    const auto& a = addSource(QStringLiteral("mic_a"), QStringLiteral("Testmikrofon A"));
    ASSERT_TRUE(PulseServer::makeDefault(a));
    feed(a, tone(1, 16000, 1, 300, 0.2), true);

    bool completed = false;
    // The completion must still come, with no error, even though discard is called before it.
    recorder.start([&](std::optional<EngineError> error) {
        EXPECT_EQ(error, std::nullopt);
        completed = true;
    });
    recorder.discard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, 5000));
    recorder.stop(); // waits behind the discard

    // No file and no capture stream are left after a discard.
    EXPECT_FALSE(QFile::exists(recorder.url()));
    EXPECT_EQ(captureStreams(), 0);
}

// A listening socket that never answers: the server of a hung sound daemon.
class SilentSocket {
public:
    // The socket is bound and listening but never accepts. Clients can connect into its backlog of
    // 4 but never get an answer.
    explicit SilentSocket(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The address is zero-filled, and at most the size of sun_path minus one bytes are copied,
        // so the path always ends in a NUL.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::copy_n(name.constData(), std::min<std::size_t>(name.size(), sizeof(address.sun_path) - 1),
                    address.sun_path);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        ::listen(fd_, 4);
    }
    // Closing the descriptor leaves the socket's file on disk, so the test deletes the path before
    // binding.
    ~SilentSocket() { ::close(fd_); }

private:
    int fd_ = -1;
};

// This is a plain test without the fixture: the backend is built directly on an address, and the
// platform is not swapped.
TEST(PulseAudioBackendWithoutServer, GivesNoInputsAndNoRecordingWithoutHanging) {
    const QString folder = test::temporaryHome();
    const QString silentPath = folder + QStringLiteral("/silent");
    // Binding fails if the path already exists from an earlier run.
    QFile::remove(silentPath);
    SilentSocket silent(silentPath);

    struct Case {
        const char* name;
        QString address;
    };
    const Case cases[] = {
        {"nobody listens", QStringLiteral("unix:") + folder + QStringLiteral("/nothing-here")},
        {"a server that never answers", QStringLiteral("unix:") + silentPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        PulseAudioBackend backend(c.address);
        QtScheduler scheduler;
        EXPECT_TRUE(backend.inputs().empty());
        EXPECT_EQ(backend.defaultInput(), std::nullopt);

        // A stored microphone is set, so the start also has to try the stored device on an
        // unreachable server.
        UserDefaults::standard().set(AudioDevices::microphoneKey, "mic_a");
        Recorder recorder(backend, scheduler);
        std::optional<std::optional<EngineError>> result;
        recorder.start([&](std::optional<EngineError> error) { result = error; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        ASSERT_TRUE(result->has_value());
        // Both kinds of missing server end in the recorder's no-input error.
        EXPECT_EQ(result->value(), Recorder::noInput());
        EXPECT_FALSE(QFile::exists(recorder.url()));
        recorder.stop();
        // Four questions to the server, each given up after a second at most.
        EXPECT_LT(clock.elapsed(), 6000);
        // The stored choice is removed so that the next case and later tests start without one.
        UserDefaults::standard().remove(AudioDevices::microphoneKey);
    }
}

// The program's microphone self-test, with an empty runtime folder of its own.
bool startSelfTest(QProcess& process, const QString& runtime, const QStringList& arguments) {
    // The child's stderr goes straight to the test's stderr.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The runtime folder is emptied and created again, so whatever it holds afterwards comes from
    // this run. The function only gives false when the folder cannot be created.
    QDir(runtime).removeRecursively();
    if (!QDir().mkpath(runtime))
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // XDG_RUNTIME_DIR points the child's runtime files into this folder.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    process.setProcessEnvironment(environment);
    // This call does not wait for the process. A failed launch shows up when the caller's
    // waitForFinished returns false.
    process.start(QStringLiteral(SAGWERK_BINARY), arguments);
    return true;
}

TEST_F(PulseRecorderTest, MicrophoneSelfTestRecordsEachDeviceThenTheDefault) {
    const auto& a = addSource(QStringLiteral("mic_a"), QStringLiteral("Testmikrofon A"));
    const auto& b = addSource(QStringLiteral("mic_b"), QStringLiteral("Testmikrofon B"));
    ASSERT_TRUE(PulseServer::makeDefault(a));
    feed(a, tone(1, 16000, 1, 300, 0.2), true);
    feed(b, tone(1, 16000, 1, 300, 0.6), true);
    // A is stored as the user's choice; the self-test must leave that choice unchanged.
    UserDefaults::standard().set(AudioDevices::microphoneKey, a.name.toStdString());

    QProcess process;
    // A runtime folder of its own, to see that its recordings are cleared away.
    const QString runtime = test::temporaryHome() + QStringLiteral("/self-test-run");
    // Arguments before the switch are no device IDs.
    ASSERT_TRUE(startSelfTest(process, runtime,
                              {QStringLiteral("--irgendwas"), QStringLiteral("--mic-test"), b.name}));
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    const QStringList lines =
        diagLogLinesFrom({QStringLiteral("Selbsttest"), QStringLiteral("Aufnahme-Start")});
    const QRegularExpression result(
        QStringLiteral("^Selbsttest Ergebnis: (\\d+) Blöcke, Spitzenpegel (\\d\\.\\d{4})$"));
    // Eight lines in this order: start, then B's name, recording start and result, then the
    // default's name, recording start and result, then the end.
    ASSERT_EQ(lines.size(), 8) << text(lines);
    EXPECT_EQ(lines[0], QStringLiteral("Selbsttest Start, Mikrofonrecht: true"));
    EXPECT_EQ(lines[1], QStringLiteral("Selbsttest: Testmikrofon B"));
    EXPECT_EQ(lines[2], QStringLiteral("Aufnahme-Start: Testmikrofon B"));
    EXPECT_EQ(lines[4], QStringLiteral("Selbsttest: Systemstandard"));
    // The default source is A, so the "Systemstandard" round records from A.
    EXPECT_EQ(lines[5], QStringLiteral("Aufnahme-Start: Testmikrofon A"));
    EXPECT_EQ(lines[7], QStringLiteral("Selbsttest Ende"));
    struct Expected {
        int line;
        double rms;
    };
    for (const Expected e :
         {Expected{3, 0.6 / std::numbers::sqrt2}, Expected{6, 0.2 / std::numbers::sqrt2}}) {
        const auto match = result.match(lines[e.line]);
        ASSERT_TRUE(match.hasMatch()) << lines[e.line].toStdString();
        EXPECT_GE(match.captured(1).toInt(), 50); // 3 s of 40 to 60 ms blocks
        EXPECT_NEAR(match.captured(2).toDouble(), e.rms, 0.02);
    }

    // The choice is back as it was; the test recordings are gone.
    EXPECT_EQ(UserDefaults(UserDefaults::standard().path()).get<QString>(AudioDevices::microphoneKey),
              a.name);
    // The recordings the self-test made in its runtime folder are deleted.
    EXPECT_EQ(QDir(runtime).entryList(QDir::Files), QStringList{});
}

// A self-test ended by a signal or killed while it records from the device
// under test runs no code that could put the user's choice back: the choice
// must still be the user's, in the file the next start reads.
TEST_F(PulseRecorderTest, AnInterruptedSelfTestLeavesTheUsersMicrophone) {
    const auto& a = addSource(QStringLiteral("mic_a"), QStringLiteral("Testmikrofon A"));
    const auto& b = addSource(QStringLiteral("mic_b"), QStringLiteral("Testmikrofon B"));
    ASSERT_TRUE(PulseServer::makeDefault(a));
    feed(a, tone(1, 16000, 1, 300, 0.2), true);
    feed(b, tone(1, 16000, 1, 300, 0.6), true);

    struct Case {
        const char* name;
        int signal;
    };
    // SIGTERM and SIGINT can be handled by the program, but SIGKILL cannot. The stored choice must
    // survive all three.
    for (const Case c : {Case{"SIGTERM", SIGTERM}, Case{"Ctrl+C", SIGINT}, Case{"SIGKILL", SIGKILL}}) {
        SCOPED_TRACE(c.name);
        // A is stored again before each round, so each round starts from the same choice.
        UserDefaults::standard().set(AudioDevices::microphoneKey, a.name.toStdString());
        QProcess process;
        // Its recording in progress stays behind where nothing else looks.
        const QString runtime = test::temporaryHome() + QStringLiteral("/interrupted-self-test");
        // Without the stray argument this time, `--mic-test` is followed by B alone.
        ASSERT_TRUE(startSelfTest(process, runtime, {QStringLiteral("--mic-test"), b.name}));
        QElapsedTimer clock;
        clock.start();
        // Recording from the device under test.
        ASSERT_TRUE(
            QTest::qWaitFor([] { return capturedSources() == QStringList{QStringLiteral("mic_b")}; }, 10000))
            << text(capturedSources());
        // The signal arrives no earlier than 1.5 s after the start. A negative remainder becomes
        // zero.
        QTest::qWait(static_cast<int>(std::max<qint64>(0, 1500 - clock.elapsed())));
        ::kill(static_cast<pid_t>(process.processId()), c.signal);
        ASSERT_TRUE(process.waitForFinished(10000));
        // The server drops the capture stream once the process is gone, whichever signal ended it.
        EXPECT_TRUE(QTest::qWaitFor([] { return captureStreams() == 0; }, 5000));

        // "(none)" stands in for a missing key, so a lost choice fails with a readable message
        // instead of an empty value.
        EXPECT_EQ(UserDefaults(UserDefaults::standard().path())
                      .get<QString>(AudioDevices::microphoneKey)
                      .value_or(QStringLiteral("(none)"))
                      .toStdString(),
                  a.name.toStdString());
        // The folder is removed, because each round's interrupted recording stays behind in it.
        QDir(runtime).removeRecursively();
    }
}

} // namespace
