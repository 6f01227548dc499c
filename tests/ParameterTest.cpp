// SPDX-License-Identifier: MIT
// "Mono Pressed" and the program "Init": storage, texts, automation and the mono flag the audio shows.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "HostPlatform.h"
#include "PluginFixture.h"

using namespace testhost;

// A fresh instance stores exactly 1.0, the only value the table below shows as Mono. Its display
// rounds to "1.00", and its label is a single space rather than an empty text.
TEST_F(PluginTest, FreshInstanceStoresOneAndFoldsToMono) {
    EXPECT_EQ(parameter(), 1.0f);
    EXPECT_EQ(host.text(vst2::effGetParamDisplay), "1.00");
    EXPECT_EQ(host.text(vst2::effGetParamName), "Mono Pressed");
    EXPECT_EQ(host.text(vst2::effGetParamLabel), " ");
    EXPECT_EQ(host.text(vst2::effGetProgramName), "Init");
    EXPECT_EQ(observeMode(effect), Mode::Mono);
}

// One row of the table. It holds the value given to setParameter, the exact bit pattern
// getParameter must then return, the display text, and the mode that observeMode hears.
struct ValueCase {
    const char* name;
    float value;
    std::uint32_t storedBits;
    const char* display;
    Mode mode;
};

// gtest prints a failing case through this overload, so a failure shows the row's name instead of
// the struct's raw bytes.
inline void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ParameterValues : public PluginTest, public ::testing::WithParamInterface<ValueCase> {};

// The mode is Mono only when the stored value is exactly 1.0. 0.999 and the largest float below
// one both display "1.00" yet pass through, so the flag follows the stored value and not its text.
TEST_P(ParameterValues, StoreClampedShowTwoDecimalsAndSetTheMode) {
    const ValueCase& c = GetParam();
    setParameter(0.5f);  // every case starts from a stored value that is neither end
    setParameter(c.value);
    // Comparing bits tells -0.0 (0x80000000) from 0.0 (0), which EXPECT_EQ on floats would call
    // equal. It also pins that NaN is stored as +0.0 and not kept as NaN.
    EXPECT_EQ(bitsOf(parameter()), c.storedBits);
    EXPECT_EQ(host.text(vst2::effGetParamDisplay), c.display);
    EXPECT_EQ(observeMode(effect), c.mode);
    EXPECT_EQ(host.callsOf(vst2::audioMasterAutomate).size(), 0u) << "the host is not told of its own change";
}

constexpr float kInf = std::numeric_limits<float>::infinity();
// This is 1 - 2^-24, the largest float below 1.0. It rounds to "1.00" but must not fold.
constexpr float kLargestBelowOne = 0.99999994f;

// Values above one and +infinity clamp to 1.0 and fold. Negatives, -infinity and NaN store +0.0,
// while -0.0 keeps its sign bit. 0.125 and 0.625 are exact binary ties and round up to "0.13" and
// "0.63". 0.005f lies just below 0.005, so it gives "0.00". The lambda names each instance after
// its row.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterValues,
    ::testing::Values(ValueCase{"One", 1.0f, bitsOf(1.0f), "1.00", Mode::Mono},
                      ValueCase{"Zero", 0.0f, 0, "0.00", Mode::PassThrough},
                      ValueCase{"Half", 0.5f, bitsOf(0.5f), "0.50", Mode::PassThrough},
                      ValueCase{"NearlyOne", 0.999f, bitsOf(0.999f), "1.00", Mode::PassThrough},
                      ValueCase{"LargestBelowOne", kLargestBelowOne, bitsOf(kLargestBelowOne), "1.00",
                                Mode::PassThrough},
                      ValueCase{"AboveOne", 1.5f, bitsOf(1.0f), "1.00", Mode::Mono},
                      ValueCase{"Negative", -0.2f, 0, "0.00", Mode::PassThrough},
                      ValueCase{"NegativeZero", -0.0f, 0x80000000u, "0.00", Mode::PassThrough},
                      ValueCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0, "0.00", Mode::PassThrough},
                      ValueCase{"PlusInfinity", kInf, bitsOf(1.0f), "1.00", Mode::Mono},
                      ValueCase{"MinusInfinity", -kInf, 0, "0.00", Mode::PassThrough},
                      ValueCase{"TieRoundsUp", 0.125f, bitsOf(0.125f), "0.13", Mode::PassThrough},
                      ValueCase{"TieRoundsUpToo", 0.625f, bitsOf(0.625f), "0.63", Mode::PassThrough},
                      ValueCase{"BelowHalfHundredth", 0.005f, bitsOf(0.005f), "0.00", Mode::PassThrough},
                      ValueCase{"RoundsDown", 0.994f, bitsOf(0.994f), "0.99", Mode::PassThrough}),
    [](const auto& info) { return std::string(info.param.name); });

