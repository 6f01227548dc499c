// SPDX-License-Identifier: MIT
// The audio path: 2048 frames of lag for any host frame count, the fold, bit-exact pass-through,
// both process entries on one stream, and when a change of the mono flag takes effect.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include "PluginFixture.h"

using namespace testhost;

namespace {

// Runs total frames of the test signal through calls of the given sizes (cycled) and collects the output.
Stereo runInCalls(vst2::AEffect* effect, std::size_t total, const std::vector<int>& sizes) {
    const Stereo input = signal(total);
    Stereo output(total);
    std::size_t at = 0;
    for (std::size_t call = 0; at < total; ++call) {
        const int size = sizes[call % sizes.size()];
        if (size <= 0) {
            float* none[] = {nullptr, nullptr};
            Stereo empty(1);
            float* channels[] = {empty.left.data(), empty.right.data()};
            effect->processReplacing(effect, size == 0 ? none : channels, size == 0 ? none : channels, size);
            continue;
        }
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), total - at);
        Stereo chunk(n);
        std::copy_n(input.left.begin() + static_cast<long>(at), n, chunk.left.begin());
        std::copy_n(input.right.begin() + static_cast<long>(at), n, chunk.right.begin());
        const Stereo out = processReplacing(effect, chunk);
        std::copy_n(out.left.begin(), n, output.left.begin() + static_cast<long>(at));
        std::copy_n(out.right.begin(), n, output.right.begin() + static_cast<long>(at));
        at += n;
    }
    return output;
}

enum class Entry { Replacing, Accumulating };
// How a host may lay out its buffers: its own for each channel, the inputs' memory used for the
// outputs, or that memory crossed (left input in the right output's memory and the other way round).
enum class Buffers { Separate, InPlace, Crossed };

// One host call on the stream: what each output channel held before it and after it.
struct StreamCall {
    std::size_t first;  // the stream frame of the call's first frame
    Entry entry;
    Stereo before;
    Stereo after;

    // Whether frame i came out as the input frame 2048 frames earlier, passed through or folded
    // (zeros for the first 2048 frames of the stream), written or added as the entry says.
    bool holds(std::size_t i, bool mono) const {
        const std::size_t g = first + i;
        const bool started = g >= static_cast<std::size_t>(kBlockFrames);
        const float left = started ? signalLeft(g - kBlockFrames) : 0.0f;
        const float right = started ? signalRight(g - kBlockFrames) : 0.0f;
        float resultLeft = mono ? exactFold(left, right) : left;
        float resultRight = mono ? resultLeft : right;
        if (entry == Entry::Accumulating) {
            resultLeft = before.left[i] + resultLeft;
            resultRight = before.right[i] + resultRight;
        }
        return bitsOf(after.left[i]) == bitsOf(resultLeft) && bitsOf(after.right[i]) == bitsOf(resultRight);
    }
};

// Feeds the stream's frames first .. first + frames - 1 through one call.
StreamCall callOnStream(vst2::AEffect* effect, std::size_t first, int frames, Entry entry, Buffers buffers) {
    const auto n = static_cast<std::size_t>(frames);
    Stereo input(n);
    Stereo output(n);
    for (std::size_t i = 0; i < n; ++i) {
        input.left[i] = signalLeft(first + i);
        input.right[i] = signalRight(first + i);
        // Replacing must overwrite a NaN; adding shows on samples of their own.
        output.left[i] =
            entry == Entry::Replacing ? std::numeric_limits<float>::quiet_NaN() : 0.25f * static_cast<float>(i % 9);
        output.right[i] =
            entry == Entry::Replacing ? std::numeric_limits<float>::quiet_NaN() : -3.0f - static_cast<float>(i % 5);
    }
    float* ins[] = {input.left.data(), input.right.data()};
    float* separate[] = {output.left.data(), output.right.data()};
    float* crossed[] = {input.right.data(), input.left.data()};
    float** outs = buffers == Buffers::Separate ? separate : buffers == Buffers::InPlace ? ins : crossed;
    StreamCall call{first, entry, Stereo(n), Stereo(n)};
    std::copy_n(outs[0], n, call.before.left.begin());
    std::copy_n(outs[1], n, call.before.right.begin());
    if (entry == Entry::Replacing)
        effect->processReplacing(effect, ins, outs, frames);
    else
        effect->process(effect, ins, outs, frames);
    std::copy_n(outs[0], n, call.after.left.begin());
    std::copy_n(outs[1], n, call.after.right.begin());
    return call;
}

}  // namespace

