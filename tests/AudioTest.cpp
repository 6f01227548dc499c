// The audio path: 2048 frames of lag for any host frame count, the fold, bit-exact pass-through and
// both process entries on one stream.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "PluginFixture.h"

using namespace testhost;

namespace {

// A signal whose frames are all different, with left and right apart.
Stereo ramp(std::size_t frames, std::size_t start = 0) {
    Stereo s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] = static_cast<float>(start + i + 1);
        s.right[i] = -0.25f * static_cast<float>(start + i + 1);
    }
    return s;
}

float fold(float left, float right) {
    return static_cast<float>((static_cast<double>(left) + static_cast<double>(right)) / 2.0);
}

// Runs total frames of ramp through calls of the given sizes (cycled) and collects the output.
Stereo runInCalls(vst2::AEffect* effect, std::size_t total, const std::vector<int>& sizes) {
    const Stereo input = ramp(total);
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

}  // namespace

class FrameCounts : public PluginTest, public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(FrameCounts, OutputIsTheInputProcessed2048FramesLater) {
    constexpr std::size_t kTotal = 3 * kBlockFrames + 777;
    for (const bool mono : {true, false}) {
        RecordingHost fresh;
        ASSERT_NE(fresh.load(sharedLibrary(pluginPath())), nullptr);
        fresh.effect->setParameter(fresh.effect, 0, mono ? 1.0f : 0.0f);
        const Stereo out = runInCalls(fresh.effect, kTotal, GetParam());
        const Stereo in = ramp(kTotal);
        for (std::size_t g = 0; g < kTotal; ++g) {
            if (g < static_cast<std::size_t>(kBlockFrames)) {
                ASSERT_EQ(bitsOf(out.left[g]), 0u) << g;
                ASSERT_EQ(bitsOf(out.right[g]), 0u) << g;
                continue;
            }
            const std::size_t source = g - kBlockFrames;
            // Only whole blocks come out; the rest is still being gathered.
            if (source >= kTotal / kBlockFrames * kBlockFrames) break;
            const float left = mono ? fold(in.left[source], in.right[source]) : in.left[source];
            const float right = mono ? left : in.right[source];
            ASSERT_EQ(out.left[g], left) << "frame " << g;
            ASSERT_EQ(out.right[g], right) << "frame " << g;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FrameCounts,
                         ::testing::Values(std::vector<int>{2048}, std::vector<int>{100}, std::vector<int>{1},
                                           std::vector<int>{5000}, std::vector<int>{64, 4097, 3, 511, 8192},
                                           std::vector<int>{0, 2047, 1, -5, 2049}));

TEST_F(PluginTest, BlocksCompleteWhereTheStreamCrossesTheirBoundary) {
    // Calls of 100 frames: the first block completes at frame 47 of the 21st call.
    setParameter(0.0f);
    const Stereo out = runInCalls(effect, 21 * 100, {100});
    EXPECT_EQ(out.left[2047], 0.0f);
    EXPECT_EQ(out.left[2048], 1.0f) << "input frame 0 comes out at frame 48 of the 21st call";
}

TEST_F(PluginTest, FoldIsTheNearestFloatToHalfTheSum) {
    constexpr float kMax = std::numeric_limits<float>::max();
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct {
        float left, right, expected;
    } cases[] = {{1.0f, 0.0f, 0.5f},  {0.3f, 0.3f, 0.3f},   {0.7f, -0.7f, 0.0f},  {kMax, kMax, kMax},
                 {-kMax, -kMax, -kMax}, {denormal, 0.0f, 0.0f}, {1.0f, 1e-8f, fold(1.0f, 1e-8f)},
                 {16777216.0f, 1.0f, 8388608.0f}, {16777218.0f, 1.0f, 8388610.0f},  // ties to even
                 {3 * denormal, 2 * denormal, 2 * denormal}, {3 * denormal, 0.0f, 2 * denormal},  // ties among subnormals
                 {3 * denormal, -denormal, denormal}, {kMax, -kMax, 0.0f}, {kMax, kMax / 2, 0.75f * kMax}};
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
        ASSERT_EQ(bitsOf(out.left[i]), bitsOf(fold(in.left[i], in.right[i]))) << in.left[i] << " + " << in.right[i];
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
    const Stereo first = process(effect, ramp(kBlockFrames), before);
    EXPECT_EQ(first.left, before.left) << "the first 2048 frames leave the host's samples as they were";
    EXPECT_EQ(first.right, before.right);
    const Stereo second = process(effect, ramp(kBlockFrames), before);
    const Stereo in = ramp(kBlockFrames);
    for (std::size_t i = 0; i < in.frames(); ++i) {
        ASSERT_EQ(second.left[i], 0.25f + in.left[i]);
        ASSERT_EQ(second.right[i], -2.0f + in.right[i]);
    }
}

TEST_F(PluginTest, BothEntriesShareOneStream) {
    setParameter(0.0f);
    Stereo silence(kBlockFrames / 2);
    process(effect, ramp(kBlockFrames / 2), silence);
    processReplacing(effect, ramp(kBlockFrames / 2, kBlockFrames / 2));
    const Stereo out = processReplacing(effect, Stereo(kBlockFrames));
    EXPECT_EQ(out.left, ramp(kBlockFrames).left);
}

TEST_F(PluginTest, InPlaceBuffersGiveTheSameResult) {
    setParameter(0.0f);
    RecordingHost separate;
    ASSERT_NE(separate.load(sharedLibrary(pluginPath())), nullptr);
    separate.effect->setParameter(separate.effect, 0, 0.0f);
    for (int call = 0; call < 5; ++call) {
        const int frames = 900 + 37 * call;
        Stereo shared = ramp(static_cast<std::size_t>(frames), static_cast<std::size_t>(call) * 1000);
        const Stereo expected = processReplacing(separate.effect, shared);
        float* channels[] = {shared.left.data(), shared.right.data()};
        effect->processReplacing(effect, channels, channels, frames);
        ASSERT_EQ(shared.left, expected.left) << call;
        ASSERT_EQ(shared.right, expected.right) << call;
        // Crossed channels: left input is the right output's memory.
        Stereo crossed = ramp(static_cast<std::size_t>(frames));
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
    processReplacing(effect, ramp(kBlockFrames / 2));
    setParameter(1.0f);
    processReplacing(effect, ramp(kBlockFrames / 2, kBlockFrames / 2));
    const Stereo out = processReplacing(effect, Stereo(kBlockFrames));
    const Stereo in = ramp(kBlockFrames);
    for (std::size_t i = 0; i < in.frames(); ++i) ASSERT_EQ(out.left[i], fold(in.left[i], in.right[i])) << i;
}

TEST_F(PluginTest, EveryCallAsksTheTempoFirstEvenWithoutFrames) {
    for (int frames : {0, -3, 1, 2048}) {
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
    processReplacing(effect, ramp(kBlockFrames - 1));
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
    processReplacing(effect, ramp(kBlockFrames));
    host.dispatch(vst2::effMainsChanged, 0, 0);
    host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.dispatch(vst2::effSetBlockSize, 0, 256);
    host.dispatch(vst2::effMainsChanged, 0, 1);
    const Stereo out = processReplacing(effect, Stereo(kBlockFrames));
    EXPECT_EQ(out.left, ramp(kBlockFrames).left);
}
