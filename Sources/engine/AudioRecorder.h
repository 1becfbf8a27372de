#pragma once

#include "engine/EngineError.h"

#include <QString>
#include <functional>
#include <optional>

namespace sagwerk {

// What the controller needs of the recorder.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;

    // Begins a new recording. The completion runs exactly once, on the main
    // thread: without an error once capture runs, else with the error (the
    // half-made file is then already deleted).
    virtual void start(std::function<void(std::optional<EngineError>)> completion) = 0;
    // Returns when capture has stopped and the file is closed, with what the
    // microphone heard up to the call.
    virtual void stop() = 0;
    // Abandons the recording; the file is deleted.
    virtual void discard() = 0;

    virtual float level() const = 0;
    virtual float peak() const = 0;
    virtual int buffers() const = 0;
    virtual QString url() const = 0;
    // After stop(): why the recording could not be written whole. The file
    // then holds what was written before, and its header says so.
    virtual std::optional<EngineError> failure() const = 0;

    // Records from the input `uid` (empty: the system's default input)
    // instead of the user's choice; none follows the user's choice again.
    // Takes effect at the next start.
    virtual void overrideMicrophone(std::optional<QString> uid) = 0;

    // The recording cannot go on: the microphone vanished and no other could
    // take over, or the file cannot take more. The message says so.
    virtual void setOnInterrupted(std::function<void(const QString& message)> handler) = 0;
    // Capture started on the device with this display name.
    virtual void setOnDevice(std::function<void(const QString& name)> handler) = 0;
};

} // namespace sagwerk