// Only index 0 holds a value. Index 0 starts at 0.0, so a write to another index that leaked into
// index 0 would show as 1.0 or as Mono.
TEST_F(PluginTest, OtherIndexesStoreNothingAndReadUndefined) {
    setParameter(0.0f);
    for (std::int32_t index : {1, 2, -1, INT32_MAX, INT32_MIN}) {
        setParameter(1.0f, index);
        EXPECT_EQ(parameter(index), 0.0f) << index;
        EXPECT_EQ(host.text(vst2::effGetParamName, index), "undefined") << index;
        EXPECT_EQ(host.text(vst2::effGetParamLabel, index), "undefined") << index;
        EXPECT_EQ(host.text(vst2::effGetParamDisplay, index), "undefined") << index;
    }
    EXPECT_EQ(parameter(), 0.0f);
    EXPECT_EQ(observeMode(effect), Mode::PassThrough) << "the mono flag stayed as it was";
    // With no buffer to write into, each text opcode returns 0.
    for (std::int32_t opcode : {vst2::effGetParamName, vst2::effGetParamLabel, vst2::effGetParamDisplay})
        EXPECT_EQ(host.dispatch(opcode, 0, 0, nullptr), 0);
}

// Program 0 is the only program. Selecting 1 or -1 returns 0 and leaves program 0 current with its
// stored 1.0. Selecting 0 again keeps 1.0 and the Mono flag.
TEST_F(PluginTest, SelectingProgramZeroReappliesItsValue) {
    setParameter(1.0f);
    EXPECT_EQ(host.dispatch(vst2::effSetProgram, 0, 1), 0);
    EXPECT_EQ(host.dispatch(vst2::effSetProgram, 0, -1), 0);
    EXPECT_EQ(host.dispatch(vst2::effGetProgram), 0);
    EXPECT_EQ(observeMode(effect), Mode::Mono);
    EXPECT_EQ(host.dispatch(vst2::effSetProgram, 0, 0), 0);
    EXPECT_EQ(parameter(), 1.0f);
    EXPECT_EQ(observeMode(effect), Mode::Mono);
}

