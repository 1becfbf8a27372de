#pragma once

#include "engine/AudioRecorder.h"
#include "platform/AudioCapture.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct sf_private_tag;

namespace sagwerk {

class Scheduler;

// Records the microphone into a temporary 16 kHz mono 16-bit WAV file, meters
// it for the Wave, and carries on with the default input when the microphone
// goes away mid-recording.
//
// Threads: the control queue starts, switches and stops capture; the sample
// queue receives every captured block and alone touches the file and the
// converter; completions and callbacks run on the main thread.
class Recorder final : public AudioRecorder {
public:
    // Over platform().audio and platform().scheduler.
    Recorder();
    Recorder(AudioBackend& backend, Scheduler& scheduler);
    ~Recorder() override;

    static EngineError noInput();
    static inline const QString interruptedMessage =
        QStringLiteral("Das Mikrofon ist nicht mehr da, die Aufnahme wurde beendet.");

    void start(std::function<void(std::optional<EngineError>)> completion) override;
    void stop() override;
    void discard() override;

    float level() const override { return level_.load(std::memory_order_relaxed); }
    float peak() const override { return peak_.load(std::memory_order_relaxed); }
    int buffers() const override { return buffers_.load(std::memory_order_relaxed); }
    QString url() const override { return url_; }
    std::optional<EngineError> failure() const override { return failure_; }
    void overrideMicrophone(std::optional<QString> uid) override { microphoneOverride_ = std::move(uid); }

    void setOnInterrupted(std::function<void(const QString& message)> handler) override;
    void setOnDevice(std::function<void(const QString& name)> handler) override;

    // Raises a quiet recording in place: when its loudest sample is below half
    // of `targetPeak`, every sample is multiplied by targetPeak / loudest, at
    // most by `maxGain`. Never fails the caller: on an error the file stays as
    // it was and one line goes to the system log.
    static void normalize(const QString& url, float targetPeak, float maxGain);

    // Deletes the recordings (and their normalised copies) that a killed
    // process left in `folder`: the user's own regular files of the names
    // made here, nothing else. Only while no other instance can be recording.
    static void removeLeftovers(const QString& folder);

private:
    struct Converter;
    struct Handlers;
    struct Format {
        int channels;
        double sampleRate;
        bool operator==(const Format&) const = default;
    };

    // Control queue.
    std::optional<EngineError> startSession(const std::optional<AudioInput>& device);
    void stopSession();
    void deviceLost(std::uint64_t session, const AudioInput& device);
    std::optional<AudioInput> preferredDevice(const std::optional<QString>& override) const;

    // Sample queue.
    void captured(const std::vector<float>& samples, Format format);
    void closeFile();
    void writeFailed(std::int64_t written, int error);

    AudioBackend& backend_;
    Scheduler& scheduler_;

    // Main thread: the callbacks, shared with the calls posted to it.
    std::shared_ptr<Handlers> handlers_;
    QString url_;
    std::optional<EngineError> failure_;
    std::optional<QString> microphoneOverride_;

    // Control queue.
    std::unique_ptr<AudioStream> session_;
    std::optional<AudioInput> sessionDevice_;
    std::uint64_t sessionNumber_ = 0; // tells a late loss report of an earlier session apart

    // Sample queue.
    sf_private_tag* file_ = nullptr;
    QString fileFolder_;
    std::int64_t framesWritten_ = 0;
    std::optional<EngineError> writeFailure_; // nothing more is written once set
    std::unique_ptr<Converter> converter_;
    std::vector<float> converted_;

    // Written on the sample queue, reset and read on the main thread; a reader
    // may see a value one block old.
    std::atomic<float> level_{0};
    std::atomic<float> peak_{0};
    std::atomic<int> buffers_{0};

    // Last, so they are gone before anything their tasks use; the control
    // queue first, as its tasks call into the sample queue.
    SerialQueue sampleQueue_{"sag-werk.recorder.samples"};
    SerialQueue queue_{"sag-werk.recorder"};
};

} // namespace sagwerk
