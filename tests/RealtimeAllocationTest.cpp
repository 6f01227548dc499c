// SPDX-License-Identifier: MIT
// The audio path allocates nothing: every heap call in this process is counted while the plug-in
// processes.
#include <cstdlib>
#include <random>

#include "HeapInterposer.h"
#include "PluginFixture.h"

using namespace testhost;

TEST_F(PluginTest, ProcessingAllocatesAndFreesNothing) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> frames(0, 5000);
    Stereo in(5000);
    Stereo out(5000);
    for (std::size_t i = 0; i < in.frames(); ++i) {
        in.left[i] = static_cast<float>(i);
        in.right[i] = -static_cast<float>(i);
    }
    float* ins[] = {in.left.data(), in.right.data()};
    float* outs[] = {out.left.data(), out.right.data()};
    host.calls.reserve(20000);

    // The probe itself must be seen: one allocation while counting.
    heap::startCounting();
    void* volatile probe = std::malloc(16);  // volatile: the compiler may not drop the pair
    ASSERT_EQ(heap::stopCounting(), 1);
    std::free(probe);

    heap::startCounting();
    for (int call = 0; call < 4000; ++call) {
        const int n = frames(random);
        if (call % 3 == 0)
            effect->process(effect, ins, outs, n);
        else
            effect->processReplacing(effect, ins, outs, n);
        if (call % 500 == 0) effect->setParameter(effect, 0, call % 1000 == 0 ? 1.0f : 0.0f);
        (void)effect->getParameter(effect, 0);
    }
    EXPECT_EQ(heap::stopCounting(), 0);
}
