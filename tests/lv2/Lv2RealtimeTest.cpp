// SPDX-License-Identifier: MIT
// The LV2 edition's run is real-time safe (lv2:hardRTCapable): every heap call in this process is
// counted while the host runs it, the switch changing now and then.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "HeapInterposer.h"
#include "HostHarness.h"
#include "Lv2World.h"

using namespace lv2test;

TEST(Lv2Realtime, RunAllocatesAndFreesNothing) {
    World world;
    ASSERT_NE(world.plugin(), nullptr) << "no bundle on LV2_PATH=" << World::searchPath();
    LilvInstance* instance = lilv_plugin_instantiate(world.plugin(), 48000.0, nullptr);
    ASSERT_NE(instance, nullptr);
    constexpr std::uint32_t kLargestCall = 5000;
    testhost::Stereo in = testhost::signal(kLargestCall), out(kLargestCall);
    float control = 1.0f, latency = 0.0f;
    const std::uint32_t ports[] = {kInLeft, kInRight, kOutLeft, kOutRight, kMonoPressed, kLatency};
    void* data[] = {in.left.data(), in.right.data(), out.left.data(), out.right.data(), &control, &latency};
    for (std::size_t i = 0; i < std::size(ports); ++i) lilv_instance_connect_port(instance, ports[i], data[i]);
    lilv_instance_activate(instance);
    std::mt19937 random(11);
    std::uniform_int_distribution<std::uint32_t> frames(0, kLargestCall);

    // The probe itself must be seen: one allocation while counting.
    testhost::heap::startCounting();
    void* volatile probe = std::malloc(16);  // volatile: the compiler may not drop the pair
    ASSERT_EQ(testhost::heap::stopCounting(), 1);
    std::free(probe);

    testhost::heap::startCounting();
    for (int call = 0; call < 4000; ++call) {
        if (call % 500 == 0) control = call % 1000 == 0 ? 0.0f : 1.0f;
        lilv_instance_run(instance, frames(random));
    }
    EXPECT_EQ(testhost::heap::stopCounting(), 0);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}
