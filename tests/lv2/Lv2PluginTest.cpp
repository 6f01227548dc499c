// SPDX-License-Identifier: MIT
// The LV2 edition as a host on lilv sees it: the bundle found on LV2_PATH, its ports and URIs, the
// latency port holding the lag from the moment it is connected, and the audio, frame for frame the
// VST 2 edition's for the same input and the same changes of the switch, at any call size, in place
// or not.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "HostHarness.h"
#include "Lv2World.h"

using namespace lv2test;
using testhost::bitsOf;

namespace {

constexpr double kSampleRate = 48000.0;
constexpr float kLag = static_cast<float>(testhost::kBlockFrames);
constexpr float kUnwritten = -1.0f;

class Lv2Plugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(world.plugin(), nullptr)
            << "no bundle on LV2_PATH=" << World::searchPath() << " describes " << kPluginUri;
    }
    const LilvPort* port(std::uint32_t index) const { return lilv_plugin_get_port_by_index(world.plugin(), index); }
    bool is(std::uint32_t index, const char* classUri) const {
        return lilv_port_is_a(world.plugin(), port(index), world.uri(classUri));
    }

    World world;
};

// One instance, made with no host feature at all, as lv2apply makes it.
struct Instance {
    explicit Instance(const LilvPlugin* plugin) : instance(lilv_plugin_instantiate(plugin, kSampleRate, nullptr)) {}
    ~Instance() {
        if (instance == nullptr) return;
        if (active) lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    void activate() {
        lilv_instance_activate(instance);
        active = true;
    }

    LilvInstance* instance;
    bool active = false;
};

}  // namespace

TEST_F(Lv2Plugin, DescribesItselfUnderItsNameWithItsUiAndNoRequiredFeature) {
    LilvNode* name = lilv_plugin_get_name(world.plugin());
    EXPECT_STREQ(lilv_node_as_string(name), "Tavrin");
    lilv_node_free(name);
    LilvNodes* required = lilv_plugin_get_required_features(world.plugin());
    EXPECT_EQ(lilv_nodes_size(required), 0u) << "lv2apply and other hosts offer none";
    lilv_nodes_free(required);
    LilvNodes* optional = lilv_plugin_get_optional_features(world.plugin());
    EXPECT_TRUE(lilv_nodes_contains(optional, world.uri(LILV_NS_LV2 "hardRTCapable")));
    lilv_nodes_free(optional);

    const LilvUI* ui = world.ui();
    ASSERT_NE(ui, nullptr) << kUiUri;
    EXPECT_TRUE(lilv_ui_is_a(ui, world.uri("http://lv2plug.in/ns/extensions/ui#X11UI")));
    const std::string bundle = World::path(lilv_plugin_get_bundle_uri(world.plugin()));
    EXPECT_EQ(World::path(lilv_ui_get_binary_uri(ui)).rfind(bundle, 0), 0u) << "the UI library is in the bundle";
    EXPECT_EQ(World::path(lilv_plugin_get_library_uri(world.plugin())).rfind(bundle, 0), 0u);
}

TEST_F(Lv2Plugin, PortsKeepTheirIndicesSymbolsAndKinds) {
    struct Expected {
        const char* symbol;
        const char* kind;
        const char* direction;
    };
    const Expected expected[kPortCount] = {
        {"in_left", LV2_CORE__AudioPort, LV2_CORE__InputPort},
        {"in_right", LV2_CORE__AudioPort, LV2_CORE__InputPort},
        {"out_left", LV2_CORE__AudioPort, LV2_CORE__OutputPort},
        {"out_right", LV2_CORE__AudioPort, LV2_CORE__OutputPort},
        {"mono_pressed", LV2_CORE__ControlPort, LV2_CORE__InputPort},
        {"latency", LV2_CORE__ControlPort, LV2_CORE__OutputPort},
    };
    ASSERT_EQ(lilv_plugin_get_num_ports(world.plugin()), kPortCount);
    for (std::uint32_t i = 0; i < kPortCount; ++i) {
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(world.plugin(), port(i))), expected[i].symbol) << i;
        EXPECT_TRUE(is(i, expected[i].kind)) << i;
        EXPECT_TRUE(is(i, expected[i].direction)) << i;
    }

    LilvNode* name = lilv_port_get_name(world.plugin(), port(kMonoPressed));
    EXPECT_STREQ(lilv_node_as_string(name), "Mono Pressed") << "hosts key stored settings by it";
    lilv_node_free(name);
    LilvNode *initial, *minimum, *maximum;
    lilv_port_get_range(world.plugin(), port(kMonoPressed), &initial, &minimum, &maximum);
    EXPECT_EQ(
        (std::vector<float>{lilv_node_as_float(initial), lilv_node_as_float(minimum), lilv_node_as_float(maximum)}),
        (std::vector<float>{1.0f, 0.0f, 1.0f}))
        << "a fresh instance folds to mono";
    lilv_node_free(initial);
    lilv_node_free(minimum);
    lilv_node_free(maximum);
    EXPECT_TRUE(lilv_port_has_property(world.plugin(), port(kMonoPressed), world.uri(LV2_CORE__toggled)));

    ASSERT_TRUE(lilv_plugin_has_latency(world.plugin()));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(world.plugin()), kLatency);
    EXPECT_TRUE(lilv_port_has_property(world.plugin(), port(kLatency), world.uri(LV2_CORE__reportsLatency)));
}

