#include "engine/Recorder.h"

#include "engine/AudioDevices.h"
#include "platform/Platform.h"
#include "stores/DiagLog.h"
#include "stores/Paths.h"
#include "stores/Scheduler.h"
#include "stores/SystemLog.h"
#include "stores/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace sagwerk {

namespace {

constexpr int targetRate = 16000;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

EngineError fileError(const QString& detail) {
    return {QStringLiteral("fileError(%1)").arg(detail),
            QStringLiteral("Die Aufnahmedatei lässt sich nicht anlegen: %1").arg(detail)};
}

// The file took only part of a block: a full folder above all.
EngineError writeError(int error, const QString& folder) {
    const QString reason = error == 0 ? QStringLiteral("?") : systemError(error);
    const QString detail = error == ENOSPC || error == EDQUOT
                               ? QStringLiteral("Im Ordner %1 ist kein Platz mehr.").arg(folder)
                               : reason;
    return {QStringLiteral("writeError(%1)").arg(reason),
            QStringLiteral("Die Aufnahme ist unvollständig: %1").arg(detail)};
}

// The platform's reason an input could not be opened, as the start's error.
EngineError openError(const QString& reason) {
    return {QStringLiteral("openError(%1)").arg(reason), reason};
}

// libsndfile would leave the mode to the umask; recordings are for the user's
// eyes only. Always a new file: in a shared temporary folder a name planted
// beforehand (a link above all) must not receive the recording.
SNDFILE* createWav(const QString& path, const SF_INFO& format, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::open(name.constData(), flags, 0600);
    if (fd < 0) {
        *error = systemError(errno);
        return nullptr;
    }
    SF_INFO info = format;
    // The descriptor now belongs to libsndfile, which may close it on failure
    // too: never close it here, its number may already be someone else's.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        *error = QString::fromUtf8(sf_strerror(nullptr));
        // Made exclusively just now, so it is ours to remove.
        ::unlink(name.constData());
        return nullptr;
    }
    // Resampled or raised speech may overshoot 1.0: clip instead of wrapping round.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return file;
}

} // namespace

// From one capture format to 16 kHz mono: channels are averaged, then
// libsamplerate changes the rate. Keeps its filter state from block to block.
struct Recorder::Converter {
    Format format{};
    SRC_STATE* state = nullptr;
    std::vector<float> mono;

    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (state)
            src_delete(state);
    }

    static std::unique_ptr<Converter> make(Format format) {
        if (format.channels < 1 || !src_is_valid_ratio(targetRate / format.sampleRate))
            return nullptr;
        auto converter = std::make_unique<Converter>();
        converter->format = format;
        if (format.sampleRate != targetRate) {
            int error = 0;
            converter->state = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
            if (!converter->state)
                return nullptr;
        }
        return converter;
    }

    // The number of frames made, or -1.
    long convert(const float* samples, std::size_t frames, float* out, std::size_t capacity) {
        const float* source = samples;
        if (format.channels > 1) {
            const auto channels = static_cast<std::size_t>(format.channels);
            mono.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (std::size_t c = 0; c < channels; ++c)
                    sum += samples[i * channels + c];
                mono[i] = sum / static_cast<float>(channels);
            }
            source = mono.data();
        }
        if (!state) {
            const std::size_t count = std::min(frames, capacity);
            std::copy_n(source, count, out);
            return static_cast<long>(count);
        }
        std::size_t used = 0;
        std::size_t made = 0;
        while (used < frames && made < capacity) {
            SRC_DATA data{};
            data.data_in = source + used;
            data.input_frames = static_cast<long>(frames - used);
            data.data_out = out + made;
            data.output_frames = static_cast<long>(capacity - made);
            data.src_ratio = targetRate / format.sampleRate;
            if (src_process(state, &data) != 0)
                return -1;
            if (data.input_frames_used == 0 && data.output_frames_gen == 0)
                break;
            used += static_cast<std::size_t>(data.input_frames_used);
            made += static_cast<std::size_t>(data.output_frames_gen);
        }
        return static_cast<long>(made);
    }
};

struct Recorder::Handlers {
    std::function<void(const QString&)> onInterrupted;
    std::function<void(const QString&)> onDevice;
};