class FrameCounts : public PluginTest, public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(FrameCounts, OutputIsTheInputProcessed2048FramesLater) {
    constexpr std::size_t kTotal = 3 * kBlockFrames + 777;
    for (const bool mono : {true, false}) {
        RecordingHost fresh;
        ASSERT_NE(fresh.load(sharedLibrary(pluginPath())), nullptr);
        fresh.effect->setParameter(fresh.effect, 0, mono ? 1.0f : 0.0f);
        const Stereo out = runInCalls(fresh.effect, kTotal, GetParam());
        const Stereo in = signal(kTotal);
        for (std::size_t g = 0; g < kTotal; ++g) {
            if (g < static_cast<std::size_t>(kBlockFrames)) {
                ASSERT_EQ(bitsOf(out.left[g]), 0u) << g;
                ASSERT_EQ(bitsOf(out.right[g]), 0u) << g;
                continue;
            }
            const std::size_t source = g - kBlockFrames;
            // Only whole blocks come out; the rest is still being gathered.
            if (source >= kTotal / kBlockFrames * kBlockFrames) break;
            const float left = mono ? exactFold(in.left[source], in.right[source]) : in.left[source];
            const float right = mono ? left : in.right[source];
            ASSERT_EQ(out.left[g], left) << "frame " << g;
            ASSERT_EQ(out.right[g], right) << "frame " << g;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FrameCounts,
                         ::testing::Values(std::vector<int>{kBlockFrames}, std::vector<int>{100}, std::vector<int>{1},
                                           std::vector<int>{5000}, std::vector<int>{64, 4097, 3, 511, 8192},
                                           std::vector<int>{0, kBlockFrames - 1, 1, -5, kBlockFrames + 1}));

TEST_F(PluginTest, BlocksCompleteWhereTheStreamCrossesTheirBoundary) {
    // Calls of 100 frames: the first block completes at frame 47 of the 21st call.
    setParameter(0.0f);
    const Stereo out = runInCalls(effect, 21 * 100, {100});
    EXPECT_EQ(out.left[kBlockFrames - 1], 0.0f);
    EXPECT_EQ(out.left[kBlockFrames], 1.0f) << "input frame 0 comes out at frame 48 of the 21st call";
}

TEST_F(PluginTest, FoldIsTheNearestFloatToHalfTheSum) {
    constexpr float kMax = std::numeric_limits<float>::max();
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct {
        float left, right, expected;
    } cases[] = {{1.0f, 0.0f, 0.5f},
                 {0.3f, 0.3f, 0.3f},
                 {0.7f, -0.7f, 0.0f},
                 {kMax, kMax, kMax},
                 {-kMax, -kMax, -kMax},
                 {denormal, 0.0f, 0.0f},
                 {1.0f, 1e-8f, exactFold(1.0f, 1e-8f)},
                 {16777216.0f, 1.0f, 8388608.0f},
                 {16777218.0f, 1.0f, 8388610.0f},  // ties to even
                 {3 * denormal, 2 * denormal, 2 * denormal},
                 {3 * denormal, 0.0f, 2 * denormal},  // ties among subnormals
                 {3 * denormal, -denormal, denormal},
                 {kMax, -kMax, 0.0f},
                 {kMax, kMax / 2, 0.75f * kMax}};
    Stereo in(kBlockFrames);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        in.left[i] = cases[i].left;
        in.right[i] = cases[i].right;
    }
    processReplacing(effect, in);
    const Stereo out = processReplacing(effect, Stereo(kBlockFrames));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(bitsOf(out.left[i]), bitsOf(cases[i].expected)) << i;
        EXPECT_EQ(bitsOf(out.right[i]), bitsOf(cases[i].expected)) << i;
    }
}

// Finite samples of every size and sign, subnormals included: each fold is the nearest float.
TEST_F(PluginTest, FoldOfRandomSamplesMatchesTheExactHalfSum) {
    std::mt19937 random(20261212);
    auto sample = [&random] {
        for (;;) {
            const std::uint32_t bits = random();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            if (std::isfinite(value)) return value;
        }
    };
    Stereo in(kBlockFrames);
    for (std::size_t i = 0; i < in.frames(); ++i) {
        in.left[i] = sample();
        // Every fourth frame pairs samples of nearly the same size, where the sum's rounding shows.
        in.right[i] = i % 4 == 0 ? std::nextafter(-in.left[i] * 0.75f, 0.0f) : sample();
    }
    processReplacing(effect, in);
    const Stereo out = processReplacing(effect, Stereo(kBlockFrames));
    for (std::size_t i = 0; i < in.frames(); ++i) {
        ASSERT_EQ(bitsOf(out.left[i]), bitsOf(exactFold(in.left[i], in.right[i])))
            << in.left[i] << " + " << in.right[i];
        ASSERT_EQ(bitsOf(out.right[i]), bitsOf(out.left[i])) << i;
    }
}

