#pragma once

#include "platform/AudioCapture.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace sagwerk {

// Gathers the chunks a sound server hands over into capture blocks of at
// least `minimumFrames`. Each block wakes the sample queue; chunks of a few
// milliseconds would wake it more often than the level and the file need.
// The first chunk goes out at once, so the start of a capture shows early.
class CaptureBlocks final {
public:
    using Deliver = std::function<void(const AudioBlock&)>;

    explicit CaptureBlocks(std::size_t minimumFrames)
        : minimumFrames_(minimumFrames) {}

    // Hands `chunk` on, gathered with the chunks before it once the first
    // block went out. A chunk of another layout ends the gathered block first.
    void add(const AudioBlock& chunk, const Deliver& deliver);
    // Hands on what is gathered, however short.
    void flush(const Deliver& deliver);
    bool gathering() const { return !pending_.empty(); }

private:
    std::size_t minimumFrames_;
    bool started_ = false;
    std::vector<float> pending_;
    int channels_ = 1;
    double sampleRate_ = 0;
};

} // namespace sagwerk