namespace {

const QString recordingPrefix = QStringLiteral("diktat-");

// "diktat-" and a UUID in the upper-case form start() makes, then ".wav" or
// normalize()'s ".norm.wav".
bool isRecordingName(const char* name) {
    const QLatin1String text(name);
    constexpr qsizetype uuidLength = 36;
    if (!text.startsWith(recordingPrefix) || text.size() < recordingPrefix.size() + uuidLength)
        return false;
    const QLatin1String uuid = text.sliced(recordingPrefix.size(), uuidLength);
    const QLatin1String rest = text.sliced(recordingPrefix.size() + uuidLength);
    const QUuid parsed = QUuid::fromString(uuid);
    return !parsed.isNull() && parsed.toString(QUuid::WithoutBraces).toUpper() == uuid &&
           (rest == QLatin1String(".wav") || rest == QLatin1String(".norm.wav"));
}

} // namespace

Recorder::Recorder()
    : Recorder(*platform().audio, *platform().scheduler) {}

Recorder::Recorder(AudioBackend& backend, Scheduler& scheduler)
    : backend_(backend)
    , scheduler_(scheduler)
    , handlers_(std::make_shared<Handlers>())
    , url_(Paths::temporaryDirectory() + QStringLiteral("/diktat.wav")) {}

Recorder::~Recorder() {
    queue_.sync([this] { stopSession(); });
    sampleQueue_.sync([this] { closeFile(); });
}

EngineError Recorder::noInput() {
    return {QStringLiteral("noInput"), QStringLiteral("Kein Mikrofon verfügbar.")};
}

void Recorder::setOnInterrupted(std::function<void(const QString&)> handler) {
    handlers_->onInterrupted = std::move(handler);
}

void Recorder::setOnDevice(std::function<void(const QString&)> handler) {
    handlers_->onDevice = std::move(handler);
}

void Recorder::start(std::function<void(std::optional<EngineError>)> completion) {
    url_ = Paths::temporaryDirectory() + QLatin1Char('/') + recordingPrefix +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    level_ = 0;
    peak_ = 0;
    buffers_ = 0;
    failure_.reset();

    queue_.async([this, url = url_, override = microphoneOverride_, completion = std::move(completion)] {
        std::optional<EngineError> error;
        SF_INFO format{};
        format.samplerate = targetRate;
        format.channels = 1;
        format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        QString why;
        if (SNDFILE* file = createWav(url, format, &why)) {
            // A recording cut short by a crash stays a valid file.
            sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
            sampleQueue_.sync([&] {
                closeFile();
                file_ = file;
                fileFolder_ = QFileInfo(url).path();
                framesWritten_ = 0;
                writeFailure_.reset();
                converter_.reset();
            });
            error = startSession(preferredDevice(override));
        } else {
            error = fileError(why);
        }
        if (error) {
            DiagLog::write(QStringLiteral("Aufnahme-Start fehlgeschlagen: ") + error->message);
            stopSession();
            sampleQueue_.sync([this] { closeFile(); });
            QFile::remove(url);
        }
        scheduler_.post([completion, error] { completion(error); });
    });
}

void Recorder::stop() {
    queue_.sync([this] {
        // What was said up to the release still belongs to the recording.
        if (session_)
            session_->finish();
        stopSession();
    });
    // Behind every block already handed over, so the file is complete.
    std::optional<EngineError> failure;
    sampleQueue_.sync([&] {
        closeFile();
        failure = writeFailure_;
    });
    failure_ = std::move(failure);
    level_ = 0;
}

void Recorder::discard() {
    const QString url = url_;
    level_ = 0;
    queue_.async([this, url] {
        stopSession();
        sampleQueue_.sync([this] { closeFile(); });
        QFile::remove(url);
    });
}

std::optional<AudioInput> Recorder::preferredDevice(const std::optional<QString>& override) const {
    const auto wanted =
        override ? override : UserDefaults::standard().get<QString>(AudioDevices::microphoneKey);
    if (wanted && !wanted->isEmpty())
        for (AudioInput& input : backend_.inputs())
            if (input.uid == *wanted)
                return input;
    return backend_.defaultInput();
}

