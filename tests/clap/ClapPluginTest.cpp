// SPDX-License-Identifier: MIT
// The CLAP edition as a host meets it: the entry, its factory and descriptor, the ports, the parameter,
// the latency, the audio (every frame the VST 2 edition's for the same input and the same changes)
// and the state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "BlockFrames.h"
#include "ClapTestHost.h"
#include "HostHarness.h"

using namespace claphost;

namespace {

// Each test gets a fresh host and instance. SetUp asserts that the factory, the plug-in, init and
// the parameters extension are all present. It then reads the id of the parameter at index 0, so
// the tests use the id the plug-in gives instead of assuming one.
class ClapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(sharedLibrary().factory(), nullptr) << clapPluginPath() << ": " << sharedLibrary().error();
        ASSERT_NE(instance.plugin, nullptr);
        ASSERT_TRUE(instance.initialised);
        ASSERT_NE(instance.params, nullptr);
        clap_param_info_t info{};
        ASSERT_TRUE(instance.params->get_info(instance.plugin, 0, &info));
        mono = info.id;
    }

    // A value set as a host sets it between process calls while inactive: through flush.
    void flushValue(double value) {
        InputEvents events;
        events.addValue(mono, value);
        instance.params->flush(instance.plugin, events.list(), nullptr);
    }

    TestHost host;
    Instance instance{host};
    // Stays CLAP_INVALID_ID until SetUp reads the real id.
    clap_id mono = CLAP_INVALID_ID;
};

// The VST 2 edition, built from the same commit: the reference for every frame.
class Vst2Reference {
public:
    // Loads the VST 2 library and sets it up to match the CLAP tests: 44100 Hz, blocks of up to
    // 8192 frames (above the 5000-frame largest call used below), switched on. If loading fails,
    // effect stays null and the setup is skipped, so every test checks effect first.
    Vst2Reference() : library_(testhost::pluginPath()) {
        effect = host_.load(library_);
        if (effect == nullptr) return;
        host_.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        host_.dispatch(vst2::effSetBlockSize, 0, 8192);
        host_.dispatch(vst2::effMainsChanged, 0, 1);
    }
    // Moves the VST 2 parameter to value before reading its display text, so the reference's value
    // changes with each call.
    std::string display(float value) {
        effect->setParameter(effect, 0, value);
        return host_.text(vst2::effGetParamDisplay);
    }
    std::string text(std::int32_t opcode) { return host_.text(opcode); }

    vst2::AEffect* effect = nullptr;

private:
    // library_ is declared before host_, so the library is loaded before the host uses it and
    // unloaded only after the host is destroyed.
    testhost::PluginLibrary library_;
    testhost::RecordingHost host_;
};

}  // namespace

TEST(ClapEntry, OffersOneFactoryOfOnePlugin) {
    const ClapLibrary& library = sharedLibrary();
    ASSERT_NE(library.entry(), nullptr) << library.error();
    EXPECT_TRUE(clap_version_is_compatible(library.entry()->clap_version));
    EXPECT_EQ(library.entry()->get_factory("clap.no-such-factory"), nullptr);
    const clap_plugin_factory_t* factory = library.factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    // One past the single plug-in, so no descriptor.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    EXPECT_STREQ(d->id, "org.tavrin-audio.tavrin") << "saved sessions name it: it never changes";
    EXPECT_STREQ(d->name, "Tavrin");
    EXPECT_STREQ(d->vendor, "tavrin-audio.org");
    EXPECT_STREQ(d->version, TAVRIN_VERSION);
    std::vector<std::string> features;
    // features is a null-terminated array. The loop also stops on a null array.
    for (const char* const* f = d->features; f != nullptr && *f != nullptr; ++f) features.emplace_back(*f);
    // The vector comparison also checks the order of the features.
    EXPECT_EQ(features, (std::vector<std::string>{CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_UTILITY,
                                                  CLAP_PLUGIN_FEATURE_STEREO}));

    TestHost host;
    // An unknown id, a null id and a null host are each refused with no plug-in.
    EXPECT_EQ(factory->create_plugin(factory, host.host(), "org.tavrin-audio.other"), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, host.host(), nullptr), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, nullptr, d->id), nullptr);
}