TEST_F(PluginTest, PassThroughKeepsEveryBit) {
    setParameter(0.0f);
    const std::uint32_t patterns[] = {0x80000000u, 0x7FC00001u, 0x7F800001u, 0xFFBADBADu, 0x00000001u,
                                      0x807FFFFFu, 0x7F800000u, 0xFF800000u, 0x3F800000u};
    Stereo in(kBlockFrames);
    for (std::size_t i = 0; i < in.frames(); ++i) {
        const std::uint32_t l = patterns[i % std::size(patterns)];
        const std::uint32_t r = patterns[(i + 3) % std::size(patterns)];
        std::memcpy(&in.left[i], &l, 4);
        std::memcpy(&in.right[i], &r, 4);
    }
    processReplacing(effect, in);
    const Stereo out = processReplacing(effect, Stereo(kBlockFrames));
    for (std::size_t i = 0; i < in.frames(); ++i) {
        ASSERT_EQ(bitsOf(out.left[i]), bitsOf(in.left[i])) << i;
        ASSERT_EQ(bitsOf(out.right[i]), bitsOf(in.right[i])) << i;
    }
}

TEST_F(PluginTest, AccumulatingEntryAddsToTheHostsSamples) {
    setParameter(0.0f);
    Stereo before(kBlockFrames);
    for (std::size_t i = 0; i < before.frames(); ++i) {
        before.left[i] = 0.25f;
        before.right[i] = -2.0f;
    }
    const Stereo first = process(effect, signal(kBlockFrames), before);
    EXPECT_EQ(first.left, before.left) << "the first 2048 frames leave the host's samples as they were";
    EXPECT_EQ(first.right, before.right);
    const Stereo second = process(effect, signal(kBlockFrames), before);
    const Stereo in = signal(kBlockFrames);
    for (std::size_t i = 0; i < in.frames(); ++i) {
        ASSERT_EQ(second.left[i], 0.25f + in.left[i]);
        ASSERT_EQ(second.right[i], -2.0f + in.right[i]);
    }
}

TEST_F(PluginTest, BothEntriesShareOneStream) {
    setParameter(0.0f);
    Stereo silence(kBlockFrames / 2);
    process(effect, signal(kBlockFrames / 2), silence);
    processReplacing(effect, signal(kBlockFrames / 2, kBlockFrames / 2));
    const Stereo out = processReplacing(effect, Stereo(kBlockFrames));
    EXPECT_EQ(out.left, signal(kBlockFrames).left);
}

TEST_F(PluginTest, InPlaceBuffersGiveTheSameResult) {
    setParameter(0.0f);
    RecordingHost separate;
    ASSERT_NE(separate.load(sharedLibrary(pluginPath())), nullptr);
    separate.effect->setParameter(separate.effect, 0, 0.0f);
    for (int call = 0; call < 5; ++call) {
        const int frames = 900 + 37 * call;
        Stereo shared = signal(static_cast<std::size_t>(frames), static_cast<std::size_t>(call) * 1000);
        const Stereo expected = processReplacing(separate.effect, shared);
        float* channels[] = {shared.left.data(), shared.right.data()};
        effect->processReplacing(effect, channels, channels, frames);
        ASSERT_EQ(shared.left, expected.left) << call;
        ASSERT_EQ(shared.right, expected.right) << call;
        // Crossed channels: left input is the right output's memory.
        Stereo crossed = signal(static_cast<std::size_t>(frames));
        Stereo crossedExpected = processReplacing(separate.effect, crossed);
        float* ins[] = {crossed.left.data(), crossed.right.data()};
        float* outs[] = {crossed.right.data(), crossed.left.data()};
        effect->processReplacing(effect, ins, outs, frames);
        ASSERT_EQ(crossed.right, crossedExpected.left) << call;
        ASSERT_EQ(crossed.left, crossedExpected.right) << call;
    }
}

