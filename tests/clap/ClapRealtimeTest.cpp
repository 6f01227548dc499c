// SPDX-License-Identifier: MIT
// The CLAP edition's audio path allocates nothing: every heap call of this process is counted while
// the plug-in processes, takes values from events, and is flushed between calls.
#include <gtest/gtest.h>

#include <random>

#include "ClapTestHost.h"
#include "HeapInterposer.h"

using namespace claphost;

TEST(ClapRealtime, ProcessAndFlushAllocateAndFreeNothing) {
    TestHost host;
    Instance instance(host);
    ASSERT_NE(instance.plugin, nullptr) << sharedLibrary().error();
    constexpr std::uint32_t kLargestCall = 5000;
    ASSERT_TRUE(instance.start(kLargestCall));
    std::mt19937 random(11);
    std::uniform_int_distribution<std::uint32_t> frames(0, kLargestCall);
    Audio in(kLargestCall);
    Audio out(kLargestCall);
    InputEvents values[2];
    values[0].addValue(0, 0.0, 0);
    values[1].addValue(0, 1.0, 0);
    values[1].addValue(0, 0.0, 10);
    values[1].addValue(0, 1.0, 20);
    OutputEvents told;

    testhost::heap::startCounting();
    for (int call = 0; call < 4000; ++call) {
        const InputEvents* events = call % 7 == 0 ? &values[call % 2] : nullptr;
        process(instance.plugin, in, call % 3 == 0 ? in : out, 0, frames(random), events ? events->list() : nullptr,
                told.list());
        if (call % 500 == 0) instance.params->flush(instance.plugin, values[0].list(), told.list());
    }
    EXPECT_EQ(testhost::heap::stopCounting(), 0);
    EXPECT_TRUE(told.events.empty());
}