std::optional<EngineError> Recorder::startSession(const std::optional<AudioInput>& device) {
    stopSession();
    if (!device)
        return noInput();

    const std::uint64_t number = ++sessionNumber_;
    AudioBackend::Callbacks callbacks;
    callbacks.onBlock = [this](const AudioBlock& block) {
        // The capture thread must not wait for the disk: copy and hand over.
        std::vector<float> samples(block.samples,
                                   block.samples + block.frames * static_cast<std::size_t>(block.channels));
        sampleQueue_.async(
            [this, samples = std::move(samples), format = Format{block.channels, block.sampleRate}] {
                captured(samples, format);
            });
    };
    callbacks.onLost = [this, number, lost = *device] {
        queue_.async([this, number, lost] { deviceLost(number, lost); });
    };
    callbacks.onFailed = [this, number, lost = *device](const QString& reason) {
        DiagLog::write(QStringLiteral("Aufnahme-Laufzeitfehler: ") +
                       (reason.isEmpty() ? QStringLiteral("?") : reason));
        queue_.async([this, number, lost] { deviceLost(number, lost); });
    };

    QString reason;
    auto stream = backend_.open(device->uid, std::move(callbacks), &reason);
    if (!stream)
        return reason.isEmpty() ? noInput() : openError(reason);
    // Before the capture starts: the first block's line can only follow it.
    DiagLog::write(QStringLiteral("Aufnahme-Start: ") + device->name);
    if (!stream->start(&reason))
        return reason.isEmpty() ? noInput() : openError(reason);
    session_ = std::move(stream);
    sessionDevice_ = device;
    scheduler_.post([handlers = handlers_, name = device->name] {
        if (handlers->onDevice)
            handlers->onDevice(name);
    });
    return std::nullopt;
}

void Recorder::stopSession() {
    // No callback of the stream runs once it is destroyed.
    session_.reset();
    sessionDevice_.reset();
}

void Recorder::deviceLost(std::uint64_t session, const AudioInput& device) {
    // Ended meanwhile, or a late report about a session already replaced.
    if (!session_ || session != sessionNumber_)
        return;
    DiagLog::write(QStringLiteral("Mikrofon weg: ") + device.name);
    stopSession();

    std::optional<EngineError> error = noInput();
    if (const auto fallback = backend_.defaultInput(); fallback && fallback->uid != device.uid) {
        error = startSession(fallback);
        if (!error)
            return;
    }
    DiagLog::write(QStringLiteral("Aufnahme nicht fortsetzbar: ") + error->message);
    // The file stays open: the controller ends the recording with stop().
    scheduler_.post([handlers = handlers_] {
        if (handlers->onInterrupted)
            handlers->onInterrupted(interruptedMessage);
    });
}

void Recorder::captured(const std::vector<float>& samples, Format format) {
    if (!file_ || writeFailure_ || format.channels < 1 || !(format.sampleRate > 0))
        return;
    const std::size_t frames = samples.size() / static_cast<std::size_t>(format.channels);
    if (frames == 0)
        return;
    if (buffers_.load(std::memory_order_relaxed) == 0) {
        QString description =
            QStringLiteral("%1 ch, %2 Hz, Float32").arg(format.channels).arg(format.sampleRate);
        if (format.channels > 1)
            description += QStringLiteral(", interleaved");
        DiagLog::write(QStringLiteral("Erster Audio-Block: ") + description);
    }
    buffers_.fetch_add(1, std::memory_order_relaxed);

    const float* block = samples.data();
    std::size_t count = frames;
    if (format != Format{1, targetRate}) {
        if (!converter_ || converter_->format != format)
            converter_ = Converter::make(format);
        if (!converter_)
            return;
        const auto capacity =
            static_cast<std::size_t>(static_cast<double>(frames) * targetRate / format.sampleRate) + 16;
        converted_.resize(capacity);
        const long made = converter_->convert(samples.data(), frames, converted_.data(), capacity);
        if (made < 0)
            return;
        block = converted_.data();
        count = static_cast<std::size_t>(made);
    }
    if (count == 0)
        return;

    float sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += block[i] * block[i];
    const float rms = std::sqrt(sum / static_cast<float>(count));
    level_.store(level_.load(std::memory_order_relaxed) * 0.6f + std::min(8 * rms, 1.0f) * 0.4f,
                 std::memory_order_relaxed);
    if (rms >= peak_.load(std::memory_order_relaxed))
        peak_.store(rms, std::memory_order_relaxed);

    errno = 0;
    const sf_count_t written = sf_writef_float(file_, block, static_cast<sf_count_t>(count));
    if (written == static_cast<sf_count_t>(count))
        framesWritten_ += written;
    else
        writeFailed(std::max<sf_count_t>(written, 0), errno);
}

