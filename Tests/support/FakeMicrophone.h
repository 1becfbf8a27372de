#pragma once

// The headless desktop's default source "fakemic": a PulseAudio pipe source
// fed through the FIFO in $SAGWERK_FAKEMIC_FIFO.

#include "support/PulseServer.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace sagwerk::test {

class FakeMicrophone final {
public:
    FakeMicrophone();
    ~FakeMicrophone();
    FakeMicrophone(const FakeMicrophone&) = delete;
    FakeMicrophone& operator=(const FakeMicrophone&) = delete;

    // The desktop provides the FIFO.
    bool available() const;

    // Spoken German, 16 kHz mono, from espeak-ng and sox; empty when either
    // fails (the reason in `error`).
    static std::vector<std::int16_t> speech(const QString& text, QString* error = nullptr);
    static std::vector<std::int16_t> silence(double seconds);

    // Record streams open on the sound server right now; -1 when it cannot be asked.
    static int recorders();

    // Waits up to `timeoutMs` for a recorder to connect, then plays the
    // samples in real time, over and over, until stop(). The pipe source
    // reads only while someone records: fed earlier, the samples would pile
    // up and arrive in one burst.
    bool playOnceRecording(std::vector<std::int16_t> samples, int timeoutMs);
    // Plays at once, whether or not anyone records yet.
    bool play(std::vector<std::int16_t> samples);
    // Stops feeding and throws away what the source has not read yet, so
    // nothing of this recording reaches the next.
    void stop();

private:
    void drain();

    PulseServer::PipeSource source_;
    std::unique_ptr<FifoFeeder> feeder_;
};

} // namespace sagwerk::test
