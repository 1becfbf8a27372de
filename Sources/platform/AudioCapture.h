#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sagwerk {

struct AudioInput {
    QString uid;  // stable identity: the sound server's source name
    QString name; // what the user sees
};

// One block of captured audio, interleaved float samples.
struct AudioBlock {
    const float* samples = nullptr;
    std::size_t frames = 0;
    int channels = 1;
    double sampleRate = 16000;

    // The whole frames of `count` interleaved samples.
    static AudioBlock over(const float* samples, std::size_t count, int channels, double sampleRate) {
        return {samples, channels > 0 ? count / static_cast<std::size_t>(channels) : 0, channels, sampleRate};
    }
};

// A capture, opened and then started. Destroying it stops the capture; no
// callback runs after the destructor returns.
class AudioStream {
public:
    virtual ~AudioStream() = default;

    // Starts the capture: no block arrives before this is called. False, with
    // `error` set when the server told why, when it does not start.
    virtual bool start(QString* error) = 0;
    // Hands over what the input heard up to this moment and the server still
    // holds of it (at most a moment's wait), then returns. Blocks may follow
    // until the stream is destroyed; an ended stream returns at once.
    virtual void finish() = 0;
};

// The sound server: its input devices and capture from one of them.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Inputs only: monitors of outputs are left out. Empty when no server answers.
    virtual std::vector<AudioInput> inputs() const = 0;
    virtual std::optional<AudioInput> defaultInput() const = 0;

    struct Callbacks {
        std::function<void(const AudioBlock&)> onBlock; // on the capture thread
        // The source vanished. On the capture thread, at most once per stream,
        // and never together with onFailed.
        std::function<void()> onLost;
        // The capture broke for another reason (e.g. the server went away);
        // the text says why, when the server told. On the capture thread.
        std::function<void(const QString& reason)> onFailed;
    };

    // While set, `changed` runs (on any thread, never re-entering the
    // caller) when the inputs may have changed: a source was plugged in or
    // out, or the server went away, came back, or answers again after it had
    // stopped answering. Empty stops it. A backend whose inputs never change
    // has nothing to tell.
    virtual void setOnInputsChanged(std::function<void()> changed) { (void)changed; }

    // Opens a capture from `uid`, ready to start. Returns null and sets
    // `error` when the input cannot be opened. The stream is never moved to
    // another source: when its source goes, the stream ends and reports it.
    virtual std::unique_ptr<AudioStream> open(const QString& uid, Callbacks callbacks, QString* error) = 0;
};

} // namespace sagwerk
