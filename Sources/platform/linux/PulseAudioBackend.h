#pragma once

#include "platform/AudioCapture.h"

#include <memory>

namespace sagwerk {

// The sound server through libpulse (PulseAudio, or PipeWire's pulse server).
// Capture runs at 16 kHz mono float; the server converts whatever the source
// delivers. Every call gives up after about a second when the server does not
// answer, so a missing server never hangs the caller.
class PulseAudioBackend final : public AudioBackend {
public:
    // `server` is an address as in PULSE_SERVER; empty means libpulse's own
    // lookup (the environment, then the user's runtime folder). No server is
    // ever spawned.
    explicit PulseAudioBackend(QString server = {});
    // Streams must be gone before the backend.
    ~PulseAudioBackend() override;

    std::vector<AudioInput> inputs() const override;
    std::optional<AudioInput> defaultInput() const override;
    // Keeps a connection to the server for its notices while set; a server
    // that is away or silent is asked again every two seconds meanwhile.
    void setOnInputsChanged(std::function<void()> changed) override;
    std::unique_ptr<AudioStream> open(const QString& uid, Callbacks callbacks, QString* error) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace sagwerk