void Recorder::writeFailed(std::int64_t written, int error) {
    framesWritten_ += written;
    // libsndfile counts later blocks as written although the disk takes none
    // of them, and its header claims them: nothing more is written, and the
    // file ends, header included, with what really is on disk.
    sf_count_t kept = framesWritten_;
    if (sf_command(file_, SFC_FILE_TRUNCATE, &kept, sizeof kept) != 0)
        DiagLog::write(QStringLiteral("Aufnahme lässt sich nicht kürzen: ") +
                       QString::fromUtf8(sf_strerror(file_)));
    writeFailure_ = writeError(error, fileFolder_);
    DiagLog::write(QStringLiteral("Aufnahme unvollständig nach %1 s: ")
                       .arg(static_cast<double>(framesWritten_) / targetRate, 0, 'f', 2) +
                   writeFailure_->printed);
    // Ended as if the key had been released: nothing said from now on is kept.
    scheduler_.post([handlers = handlers_, message = writeFailure_->message] {
        if (handlers->onInterrupted)
            handlers->onInterrupted(message);
    });
}

void Recorder::closeFile() {
    if (!file_)
        return;
    sf_close(file_);
    file_ = nullptr;
}

void Recorder::removeLeftovers(const QString& folder) {
    Paths::removeOwnFiles(folder, isRecordingName);
}

void Recorder::normalize(const QString& url, float targetPeak, float maxGain) {
    const QFileInfo recording(url);
    const QString temporary =
        recording.path() + QLatin1Char('/') + recording.completeBaseName() + QStringLiteral(".norm.wav");
    SNDFILE* input = nullptr;
    SNDFILE* output = nullptr;
    bool created = false;
    const auto fail = [&](const QString& why) {
        if (output)
            sf_close(output);
        // Only a file of our own: a name someone else planted stays.
        if (created)
            QFile::remove(temporary);
        SystemLog::write(QStringLiteral("sag-werk: Normalisieren fehlgeschlagen: ") + why);
    };

    SF_INFO format{};
    input = sf_open(QFile::encodeName(url).constData(), SFM_READ, &format);
    if (!input)
        return fail(QString::fromUtf8(sf_strerror(nullptr)));
    // Closed on every way out.
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> reading(input, sf_close);
    if (format.frames <= 0 || format.channels < 1)
        return;

    // The header's frame count is only a claim (a few bytes of FLAC can
    // claim billions of frames): the file is read in chunks, twice, never
    // whole.
    const auto channels = static_cast<std::size_t>(format.channels);
    const sf_count_t chunkFrames = std::max<sf_count_t>(1, 65536 / format.channels);
    std::vector<float> chunk(static_cast<std::size_t>(chunkFrames) * channels);
    const auto readChunk = [&] { return sf_readf_float(input, chunk.data(), chunkFrames); };

    float loudest = 0;
    sf_count_t frames = 0;
    for (sf_count_t got; (got = readChunk()) > 0;) {
        frames += got;
        for (sf_count_t i = 0; i < got; ++i)
            loudest = std::max(loudest, std::abs(chunk[static_cast<std::size_t>(i) * channels]));
    }
    if (frames != format.frames)
        return fail(
            sf_error(input) != SF_ERR_NO_ERROR
                ? QString::fromUtf8(sf_strerror(input))
                : QStringLiteral("Die Datei enthält %1 statt %2 Frames.").arg(frames).arg(format.frames));
    if (!(loudest > 0 && targetPeak * 0.5f > loudest))
        return;
    const float gain = std::min(maxGain, targetPeak / loudest);

    QString why;
    output = createWav(temporary, format, &why);
    if (!output)
        return fail(why);
    created = true;
    if (sf_seek(input, 0, SEEK_SET) != 0)
        return fail(QString::fromUtf8(sf_strerror(input)));
    sf_count_t written = 0;
    for (sf_count_t got; (got = readChunk()) > 0;) {
        for (sf_count_t i = 0; i < got; ++i)
            chunk[static_cast<std::size_t>(i) * channels] *= gain;
        const sf_count_t put = sf_writef_float(output, chunk.data(), got);
        written += put;
        if (put != got)
            break;
    }
    const QString writeError = QString::fromUtf8(sf_strerror(output));
    const int closed = sf_close(std::exchange(output, nullptr));
    if (closed != 0 || written != frames)
        return fail(writeError);
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(url).constData()) != 0)
        return fail(systemError(errno));
}

} // namespace sagwerk