TEST(ClapEntry, NamesTheEffectAsTheVst2EditionDoes) {
    Vst2Reference vst2;
    ASSERT_NE(vst2.effect, nullptr);
    const clap_plugin_factory_t* factory = sharedLibrary().factory();
    ASSERT_NE(factory, nullptr);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    // The CLAP descriptor's name and vendor must equal the texts the VST 2 edition returns.
    EXPECT_EQ(d->name, vst2.text(vst2::effGetEffectName));
    EXPECT_EQ(d->vendor, vst2.text(vst2::effGetVendorString));
}

TEST_F(ClapTest, HasOneStereoInputAndOutputThatMayShareBuffers) {
    const auto* ports = instance.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE(ports, nullptr);
    for (const bool input : {true, false}) {
        SCOPED_TRACE(input ? "input" : "output");
        EXPECT_EQ(ports->count(instance.plugin, input), 1u);
        clap_audio_port_info_t info{};
        ASSERT_TRUE(ports->get(instance.plugin, 0, input, &info));
        EXPECT_EQ(info.id, 0u);
        // Only CLAP_AUDIO_PORT_IS_MAIN is set, so no 64-bit support is claimed.
        EXPECT_EQ(info.flags, static_cast<std::uint32_t>(CLAP_AUDIO_PORT_IS_MAIN)) << "32-bit samples only";
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
        // Both ports have id 0, so the pair names the port of the other direction. This lets a
        // host pass the same buffers for input and output.
        EXPECT_EQ(info.in_place_pair, 0u) << "the other direction's port";
        EXPECT_GT(std::strlen(info.name), 0u);
        EXPECT_FALSE(ports->get(instance.plugin, 1, input, &info));
    }
}

TEST_F(ClapTest, MonoPressedIsAnAutomatableButtonThatAFreshInstanceHasDown) {
    EXPECT_EQ(instance.params->count(instance.plugin), 1u);
    clap_param_info_t info{};
    ASSERT_TRUE(instance.params->get_info(instance.plugin, 0, &info));
    EXPECT_STREQ(info.name, "Mono Pressed");
    // Exactly these two flags: stepped and automatable, and no others.
    EXPECT_EQ(info.flags, static_cast<std::uint32_t>(CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE));
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 1.0);
    EXPECT_EQ(info.default_value, 1.0);
    EXPECT_EQ(parameterValue(instance, mono), 1.0);
    EXPECT_FALSE(instance.params->get_info(instance.plugin, 1, &info));
    double value = 0.0;
    // mono + 1 is not a parameter id, so get_value refuses it.
    EXPECT_FALSE(instance.params->get_value(instance.plugin, mono + 1, &value));
}

// A host's value counts as its integer part, beyond the range as the nearer step.
TEST_F(ClapTest, HostValuesStoreTheirStep) {
    struct Case {
        double value;
        double stored;
    };
    const Case cases[] = {{0.0, 0.0},
                          {1.0, 1.0},
                          {0.5, 0.0},
                          {0.999, 0.0},
                          {1.5, 1.0},
                          {-0.5, 0.0},
                          {-0.0, 0.0},
                          {1e300, 1.0},
                          {-1e300, 0.0},
                          {std::numeric_limits<double>::quiet_NaN(), 0.0},
                          {std::numeric_limits<double>::infinity(), 1.0}};
    for (const Case& c : cases) {
        // First sets the opposite of the expected result, so a flush that was ignored fails the
        // check. For {0.5, 0.0}, 1.0 is set first, and only an applied 0.5 can then read 0.0.
        flushValue(c.stored == 0.0 ? 1.0 : 0.0);
        flushValue(c.value);
        // 0.0 == -0.0, so the sign is checked on its own: -0.0 must be stored as +0.0.
        EXPECT_EQ(std::signbit(parameterValue(instance, mono)), false) << c.value;
        EXPECT_EQ(parameterValue(instance, mono), c.stored) << c.value;
    }
}

