/*
 * Tests CaptureBlocks, which takes audio chunks through add and hands AudioBlocks to a Deliver
 * callback. The first chunk is passed on at once. Later chunks are gathered until they reach the
 * block size (640 frames here). flush delivers whatever is still held. Delivered records every
 * call, so the tests can compare frame counts, channel counts, sample pointers and the
 * concatenated samples against what went in.
 */
#include "platform/CaptureBlocks.h"

#include <gtest/gtest.h>

#include <numeric>

namespace sagwerk {
namespace {

struct Delivered {
    std::vector<std::size_t> frames;
    std::vector<float> samples;
    std::vector<const float*> addresses;
    std::vector<int> channels;

    CaptureBlocks::Deliver sink() {
        // The lambda captures this, so the Delivered must outlive every add and flush that is
        // given its sink. Samples are copied at delivery because the chunk vectors are gone by the
        // time the test compares them.
        return [this](const AudioBlock& block) {
            frames.push_back(block.frames);
            channels.push_back(block.channels);
            addresses.push_back(block.samples);
            samples.insert(samples.end(), block.samples,
                           block.samples + block.frames * static_cast<std::size_t>(block.channels));
        };
    }
};

// Chunks of the given lengths (mono, 16 kHz) with running sample values,
// gathered into blocks of at least 640 frames.
TEST(CaptureBlocksTest, GathersChunksIntoBlocksAfterTheFirstAndKeepsEverySample) {
    // Trace of "uneven chunks": 160 is the first chunk and goes alone. 100 + 300 + 300 = 700
    // reaches 640 and goes as one block. The next 700 arrives with nothing gathered and goes
    // alone. The final 50 waits for flush. In "a long chunk after short ones", the held 320 and
    // the 2000 go together as 2320.
    struct Case {
        const char* what;
        std::vector<std::size_t> chunks;
        std::vector<std::size_t> blocks;     // before the flush
        std::vector<std::size_t> afterFlush; // what the flush adds
    };
    for (const Case& c : std::vector<Case>{
             {"steady 20 ms chunks", {320, 320, 320, 320}, {320, 640}, {320}},
             {"chunks as long as a block pass alone", {640, 640, 960}, {640, 640, 960}, {}},
             {"uneven chunks", {160, 100, 300, 300, 700, 50}, {160, 700, 700}, {50}},
             {"a long chunk after short ones joins them", {320, 320, 2000}, {320, 2320}, {}},
             {"the first chunk alone", {10}, {10}, {}},
         }) {
        SCOPED_TRACE(c.what);
        CaptureBlocks blocks(640);
        Delivered delivered;
        std::vector<float> all;
        for (const std::size_t length : c.chunks) {
            std::vector<float> chunk(length);
            // iota starts each chunk where the previous one ended, so comparing samples with all
            // checks both order and that no sample is lost or duplicated.
            std::iota(chunk.begin(), chunk.end(), static_cast<float>(all.size()));
            all.insert(all.end(), chunk.begin(), chunk.end());
            blocks.add({chunk.data(), length, 1, 16000}, delivered.sink());
        }
        EXPECT_EQ(delivered.frames, c.blocks);
        // gathering() is true exactly when frames are held back for a flush.
        EXPECT_EQ(blocks.gathering(), !c.afterFlush.empty());
        blocks.flush(delivered.sink());
        std::vector<std::size_t> expected = c.blocks;
        expected.insert(expected.end(), c.afterFlush.begin(), c.afterFlush.end());
        EXPECT_EQ(delivered.frames, expected);
        EXPECT_EQ(delivered.samples, all);
        // After flush, nothing remains held.
        EXPECT_FALSE(blocks.gathering());
    }
}

TEST(CaptureBlocksTest, PassesALongChunkWithNothingGatheredWithoutCopying) {
    CaptureBlocks blocks(640);
    Delivered delivered;
    std::vector<float> first(320, 0.1f), second(640, 0.2f);
    blocks.add({first.data(), 320, 1, 16000}, delivered.sink());
    blocks.add({second.data(), 640, 1, 16000}, delivered.sink());
    // A chunk that reaches the block size while nothing is gathered is delivered with the caller's
    // own pointer rather than a copy.
    EXPECT_EQ(delivered.addresses, (std::vector<const float*>{first.data(), second.data()}));
}

TEST(CaptureBlocksTest, AChunkOfAnotherLayoutEndsTheGatheredBlockFirst) {
    CaptureBlocks blocks(640);
    Delivered delivered;
    std::vector<float> mono(320, 0.5f), stereo(2 * 320, -0.5f);
    blocks.add({mono.data(), 320, 1, 16000}, delivered.sink());
    blocks.add({mono.data(), 320 / 2, 1, 16000}, delivered.sink());
    blocks.add({stereo.data(), 320, 2, 48000}, delivered.sink());
    blocks.flush(delivered.sink());
    // The 320 goes first, alone. The 160 is held. The stereo 48 kHz chunk's different layout
    // delivers the held 160 before it, and the stereo 320 is delivered last. The channel counts
    // confirm the order.
    EXPECT_EQ(delivered.frames, (std::vector<std::size_t>{320, 160, 320}));
    EXPECT_EQ(delivered.channels, (std::vector<int>{1, 1, 2}));
}

TEST(CaptureBlocksTest, IgnoresEmptyChunksAndAnEmptyFlush) {
    CaptureBlocks blocks(640);
    Delivered delivered;
    std::vector<float> some(10, 1.0f);
    // A null pointer, zero frames or zero channels each count as an empty chunk and deliver
    // nothing. None of them uses up the first-chunk pass.
    blocks.add({nullptr, 10, 1, 16000}, delivered.sink());
    blocks.add({some.data(), 0, 1, 16000}, delivered.sink());
    blocks.add({some.data(), 10, 0, 16000}, delivered.sink());
    blocks.flush(delivered.sink());
    EXPECT_TRUE(delivered.frames.empty());
    // The first real chunk still goes at once.
    blocks.add({some.data(), 10, 1, 16000}, delivered.sink());
    EXPECT_EQ(delivered.frames, std::vector<std::size_t>{10});
}

} // namespace
} // namespace sagwerk