// Hosts read the latency port at different moments: Audacity right after connecting it, Qtractor
// after a run of no frames, others after activation or any run.
TEST_F(Lv2Plugin, LatencyPortHoldsTheLagFromItsConnectionOn) {
    Instance plugin(world.plugin());
    ASSERT_NE(plugin.instance, nullptr) << "made with no host feature";
    float latency = kUnwritten;
    lilv_instance_connect_port(plugin.instance, kLatency, &latency);
    EXPECT_EQ(latency, kLag) << "right after connect_port";

    float control = 1.0f;
    lilv_instance_connect_port(plugin.instance, kMonoPressed, &control);
    latency = kUnwritten;
    plugin.activate();
    EXPECT_EQ(latency, kLag) << "after activate";

    // A run of no frames, before any audio port is connected.
    latency = kUnwritten;
    lilv_instance_run(plugin.instance, 0);
    EXPECT_EQ(latency, kLag) << "after a run of 0 frames";

    std::vector<float> buffers[4] = {std::vector<float>(1), std::vector<float>(1), std::vector<float>(1),
                                     std::vector<float>(1)};
    for (std::uint32_t i = 0; i < 4; ++i) lilv_instance_connect_port(plugin.instance, kInLeft + i, buffers[i].data());
    latency = kUnwritten;
    lilv_instance_run(plugin.instance, 1);
    EXPECT_EQ(latency, kLag) << "after a run of 1 frame";
}