TEST_F(PluginTest, ModeSwitchShowsAtTheNextBlockBoundary) {
    // Half a block passed through, the switch, then the other half: the whole block comes out mono.
    setParameter(0.0f);
    processReplacing(effect, signal(kBlockFrames / 2));
    setParameter(1.0f);
    processReplacing(effect, signal(kBlockFrames / 2, kBlockFrames / 2));
    const Stereo out = processReplacing(effect, Stereo(kBlockFrames));
    const Stereo in = signal(kBlockFrames);
    for (std::size_t i = 0; i < in.frames(); ++i) ASSERT_EQ(out.left[i], exactFold(in.left[i], in.right[i])) << i;
}

TEST_F(PluginTest, EveryCallAsksTheTempoFirstEvenWithoutFrames) {
    for (int frames : {0, -3, 1, kBlockFrames}) {
        host.calls.clear();
        Stereo in(static_cast<std::size_t>(std::max(frames, 0)));
        float* ins[] = {in.left.data(), in.right.data()};
        Stereo out(in.frames());
        float* outs[] = {out.left.data(), out.right.data()};
        effect->processReplacing(effect, ins, outs, frames);
        effect->process(effect, ins, outs, frames);
        ASSERT_EQ(host.calls.size(), 2u) << frames;
        for (const HostCall& c : host.calls) {
            EXPECT_EQ(c.opcode, vst2::audioMasterTempoAt);
            EXPECT_EQ(c.index, 0);
            EXPECT_EQ(c.value, 0);
            EXPECT_EQ(c.ptr, nullptr);
            EXPECT_EQ(c.opt, 0.0f);
        }
    }
    // A call without frames moves nothing: the next block still starts at frame 0 of the stream.
    setParameter(0.0f);
    processReplacing(effect, signal(kBlockFrames - 1));
    const Stereo tail = processReplacing(effect, Stereo(kBlockFrames + 1));
    EXPECT_EQ(tail.left[1], 1.0f);
}

TEST_F(PluginTest, NullChannelsAreNotTouched) {
    effect->processReplacing(effect, nullptr, nullptr, 64);
    float* missing[] = {nullptr, nullptr};
    effect->process(effect, missing, missing, 64);
    setParameter(0.0f);
    EXPECT_EQ(observeMode(effect), Mode::PassThrough) << "the stream is still aligned";
}

TEST_F(PluginTest, EventListsAreAnsweredOneAndChangeNoAudio) {
    vst2::VstMidiEvent note{};
    note.type = vst2::kVstMidiType;
    note.byteSize = vst2::kVstMidiEventByteSize;
    note.midiData[0] = static_cast<char>(0x90);
    vst2::VstEvent other{};
    other.type = vst2::kVstSysExType;
    struct {
        std::int32_t numEvents;
        vst2::IntPtr reserved;
        vst2::VstEvent* events[3];
    } list{3, 0, {reinterpret_cast<vst2::VstEvent*>(&note), &other, nullptr}};
    EXPECT_EQ(host.dispatch(vst2::effProcessEvents, 0, 0, &list), 1);
    list.numEvents = 0;
    EXPECT_EQ(host.dispatch(vst2::effProcessEvents, 0, 0, &list), 1);
    EXPECT_EQ(host.dispatch(vst2::effProcessEvents, 0, 0, nullptr), 1);
    EXPECT_EQ(observeMode(effect), Mode::Mono);
    EXPECT_TRUE(host.callsOf(vst2::audioMasterProcessEvents).empty());
}

TEST_F(PluginTest, SuspendAndResumeKeepTheStream) {
    setParameter(0.0f);
    processReplacing(effect, signal(kBlockFrames));
    host.dispatch(vst2::effMainsChanged, 0, 0);
    host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.dispatch(vst2::effSetBlockSize, 0, 256);
    host.dispatch(vst2::effMainsChanged, 0, 1);
    const Stereo out = processReplacing(effect, Stereo(kBlockFrames));
    EXPECT_EQ(out.left, signal(kBlockFrames).left);
}

