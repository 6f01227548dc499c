// SPDX-License-Identifier: MIT
// The block routine's decision at block sizes the shipped plug-in does not use (its block is 2048
// frames, whole groups of 32), so only a white-box test sees them: partial last groups, blocks smaller
// than a group, and masks left from the block before.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "uBlockDecision.h"

namespace {

using Whole = TBlockDecision::Whole;

struct Case {
    const char* what;
    std::int32_t blockFrames;
    std::function<bool(std::int32_t frame)> mono;
};

// Decides one block whose flag reads answer mono(frame), counting the reads.
std::int32_t decide(TBlockDecision& decision, const Case& c, bool inverted) {
    std::int32_t reads = 0;
    decision.decide(c.blockFrames, [&] { return c.mono(reads++) != inverted ? 1 : 0; });
    return reads;
}

Whole wholeOf(const Case& c) {
    bool every = true, any = false;
    for (std::int32_t j = 0; j < c.blockFrames; ++j) {
        every = every && c.mono(j);
        any = any || c.mono(j);
    }
    return every ? Whole::Mono : any ? Whole::Mixed : Whole::PassThrough;
}

TEST(BlockDecision, EveryFrameAsItsOwnReadSaysAtAnyBlockSize) {
    const Case cases[] = {
        {"all mono, a partial last group", 70, [](std::int32_t) { return true; }},
        {"all passed through, a partial last group", 70, [](std::int32_t) { return false; }},
        {"mono only in the partial last group", 70, [](std::int32_t j) { return j >= 64; }},
        {"only the last frame differs", 33, [](std::int32_t j) { return j == 32; }},
        {"a block smaller than a group, alternating", 5, [](std::int32_t j) { return j % 2 == 0; }},
        {"a block of one frame", 1, [](std::int32_t) { return true; }},
        {"whole groups, changing inside one", 2048, [](std::int32_t j) { return j >= 1000; }},
        {"whole groups and a last frame", 2049, [](std::int32_t j) { return j < 7 || j == 2048; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBlockDecision decision(c.blockFrames);
        // The block before decides every frame the other way, so that a mask left from it shows.
        ASSERT_EQ(decide(decision, c, true), c.blockFrames);
        ASSERT_EQ(decide(decision, c, false), c.blockFrames) << "one read for every frame";
        EXPECT_EQ(decision.whole(), wholeOf(c));
        for (std::int32_t j = 0; j < c.blockFrames; ++j) ASSERT_EQ(decision.mono(j), c.mono(j)) << "frame " << j;
        // The runs of one decision end exactly where the reads changed.
        for (std::int32_t from = 0; from < c.blockFrames;) {
            const std::int32_t to = decision.endOfRun(from, c.blockFrames);
            ASSERT_GT(to, from);
            for (std::int32_t j = from; j < to; ++j) ASSERT_EQ(c.mono(j), c.mono(from)) << "frame " << j;
            if (to < c.blockFrames) {
                ASSERT_NE(c.mono(to), c.mono(from)) << "the run from " << from << " ends early";
            }
            from = to;
        }
    }
}

}  // namespace
