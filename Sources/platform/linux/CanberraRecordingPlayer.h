#pragma once

#include "platform/RecordingPlayer.h"

#include <memory>

namespace sagwerk {

// Kept recordings through libcanberra's sound-server backend: it reads the
// WAV itself and streams it, so nothing is loaded into memory here.
class CanberraRecordingPlayer final : public RecordingPlayer {
public:
    CanberraRecordingPlayer();
    ~CanberraRecordingPlayer() override;

    bool play(const QString& path) override;
    void stop() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace sagwerk