TEST_F(ClapTest, ShowsTheVst2EditionsDisplayText) {
    Vst2Reference vst2;
    ASSERT_NE(vst2.effect, nullptr);
    // Under a comma locale, the test's environment names the text of 1 it expects.
    const char* expectedOfOne = std::getenv("TAVRIN_EXPECTED_DISPLAY_OF_ONE");
    const std::string one = vst2.display(1.0f);
    // After this call the VST 2 parameter is left at 0; only the texts are kept.
    const std::string zero = vst2.display(0.0f);
    EXPECT_EQ(one, expectedOfOne != nullptr ? expectedOfOne : "1.00");
    char text[64];
    struct Case {
        double value;
        std::string display;
    };
    // 0.7 and 3.0 show the texts of their steps, 0 and 1, as in HostValuesStoreTheirStep.
    for (const Case& c : {Case{1.0, one}, Case{0.0, zero}, Case{0.7, zero}, Case{3.0, one}}) {
        ASSERT_TRUE(instance.params->value_to_text(instance.plugin, mono, c.value, text, sizeof text)) << c.value;
        EXPECT_EQ(text, c.display) << c.value;
    }
    // Room for 3 chars holds two characters and the terminating zero. For "1.00" that is "1.".
    ASSERT_TRUE(instance.params->value_to_text(instance.plugin, mono, 1.0, text, 3));
    EXPECT_EQ(std::string(text), one.substr(0, 2)) << "cut to the room given, with its zero";
    // With no room at all, not even the terminator fits, so the call is refused.
    EXPECT_FALSE(instance.params->value_to_text(instance.plugin, mono, 1.0, text, 0));
    EXPECT_FALSE(instance.params->value_to_text(instance.plugin, mono + 1, 1.0, text, sizeof text));
    EXPECT_EQ(parameterValue(instance, mono), 1.0) << "a text is made without moving the value";
}