// Host calls of 1 to 5000 frames through either entry and every buffer layout, with the flag set or
// cleared between some of them: each block comes out as the flag stood when its last frame came in,
// so a change shows exactly at the first block boundary after it, every frame exact.
TEST_F(PluginTest, RandomCallsFollowTheFlagFromTheNextBlockBoundary) {
    std::mt19937 random(20260311);
    std::uniform_int_distribution<int> frames(1, 5000);
    std::vector<bool> blockMono;  // for each input block, the flag when the block completed
    bool flag = true;
    std::size_t g = 0;
    for (int call = 0; call < 400; ++call) {
        if (random() % 3 == 0) {
            flag = random() % 2 == 0;
            setParameter(flag ? 1.0f : 0.0f);
        }
        const int n = frames(random);
        while ((blockMono.size() + 1) * kBlockFrames <= g + static_cast<std::size_t>(n)) blockMono.push_back(flag);
        const Entry entry = random() % 2 == 0 ? Entry::Replacing : Entry::Accumulating;
        const auto buffers = static_cast<Buffers>(random() % 3);
        const StreamCall out = callOnStream(effect, g, n, entry, buffers);
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            const std::size_t frame = g + i;
            const bool mono = frame >= static_cast<std::size_t>(kBlockFrames) && blockMono[frame / kBlockFrames - 1];
            ASSERT_TRUE(out.holds(i, mono))
                << "call " << call << ", stream frame " << frame << ", expected " << (mono ? "mono" : "pass-through");
        }
        g += static_cast<std::size_t>(n);
    }
}

// A change made between two calls at any point of the block being filled, first and last frame
// included: that whole block comes out in the new mode and the block before it in the old one.
TEST(ModeChange, ShowsAtTheBlockBoundaryAfterIt) {
    for (const int position : {0, 1, 31, 32, 33, 1000, 2047}) {
        for (const bool toMono : {true, false}) {
            for (const Entry entry : {Entry::Replacing, Entry::Accumulating}) {
                RecordingHost fresh;
                ASSERT_NE(fresh.load(sharedLibrary(pluginPath())), nullptr);
                vst2::AEffect* effect = fresh.effect;
                effect->setParameter(effect, 0, toMono ? 0.0f : 1.0f);
                const StreamCall before = callOnStream(effect, 0, kBlockFrames + position, entry, Buffers::Separate);
                effect->setParameter(effect, 0, toMono ? 1.0f : 0.0f);
                const StreamCall after =
                    callOnStream(effect, before.after.frames(), 2 * kBlockFrames - position, entry, Buffers::Separate);
                for (std::size_t i = kBlockFrames; i < before.after.frames(); ++i)
                    ASSERT_TRUE(before.holds(i, !toMono)) << "change at " << position << ", frame " << i;
                for (std::size_t i = 0; i < after.after.frames(); ++i) {
                    const bool changed = after.first + i >= 2 * static_cast<std::size_t>(kBlockFrames);
                    ASSERT_TRUE(after.holds(i, changed == toMono))
                        << "change at " << position << ", frame " << after.first + i;
                }
            }
        }
    }
}

// The flag flipped as fast as another thread can store the parameter while the audio runs through
// both entries and every buffer layout: each frame is exactly the pass-through or the fold of the
// input frame 2048 frames earlier, and the block routine, reading the flag once for every frame,
// sees changes between any two frames, not only at the start of a block or of a group of frames.
TEST_F(PluginTest, FlagFlippedByAnotherThreadTakesEffectAtTheFrameThatReadsIt) {
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            effect->setParameter(effect, 0, i % 2 == 0 ? 1.0f : 0.0f);
    });
    std::mt19937 random(5);
    std::uniform_int_distribution<int> frames(1, 5000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t g = 0;
    std::size_t changesInsideAGroup = 0;
    int calls = 0;
    for (; calls < 300 || (changesInsideAGroup == 0 && std::chrono::steady_clock::now() < deadline); ++calls) {
        const int n = frames(random);
        const Entry entry = random() % 2 == 0 ? Entry::Replacing : Entry::Accumulating;
        const StreamCall out = callOnStream(effect, g, n, entry, static_cast<Buffers>(random() % 3));
        bool previousMono = false;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            const bool mono = out.holds(i, true);
            if (!mono) {
                ASSERT_TRUE(out.holds(i, false)) << "stream frame " << g + i << " is neither";
            }
            // A change between two frames of one group of 32 could not come from one read per group.
            if (i > 0 && mono != previousMono && (g + i) % 32 != 0) ++changesInsideAGroup;
            previousMono = mono;
        }
        g += static_cast<std::size_t>(n);
    }
    stop = true;
    flipper.join();
    std::printf("flag flipped by another thread: %d calls, %zu changes inside a group of 32 frames\n", calls,
                changesInsideAGroup);
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: the threads never run at once";
    EXPECT_GT(changesInsideAGroup, 0u);
}