namespace {

// What the host does to the switch before a call, and what the VST 2 edition is given for it: a
// toggled port is on above 0.
struct SwitchValue {
    float port;
    float parameter;
};
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr SwitchValue kSwitchValues[] = {{0.0f, 0.0f}, {1.0f, 1.0f},   {0.5f, 1.0f},  {-1.0f, 0.0f},
                                         {2.0f, 1.0f}, {1e-30f, 1.0f}, {-0.0f, 0.0f}, {kNan, 0.0f}};

struct RunCase {
    const char* name;
    bool inPlace;  // the outputs in the inputs' memory
    unsigned seed;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class Lv2PluginRun : public Lv2Plugin, public ::testing::WithParamInterface<RunCase> {};

}  // namespace

// Random call sizes from 1 to 5000 frames and the switch changed between calls: every output frame
// equals the VST 2 edition's for the same input and the same changes.
TEST_P(Lv2PluginRun, EveryFrameIsTheVst2Editions) {
    constexpr std::uint32_t kLargestCall = 5000;
    constexpr std::uint64_t kTotalFrames = 200000;

    testhost::PluginLibrary library(testhost::pluginPath());
    ASSERT_NE(library.entry(), nullptr) << library.error();
    testhost::RecordingHost reference;
    vst2::AEffect* effect = reference.load(library);
    ASSERT_NE(effect, nullptr);
    reference.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
    reference.dispatch(vst2::effMainsChanged, 0, 1);

    Instance plugin(world.plugin());
    ASSERT_NE(plugin.instance, nullptr);
    testhost::Stereo hostIn(kLargestCall), hostOut(kLargestCall), expected(kLargestCall);
    float* outputs[] = {GetParam().inPlace ? hostIn.left.data() : hostOut.left.data(),
                        GetParam().inPlace ? hostIn.right.data() : hostOut.right.data()};
    float control = 1.0f, latency = kUnwritten;
    lilv_instance_connect_port(plugin.instance, kInLeft, hostIn.left.data());
    lilv_instance_connect_port(plugin.instance, kInRight, hostIn.right.data());
    lilv_instance_connect_port(plugin.instance, kOutLeft, outputs[0]);
    lilv_instance_connect_port(plugin.instance, kOutRight, outputs[1]);
    lilv_instance_connect_port(plugin.instance, kMonoPressed, &control);
    lilv_instance_connect_port(plugin.instance, kLatency, &latency);
    plugin.activate();

    std::mt19937 random(GetParam().seed);
    std::uniform_int_distribution<std::uint32_t> callSize(1, kLargestCall);
    std::uniform_int_distribution<std::size_t> change(0, 2 * std::size(kSwitchValues) - 1);
    std::uint64_t at = 0;
    int changes = 0;
    while (at < kTotalFrames) {
        const std::size_t pick = change(random);
        if (pick < std::size(kSwitchValues)) {
            control = kSwitchValues[pick].port;
            effect->setParameter(effect, 0, kSwitchValues[pick].parameter);
            ++changes;
        }
        const std::uint32_t frames = callSize(random);
        for (std::uint32_t i = 0; i < frames; ++i) {
            hostIn.left[i] = expected.left[i] = testhost::signalLeft(at + i);
            hostIn.right[i] = expected.right[i] = testhost::signalRight(at + i);
        }
        float* referenceIo[] = {expected.left.data(), expected.right.data()};
        effect->processReplacing(effect, referenceIo, referenceIo, static_cast<std::int32_t>(frames));
        lilv_instance_run(plugin.instance, frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(bitsOf(outputs[0][i]), bitsOf(expected.left[i])) << "left, frame " << at + i;
            ASSERT_EQ(bitsOf(outputs[1][i]), bitsOf(expected.right[i])) << "right, frame " << at + i;
        }
        at += frames;
    }
    EXPECT_EQ(latency, kLag);
    EXPECT_GT(changes, 20);
    reference.close();
}

INSTANTIATE_TEST_SUITE_P(Buffers, Lv2PluginRun,
                         ::testing::Values(RunCase{"SeparateBuffers", false, 1}, RunCase{"InPlace", true, 2}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// The output is the VST 2 edition's: the input 2048 frames late, folded while the switch is on, and
// a change shows at the next block boundary. Checked here against the signal itself, so that the
// reference above is known to be what users hear.
TEST_F(Lv2Plugin, FoldsWhileOnAndPassesWhileOffTwoThousandFramesLate) {
    Instance plugin(world.plugin());
    ASSERT_NE(plugin.instance, nullptr);
    const std::size_t block = static_cast<std::size_t>(testhost::kBlockFrames);
    testhost::Stereo in = testhost::signal(3 * block), out(3 * block);
    float control = 1.0f, latency = kUnwritten;
    const std::uint32_t ports[] = {kInLeft, kInRight, kOutLeft, kOutRight, kMonoPressed, kLatency};
    void* data[] = {in.left.data(), in.right.data(), out.left.data(), out.right.data(), &control, &latency};
    for (std::size_t i = 0; i < std::size(ports); ++i) lilv_instance_connect_port(plugin.instance, ports[i], data[i]);
    plugin.activate();
    lilv_instance_run(plugin.instance, static_cast<std::uint32_t>(block));  // the first block, on
    control = 0.0f;                                                         // the next block passes
    lilv_instance_connect_port(plugin.instance, kInLeft, in.left.data() + block);
    lilv_instance_connect_port(plugin.instance, kInRight, in.right.data() + block);
    lilv_instance_connect_port(plugin.instance, kOutLeft, out.left.data() + block);
    lilv_instance_connect_port(plugin.instance, kOutRight, out.right.data() + block);
    lilv_instance_run(plugin.instance, static_cast<std::uint32_t>(2 * block));
    for (std::size_t g = 0; g < 3 * block; ++g) {
        const bool started = g >= block;
        const float left = started ? in.left[g - block] : 0.0f;
        const float right = started ? in.right[g - block] : 0.0f;
        const bool mono = g < 2 * block;  // output block 1 is input block 0
        ASSERT_EQ(bitsOf(out.left[g]), bitsOf(mono ? testhost::exactFold(left, right) : left)) << g;
        ASSERT_EQ(bitsOf(out.right[g]), bitsOf(mono ? testhost::exactFold(left, right) : right)) << g;
    }
}

// A host that leaves ports unconnected gets no crash, and the lag on the latency port.
TEST_F(Lv2Plugin, RunsWithItsAudioPortsUnconnected) {
    Instance plugin(world.plugin());
    ASSERT_NE(plugin.instance, nullptr);
    float latency = kUnwritten;
    lilv_instance_connect_port(plugin.instance, kLatency, &latency);
    plugin.activate();
    lilv_instance_run(plugin.instance, 512);
    EXPECT_EQ(latency, kLag);
}

// A sample rate the effect cannot be given gets no instance, and no crash.
TEST_F(Lv2Plugin, RefusesASampleRateTheEffectCannotTake) {
    for (const double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        LilvInstance* instance = lilv_plugin_instantiate(world.plugin(), rate, nullptr);
        EXPECT_EQ(instance, nullptr) << rate;
        if (instance != nullptr) lilv_instance_free(instance);
    }
}