TEST_F(ClapTest, ReadsItsDisplayTextsAndNumbersBack) {
    char one[64];
    ASSERT_TRUE(instance.params->value_to_text(instance.plugin, mono, 1.0, one, sizeof one));
    struct Case {
        const char* text;
        bool read;
        double value;
    };
    // The plug-in's own text and plain numbers are read and then stepped: "0.9" gives 0 and "2"
    // gives 1. Empty text, a word, and a number followed by a space are refused.
    for (const Case& c : {Case{one, true, 1.0}, Case{"0.00", true, 0.0}, Case{"1", true, 1.0}, Case{"0", true, 0.0},
                          Case{"0.9", true, 0.0}, Case{"2", true, 1.0}, Case{"", false, 0.0}, Case{"on", false, 0.0},
                          Case{"1 ", false, 0.0}}) {
        // The -1.0 is checked only when the read succeeds, since value is compared only for
        // c.read.
        double value = -1.0;
        EXPECT_EQ(instance.params->text_to_value(instance.plugin, mono, c.text, &value), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// The reported latency is the lag the audio has: a click at the first frame comes out that many
// frames later, and nowhere else.
TEST_F(ClapTest, ReportsTheLatencyTheAudioHas) {
    const auto* latency = instance.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    ASSERT_NE(latency, nullptr);
    // Value 0 is heard as PassThrough, so the input comes out unchanged apart from the lag.
    flushValue(0.0);
    ASSERT_TRUE(instance.start());
    const std::uint32_t lag = latency->get(instance.plugin);
    EXPECT_EQ(lag, static_cast<std::uint32_t>(testhost::kBlockFrames));
    const std::size_t total = 3 * static_cast<std::size_t>(testhost::kBlockFrames);
    Audio in(total);
    Audio out(total);
    in.left[0] = 1.0f;
    in.right[0] = -1.0f;
    // Calls of 100 frames each. The last call takes whatever is left when the total is not a
    // multiple of 100.
    for (std::size_t at = 0; at < total; at += 100)
        ASSERT_EQ(
            process(instance.plugin, in, out, at, static_cast<std::uint32_t>(std::min<std::size_t>(100, total - at))),
            CLAP_PROCESS_CONTINUE);
    for (std::size_t i = 0; i < total; ++i) {
        // The opposite signs per channel show that left and right each keep their own signal.
        ASSERT_EQ(out.left[i], i == lag ? 1.0f : 0.0f) << i;
        ASSERT_EQ(out.right[i], i == lag ? -1.0f : 0.0f) << i;
    }
}

// Random call sizes from 1 to 5000 frames, with the value changed by events in some calls and by a
// flush between others, on separate buffers or in place: every output frame, bit for bit, is what the
// VST 2 edition gives for the same input with each change made before the same call.
class ClapAudio : public ClapTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClapAudio, EveryFrameIsTheVst2Editions) {
    const bool inPlace = GetParam();
    Vst2Reference vst2;
    ASSERT_NE(vst2.effect, nullptr);
    // Both values stay within the VST 2 reference's block size of 8192.
    constexpr std::uint32_t kLargestCall = 5000;
    constexpr std::size_t kTotal = 100000;
    ASSERT_TRUE(instance.start(kLargestCall));
    // Fixed seeds, so each of the two runs sees the same sizes, values and samples every time.
    std::mt19937 random(inPlace ? 17 : 4);
    // Any bits at all, NaNs of every kind included: samples pass or fold, never pass through a conversion.
    Audio input(kTotal);
    // The floats are filled by memcpy from random integers, so every bit pattern occurs, NaNs and
    // denormals included, with no conversion on the way.
    for (std::size_t i = 0; i < kTotal; ++i) {
        const std::uint32_t bits[] = {static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random())};
        std::memcpy(&input.left[i], &bits[0], sizeof(float));
        std::memcpy(&input.right[i], &bits[1], sizeof(float));
    }
    // A copy for the CLAP side, since in place it is overwritten. The VST 2 reference keeps
    // reading the untouched input.
    Audio clapIn = input;
    Audio clapOut(kTotal);
    Audio& clapOutput = inPlace ? clapIn : clapOut;
    testhost::Stereo reference(kTotal);
    // 0.5, 1.5 and -1.0 step to 0, 1 and 0. The reference is given the same step: 1.0f for values
    // of at least 1, otherwise 0.0f.
    const double values[] = {0.0, 1.0, 0.5, 1.5, -1.0, 1.0};
    int changes = 0;
    for (std::size_t at = 0; at < kTotal;) {
        const auto frames = static_cast<std::uint32_t>(
            std::min<std::size_t>(std::uniform_int_distribution<std::uint32_t>(1, kLargestCall)(random), kTotal - at));
        InputEvents events;
        // 0 means a value event at a random frame inside the call, 1 means a flush before the
        // call, and 2 to 5 mean no change, so about one call in three changes the value.
        const int how = std::uniform_int_distribution<int>(0, 5)(random);
        if (how <= 1) {
            const double value = values[std::uniform_int_distribution<std::size_t>(0, std::size(values) - 1)(random)];
            // The reference is changed before the whole call, even when the CLAP event falls
            // mid-call. The frames must therefore match as if the event took effect from the start
            // of its call.
            vst2.effect->setParameter(vst2.effect, 0, value >= 1.0 ? 1.0f : 0.0f);
            if (how == 0) {
                events.addValue(mono, value, std::uniform_int_distribution<std::uint32_t>(0, frames - 1)(random));
            } else {
                InputEvents between;
                between.addValue(mono, value);
                instance.params->flush(instance.plugin, between.list(), nullptr);
            }
            ++changes;
        }
        ASSERT_EQ(process(instance.plugin, clapIn, clapOutput, at, frames, events.list()), CLAP_PROCESS_CONTINUE);
        float* vstIn[] = {input.left.data() + at, input.right.data() + at};
        float* vstOut[] = {reference.left.data() + at, reference.right.data() + at};
        // The reference writes to its own buffer, reading input at the same offset as the CLAP
        // call.
        vst2.effect->processReplacing(vst2.effect, vstIn, vstOut, static_cast<std::int32_t>(frames));
        at += frames;
    }
    // Checks that the run included more than ten changes, so the comparison covered them.
    EXPECT_GT(changes, 10);
    std::size_t wrong = 0;
    std::size_t first = kTotal;
    for (std::size_t i = 0; i < kTotal; ++i) {
        // Comparing bits makes NaNs with equal bits match, and tells +0 from -0, which == would
        // not.
        if (testhost::bitsOf(clapOutput.left[i]) == testhost::bitsOf(reference.left[i]) &&
            testhost::bitsOf(clapOutput.right[i]) == testhost::bitsOf(reference.right[i]))
            continue;
        if (wrong++ == 0) first = i;
    }
    EXPECT_EQ(wrong, 0u) << "first at frame " << first;
}

INSTANTIATE_TEST_SUITE_P(Buffers, ClapAudio, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "InPlace" : "Separate";
                         });