// Each given name is copied with its terminator. Names longer than 48 characters are cut to 48,
// and an empty name reads back empty.
TEST_F(PluginTest, ProgramNamesAreStoredUpTo48Characters) {
    const std::string name48(48, 'n');
    struct {
        std::string given;
        std::string readBack;
    } cases[] = {{"Bright", "Bright"}, {"", ""}, {name48, name48}, {name48 + "overflow", name48}};
    for (const auto& c : cases) {
        std::vector<char> text(c.given.begin(), c.given.end());
        text.push_back('\0');
        EXPECT_EQ(host.dispatch(vst2::effSetProgramName, 0, 0, text.data()), 0);
        EXPECT_EQ(host.text(vst2::effGetProgramName), c.readBack);
        char indexed[128];
        // The 0x5A fill means the std::string read below finds the plug-in's terminator. Without
        // one, the read would run on into the fill.
        std::memset(indexed, 0x5A, sizeof indexed);
        // The second argument is the program index, and the value 7 in the third has no effect on
        // the result. A successful indexed read returns 1.
        EXPECT_EQ(host.dispatch(vst2::effGetProgramNameIndexed, 0, 7, indexed), 1);
        EXPECT_EQ(std::string(indexed), c.readBack);
    }
    // An unterminated host text is read no further than the name can hold.
    std::vector<char> unterminated(49, 'u');
    host.dispatch(vst2::effSetProgramName, 0, 0, unterminated.data());
    EXPECT_EQ(host.text(vst2::effGetProgramName), std::string(48, 'u'));
    // A null pointer returns 0 for both setting and getting the name. The check after this shows
    // the stored name is left as it was.
    EXPECT_EQ(host.dispatch(vst2::effSetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(host.dispatch(vst2::effGetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(host.text(vst2::effGetProgramName), std::string(48, 'u'));
}

// Hosts promise 48 readable bytes of a program name, terminated or not, and no more: each name here
// is placed so that the byte after its 48th, or after its zero, lies on a page the process may not
// touch. A name that fills the 48 bytes is cut after its last whole UTF-8 character there (hosts show
// a character cut in two as garbage); a text that is not UTF-8 keeps all 48.
TEST_F(PluginTest, ProgramNamesAreReadNoFurtherThan48Bytes) {
    // kReadable is the 48 bytes a host promises for a program name.
    constexpr std::size_t kReadable = vst2::kProgramNameMaxBytes;
    const auto a = [](std::size_t count) { return std::string(count, 'a'); };
    // times repeats text count times. For example, times(e, 30) is 60 bytes of 30 two-byte
    // characters.
    const auto times = [](const std::string& text, int count) {
        std::string all;
        for (int i = 0; i < count; ++i) all += text;
        return all;
    };
    const std::string e = "\xC3\xA9";             // U+00E9, 2 bytes
    const std::string euro = "\xE2\x82\xAC";      // U+20AC, 3 bytes
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes
    // Worked example of the cut: "b" plus 15 four-byte faces is 61 bytes. Its first 48 hold "b",
    // 11 whole faces (45 bytes) and 3 bytes of the twelfth face, so 45 bytes are kept. In the last
    // case, the lone byte E9 makes the text not UTF-8, so all 48 bytes are kept, including the
    // trailing C3.
    struct {
        const char* name;
        std::string given;
        std::string readBack;
    } cases[] = {
        {"short, its zero at the guard", "Bright", "Bright"},
        {"47 bytes, its zero at the guard", a(47), a(47)},
        {"ASCII, 48 bytes", a(48), a(48)},
        {"ASCII, 49 bytes", a(49), a(48)},
        {"ASCII, 60 bytes", a(60), a(48)},
        {"ASCII, 4096 bytes", a(4096), a(48)},
        {"2-byte character ending at 48", a(46) + e, a(46) + e},
        {"2-byte character across 48", a(47) + e + a(11), a(47)},
        {"2-byte characters, 60 bytes", times(e, 30), times(e, 24)},
        {"3-byte character ending at 48", a(45) + euro + a(4048), a(45) + euro},
        {"3-byte character across 48", a(46) + euro, a(46)},
        {"3-byte character starting at 48", a(47) + euro, a(47)},
        {"4-byte character ending at 48", a(44) + face, a(44) + face},
        {"4-byte character across 48", a(45) + face + a(4047), a(45)},
        {"4-byte characters across 48, 61 bytes", "b" + times(face, 15), "b" + times(face, 11)},
        {"Latin-1 lead-like byte at 48", a(47) + "\xE9" + "b", a(47)},
        {"Latin-1 early, UTF-8 character across 48", "caf\xE9" + a(43) + e, "caf\xE9" + a(43) + "\xC3"},
    };
    for (const auto& c : cases) {
        // The bytes placed are the name plus its zero when that fits, otherwise exactly 48 bytes
        // with no zero. For example, "Bright" places 7 bytes, while a(4096) places 48 unterminated
        // bytes.
        const std::size_t placed = std::min(c.given.size() + 1, kReadable);
        GuardedBytes name(placed);
        ASSERT_NE(name.data(), nullptr);
        // Copying from c_str includes the zero only when placed is size + 1.
        std::memcpy(name.data(), c.given.c_str(), placed);
        EXPECT_EQ(host.dispatch(vst2::effSetProgramName, 0, 0, name.data()), 0);
        EXPECT_EQ(host.text(vst2::effGetProgramName), c.readBack) << c.name;
        EXPECT_EQ(host.text(vst2::effGetProgramNameIndexed), c.readBack) << c.name;
    }
}

// For any program other than 0, the indexed read returns 0 and leaves every byte of the buffer at
// its fill.
TEST_F(PluginTest, ProgramNameIndexedWritesNothingForOtherPrograms) {
    for (std::int32_t index : {1, -1, INT32_MAX}) {
        char buffer[64];
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_EQ(host.dispatch(vst2::effGetProgramNameIndexed, index, 0, buffer), 0) << index;
        for (char byte : buffer) ASSERT_EQ(byte, 0x5A);
    }
    // Program 0 with a null buffer also returns 0.
    EXPECT_EQ(host.dispatch(vst2::effGetProgramNameIndexed, 0, 0, nullptr), 0);
}

// A state round trip as hosts do it: parameter 0 and the program name into a fresh instance.
TEST_F(PluginTest, StateRestoredIntoAFreshInstanceSoundsTheSame) {
    // A host saves parameter 0 and the program name, then applies them to a newly loaded instance.
    // At 0.25, both instances must pass through.
    setParameter(0.25f);
    char name[] = "Saved";
    host.dispatch(vst2::effSetProgramName, 0, 0, name);
    RecordingHost restored;
    ASSERT_NE(restored.load(sharedLibrary(pluginPath())), nullptr);
    restored.effect->setParameter(restored.effect, 0, parameter());
    std::string savedName = host.text(vst2::effGetProgramName);
    restored.dispatch(vst2::effSetProgramName, 0, 0, savedName.data());
    EXPECT_EQ(restored.text(vst2::effGetProgramName), "Saved");
    EXPECT_EQ(observeMode(restored.effect), observeMode(effect));
}

// The fixture's untouched instance reads 1.0. Applying that value to another fresh instance keeps
// Mono, so restoring a default session keeps the fold.
TEST_F(PluginTest, FreshInstanceUntouchedRestoresToTheSameSound) {
    RecordingHost restored;
    ASSERT_NE(restored.load(sharedLibrary(pluginPath())), nullptr);
    restored.effect->setParameter(restored.effect, 0, parameter());
    EXPECT_EQ(observeMode(restored.effect), Mode::Mono);
    EXPECT_EQ(observeMode(effect), Mode::Mono);
}

// The test process runs under the C locale, so the separator is a point.
TEST_F(PluginTest, DisplayUsesThePointUnderTheCLocale) { EXPECT_EQ(host.text(vst2::effGetParamDisplay), "1.00"); }

// Run on its own under a chosen user locale (the CommaLocale test): the display of 1.0 that locale gives.
TEST_F(PluginTest, DisplayShowsTheUsersSeparator) {
    const char* expected = std::getenv("TAVRIN_EXPECTED_DISPLAY_OF_ONE");
    // Without the variable, the test is skipped. An ordinary run therefore passes over it, and
    // only a run under a chosen locale checks the text.
    if (expected == nullptr) GTEST_SKIP() << "TAVRIN_EXPECTED_DISPLAY_OF_ONE names no display for this run's locale";
    EXPECT_EQ(host.text(vst2::effGetParamDisplay), expected);
}
