// SPDX-License-Identifier: MIT
// Several threads on one instance, as hosts run them. Three together: audio in calls of 1 to 5000
// frames, the host's parameter thread writing any float and reading values and texts, and the
// user-interface thread opening the editor, clicking and idling; every output frame must be exactly the
// pass-through or the fold of the input frame 2048 frames earlier: nothing torn, nothing else. And two
// threads storing the parameter at the same moment, after which the sound must agree with the value.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "HostHarness.h"

using namespace testhost;

namespace {

float foldOf(std::uint64_t g) { return exactFold(signalLeft(g), signalRight(g)); }

// GCC says so with __SANITIZE_THREAD__, clang with __has_feature.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

constexpr int kAudioCalls = 3000;
constexpr int kParameterRounds = 1000000;  // caps; both run while the audio thread does
constexpr int kEditorRounds = 20000;

}  // namespace

TEST(Stress, AudioParameterAndEditorThreadsTogether) {
    PluginLibrary library(headlessPluginPath());
    ASSERT_NE(library.entry(), nullptr) << library.error();
    vst2::AEffect* effect = library.entry()(&silentHost);
    ASSERT_NE(effect, nullptr);
    std::atomic<bool> audioDone{false};

    std::size_t checked = 0;
    std::size_t monoFrames = 0;
    std::thread audio([&] {
        std::mt19937 random(1);
        std::uniform_int_distribution<int> frames(1, 5000);
        std::vector<float> inL(5000), inR(5000), outL(5000), outR(5000);
        std::size_t g = 0;
        for (int call = 0; call < kAudioCalls; ++call) {
            const int n = frames(random);
            for (int i = 0; i < n; ++i) {
                inL[static_cast<std::size_t>(i)] = signalLeft(g + static_cast<std::size_t>(i));
                inR[static_cast<std::size_t>(i)] = signalRight(g + static_cast<std::size_t>(i));
            }
            float* ins[] = {inL.data(), inR.data()};
            float* outs[] = {outL.data(), outR.data()};
            effect->processReplacing(effect, ins, outs, n);
            for (int i = 0; i < n; ++i, ++g) {
                if (g < static_cast<std::size_t>(kBlockFrames)) continue;
                const std::size_t source = g - kBlockFrames;
                const float l = outL[static_cast<std::size_t>(i)];
                const float r = outR[static_cast<std::size_t>(i)];
                const bool passed = l == signalLeft(source) && r == signalRight(source);
                const bool folded = l == foldOf(source) && r == foldOf(source);
                ASSERT_TRUE(passed || folded) << "frame " << g << ": " << l << ", " << r;
                monoFrames += folded ? 1 : 0;
                ++checked;
            }
        }
        audioDone = true;
    });

    std::thread parameters([&] {
        std::mt19937 random(2);
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  -0.0f,
                                  1.0f,
                                  0.0f,
                                  0.99999994f,
                                  2.0f};
        std::uniform_real_distribution<float> any(-1.0f, 2.0f);
        for (int round = 0; round < kParameterRounds && !audioDone; ++round) {
            const float value =
                round % 3 == 0 ? specials[static_cast<std::size_t>(round / 3) % std::size(specials)] : any(random);
            effect->setParameter(effect, 0, value);
            const float stored = effect->getParameter(effect, 0);
            ASSERT_TRUE((stored >= 0.0f && stored <= 1.0f) || (stored == 0.0f && std::signbit(stored))) << stored;
            char text[64];
            effect->dispatcher(effect, vst2::effGetParamDisplay, 0, 0, text, 0.0f);
            ASSERT_EQ(std::strlen(text), 4u) << text;
        }
    });

    std::thread editor([&] {
        HeadlessParent parent;
        HeadlessDisplay& display = parent.display;
        for (int round = 0; round < kEditorRounds && !audioDone; ++round) {
            ASSERT_EQ(effect->dispatcher(effect, vst2::effEditOpen, 0, 0, &display, 0.0f), 1);
            for (int click = 0; click < 5; ++click) {
                parent.click(60, 18);
                display.nowMs += 600;
                effect->dispatcher(effect, vst2::effEditIdle, 0, 0, nullptr, 0.0f);
            }
            effect->dispatcher(effect, vst2::effEditClose, 0, 0, nullptr, 0.0f);
        }
    });

    audio.join();
    parameters.join();
    editor.join();
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    std::printf("stress: %d audio calls, %zu frames checked (%zu folded), %ld clicks automated\n", kAudioCalls, checked,
                monoFrames, silentHostAutomations());
    EXPECT_GT(checked, 1000000u);
    EXPECT_GT(monoFrames, 0u);
    EXPECT_LT(monoFrames, checked);
    EXPECT_GT(silentHostAutomations(), 0);
}

// Waits by spinning, so that two threads leave their waits within nanoseconds of each other; after a
// while it yields too, so that a machine busy with other work still gets on.
template <typename Condition>
void spinUntil(Condition condition) {
    constexpr int kSpinsBeforeYielding = 20000;
    for (int spins = 0; !condition(); ++spins)
        if (spins > kSpinsBeforeYielding) std::this_thread::yield();
}

// The host's automation and an editor click store parameter 0 at the same moment, round after round;
// once both stores are done, what the audio does must be what getParameter says. Two threads, one
// per core, spinning rather than sleeping, so that their stores land together.
TEST(Stress, SimultaneousStoresLeaveTheSoundAsTheStoredValueSays) {
    PluginLibrary library(headlessPluginPath());
    ASSERT_NE(library.entry(), nullptr) << library.error();
    vst2::AEffect* effect = library.entry()(&silentHost);
    ASSERT_NE(effect, nullptr);
    // Enough rounds to catch a store order that ends wrong once in a few hundred rounds; ThreadSanitizer
    // makes each round a hundred times slower and checks the accesses instead.
    constexpr int kRounds = kUnderThreadSanitizer ? 500 : 20000;
    // Both threads arrive at a barrier each round and store as soon as both are there, after a short
    // random wait of their own: the one that leaves the barrier first is the same thread round after
    // round, and the waits spread the two stores over every order a few nanoseconds apart.
    std::atomic<int> arrived{0};
    std::atomic<int> finished{0};
    auto storeTogether = [&](int round, float value, std::minstd_rand& random) {
        const unsigned wait = random() % 512;
        arrived.fetch_add(1, std::memory_order_acq_rel);
        spinUntil([&] { return arrived.load(std::memory_order_acquire) >= 2 * round; });
        for (volatile unsigned i = 0; i < wait; i = i + 1) {}
        effect->setParameter(effect, 0, value);
    };
    std::thread click([&] {
        std::minstd_rand random(1);
        for (int round = 1; round <= kRounds; ++round) {
            storeTogether(round, 0.0f, random);
            finished.store(round, std::memory_order_release);
        }
    });
    std::minstd_rand random(2);
    int disagreements = 0;
    int folded = 0;
    for (int round = 1; round <= kRounds; ++round) {
        storeTogether(round, 1.0f, random);  // the host's automation
        spinUntil([&] { return finished.load(std::memory_order_acquire) >= round; });
        const Mode expected = effect->getParameter(effect, 0) == 1.0f ? Mode::Mono : Mode::PassThrough;
        const Mode heard = observeMode(effect);
        disagreements += heard != expected ? 1 : 0;
        folded += heard == Mode::Mono ? 1 : 0;
    }
    click.join();
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    std::printf("simultaneous stores: %d rounds, %d ended folding\n", kRounds, folded);
    EXPECT_EQ(disagreements, 0) << "rounds where the sound and the stored value disagree";
}
