/*
 * Gathers short audio chunks into blocks: add passes a chunk on uncopied when nothing is pending
 * and it is long enough or the first, else appends its samples until minimumFrames_ frames have
 * gathered; flush delivers the remainder.
 */
#include "platform/CaptureBlocks.h"

namespace sagwerk {

void CaptureBlocks::add(const AudioBlock& chunk, const Deliver& deliver) {
    if (!chunk.samples || chunk.frames == 0 || chunk.channels < 1)
        return;
    // One block carries one layout, so samples pending with another channel count or rate go out
    // first.
    if (!pending_.empty() && (chunk.channels != channels_ || chunk.sampleRate != sampleRate_))
        flush(deliver);
    // Nothing gathered and the chunk long enough (or the first): no copy.
    if (pending_.empty() && (!started_ || chunk.frames >= minimumFrames_)) {
        started_ = true;
        deliver(chunk);
        return;
    }
    channels_ = chunk.channels;
    sampleRate_ = chunk.sampleRate;
    pending_.insert(pending_.end(), chunk.samples,
                    chunk.samples + chunk.frames * static_cast<std::size_t>(chunk.channels));
    if (pending_.size() / static_cast<std::size_t>(channels_) >= minimumFrames_)
        flush(deliver);
}

void CaptureBlocks::flush(const Deliver& deliver) {
    if (pending_.empty())
        return;
    deliver(AudioBlock::over(pending_.data(), pending_.size(), channels_, sampleRate_));
    pending_.clear();
}

} // namespace sagwerk