// The state: a value saved through streams that take or give a few bytes at a time is the value a new
// instance restores, and hears.
TEST_F(ClapTest, StateCarriesTheValueToAnotherInstance) {
    // Streams that move 1 byte at a time, 5 bytes at a time, or everything at once.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::numeric_limits<std::size_t>::max()}) {
        SCOPED_TRACE(chunk);
        for (const double value : {0.0, 1.0}) {
            flushValue(value);
            MemoryOutput saved(chunk);
            ASSERT_TRUE(instance.state->save(instance.plugin, saved.stream()));
            EXPECT_EQ(saved.bytes.size(), 12u);
            // A second instance on the same host, which has never had a value set.
            Instance other(host);
            ASSERT_NE(other.plugin, nullptr);
            MemoryInput restored(saved.bytes, chunk);
            ASSERT_TRUE(other.state->load(other.plugin, restored.stream()));
            EXPECT_EQ(parameterValue(other), value);
            ASSERT_TRUE(other.start());
            EXPECT_EQ(observeMode(other.plugin, testhost::kBlockFrames), value == 1.0 ? Mode::Mono : Mode::PassThrough);
        }
    }
}

// A damaged state is refused and changes nothing.
TEST_F(ClapTest, RefusesADamagedStateAndKeepsItsValue) {
    // The reference state holds 0, which is unlike the 1.0 that each case below sets before
    // loading.
    flushValue(0.0);
    MemoryOutput saved;
    ASSERT_TRUE(instance.state->save(instance.plugin, saved.stream()));
    const std::vector<unsigned char> good = saved.bytes;
    flushValue(1.0);
    ASSERT_TRUE(instance.state->load(instance.plugin, MemoryInput(good).stream()));
    ASSERT_EQ(parameterValue(instance), 0.0) << "the state as saved is read back";

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool readFails;
    };
    // Copies good and overwrites it from offset at onwards. The replacement must end within good's
    // 12 bytes, since std::copy does not check bounds.
    const auto with = [&good](std::size_t at, std::vector<unsigned char> replacement) {
        std::vector<unsigned char> bytes = good;
        std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<long>(at));
        return bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}, false},
        {"another version", with(4, {2, 0, 0, 0}), false},
        {"version 0", with(4, {0, 0, 0, 0}), false},
        {"a version read big-endian", with(4, {0, 0, 0, 1}), false},
        {"another magic", with(0, {'T', 'v', 'R', 'k'}), false},
        {"a value between the steps", with(8, {0, 0, 0, 0x3F}), false},  // 0.5
        {"minus zero", with(8, {0, 0, 0, 0x80}), false},
        {"NaN", with(8, {0, 0, 0xC0, 0x7F}), false},
        {"two", with(8, {0, 0, 0, 0x40}), false},
        {"a byte too many", good, false},
        {"garbage", std::vector<unsigned char>(12, 0xA5), false},
        {"a stream that fails", good, true},
    };
    // Index 9 is "a byte too many", so it depends on the order of the list above. One zero byte is
    // appended to the good state.
    cases[9].bytes.push_back(0);
    // Every prefix of the good state, from 1 to 11 bytes, is refused.
    for (std::size_t length = 1; length < good.size(); ++length)
        cases.push_back(
            {"cut short", std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(length)), false});
    for (const Case& c : cases) {
        // Each case starts from 1.0, so any change made by a refused load would show.
        flushValue(1.0);
        MemoryInput damaged(c.bytes, 3, c.readFails);
        EXPECT_FALSE(instance.state->load(instance.plugin, damaged.stream())) << c.name << " " << c.bytes.size();
        EXPECT_EQ(parameterValue(instance), 1.0) << c.name << " " << c.bytes.size();
    }
    EXPECT_FALSE(instance.state->load(instance.plugin, nullptr));
    EXPECT_FALSE(instance.state->save(instance.plugin, nullptr));
    // An output stream whose writes fail, so the save cannot complete and is refused.
    EXPECT_FALSE(instance.state->save(instance.plugin, MemoryOutput(4, true).stream()));
    ASSERT_TRUE(instance.start());
    // After all the refused loads and saves, the instance still starts and plays the 1.0 set last,
    // as Mono.
    EXPECT_EQ(observeMode(instance.plugin, testhost::kBlockFrames), Mode::Mono);
}
