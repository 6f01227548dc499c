// SPDX-License-Identifier: MIT
// Sessions in the style of hosts' plug-in validators: many instances, many editor opens, random
// frame counts with host settings changing between calls, and repeated suspend and resume.
#include <random>

#include "PluginFixture.h"

using namespace testhost;

// Loads a hundred instances from one shared library and opens each. It then closes every
// even-indexed one and expects each odd-indexed one to still answer "Init" as its program name, so
// closing some instances leaves the others working.
TEST(ValidatorSession, HundredInstancesBuiltAndClosed) {
    const PluginLibrary& library = sharedLibrary(pluginPath());
    std::vector<std::unique_ptr<RecordingHost>> hosts;
    for (int i = 0; i < 100; ++i) {
        hosts.push_back(std::make_unique<RecordingHost>());
        // The streamed index names the instance that failed to load.
        ASSERT_NE(hosts.back()->load(library), nullptr) << i;
        hosts.back()->dispatch(vst2::effOpen);
    }
    for (std::size_t i = 0; i < hosts.size(); i += 2) hosts[i]->close();
    for (std::size_t i = 1; i < hosts.size(); i += 2) EXPECT_EQ(hosts[i]->text(vst2::effGetProgramName), "Init");
}

// Opens and closes the editor fifty times on the headless parent. Each open must report exactly
// one child window, and each close must bring the count back to zero, so repeated opens never
// leave a window behind.
TEST(ValidatorSession, EditorOpenedAndClosedFiftyTimes) {
    RecordingHost host;
    ASSERT_NE(host.load(sharedLibrary(headlessPluginPath())), nullptr);
    HeadlessParent parent;
    HeadlessDisplay& display = parent.display;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, &display), 1) << i;
        // Advances the headless display's clock by 60 ms before each idle.
        display.nowMs += 60;
        host.dispatch(vst2::effEditIdle);
        ASSERT_EQ(display.childCount, 1);
        host.dispatch(vst2::effEditClose);
        ASSERT_EQ(display.childCount, 0);
    }
}

// Feeds 200000 frames in blocks of random length. Before a block, the host may change the block
// size, change the sample rate or suspend and resume (choices 0 to 2), or change nothing (3 to 5).
// The left output must still be the input delayed by exactly kBlockFrames.
TEST_F(PluginTest, RandomFrameCountsWithSettingsChangingKeepTheStream) {
    setParameter(0.0f);
    // The fixed seed makes every run draw the same sequence of blocks and changes.
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> frames(1, 8192);
    std::uniform_int_distribution<int> choice(0, 5);
    std::size_t fed = 0;
    std::vector<float> heard;
    while (fed < 200000) {
        switch (choice(random)) {
            case 0: host.dispatch(vst2::effSetBlockSize, 0, frames(random)); break;
            case 1:
                // Draws a second value from the same generator, and its parity picks the rate.
                host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, choice(random) % 2 ? 48000.0f : 96000.0f);
                break;
            case 2:
                host.dispatch(vst2::effMainsChanged, 0, 0);
                host.dispatch(vst2::effMainsChanged, 0, 1);
                break;
            default: break;
        }
        const int n = frames(random);
        Stereo in(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            in.left[static_cast<std::size_t>(i)] = static_cast<float>(fed + static_cast<std::size_t>(i) + 1);
        const Stereo out = processReplacing(effect, in);
        heard.insert(heard.end(), out.left.begin(), out.left.end());
        fed += static_cast<std::size_t>(n);
    }
    // The bound rounds fed down to whole blocks. For example, with fed = 10 and a block of 4, the
    // bound is 8, so g runs from 0 to 3 and heard[4..7] must read 1 to 4.
    for (std::size_t g = 0; g + kBlockFrames < fed / kBlockFrames * kBlockFrames; ++g)
        ASSERT_EQ(heard[g + kBlockFrames], static_cast<float>(g + 1)) << "frame " << g;
}
