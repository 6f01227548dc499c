// SPDX-License-Identifier: MIT
// The entry point, the effect record and the identity, capability and lifecycle requests.
#include <cstring>

#include "HostPlatform.h"
#include "PluginFixture.h"

using namespace testhost;

// The fixture has already run the entry, so host.calls holds only what construction sent: exactly
// one audioMasterVersion request, made while the effect pointer handed to the host was still null.
TEST_F(PluginTest, MainAsksTheHostVersionFirstAndFillsTheRecord) {
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.front().opcode, vst2::audioMasterVersion);
    EXPECT_TRUE(host.calls.front().effectWasNull);
    EXPECT_EQ(host.calls.size(), 1u) << "construction sends nothing but the version request";

    // Every field of the record is pinned: a stereo pair in and out, one program, one parameter,
    // no latency, an ioRatio of exactly 1.0 and version 1, with the reserved, quality and future
    // fields all zero.
    EXPECT_EQ(effect->magic, vst2::fourCharCode('V', 's', 't', 'P'));
    EXPECT_EQ(effect->flags, vst2::effFlagsHasEditor | vst2::effFlagsCanMono | vst2::effFlagsCanReplacing);
    EXPECT_EQ(effect->uniqueID, vst2::fourCharCode('T', 'v', 'R', 'k'));
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numParams, 1);
    EXPECT_EQ(effect->initialDelay, 0);
    EXPECT_EQ(effect->ioRatio, 1.0f);
    EXPECT_EQ(effect->version, 1);
    EXPECT_EQ(effect->resvd1, 0);
    EXPECT_EQ(effect->resvd2, 0);
    EXPECT_EQ(effect->realQualities, 0);
    EXPECT_EQ(effect->offQualities, 0);
    EXPECT_NE(effect->object, nullptr);
    for (char byte : effect->future) EXPECT_EQ(byte, 0);
    EXPECT_NE(effect->dispatcher, nullptr);
    EXPECT_NE(effect->setParameter, nullptr);
    EXPECT_NE(effect->getParameter, nullptr);
    EXPECT_NE(effect->processReplacing, nullptr);
    EXPECT_NE(effect->process, effect->processReplacing) << "hosts pick the entry by comparing them";
}

// Setting versionAnswer to 0 makes the host report no version, and the entry must then give up
// with null after asking that single question.
TEST(EntryPoint, RefusesAHostWithoutVersionOrCallback) {
    const PluginLibrary& library = sharedLibrary(pluginPath());
    ASSERT_NE(library.entry(), nullptr) << library.error();
    RecordingHost host;
    host.versionAnswer = 0;
    EXPECT_EQ(host.load(library), nullptr);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].opcode, vst2::audioMasterVersion);
    // Called straight with a null callback, the entry has no host to ask and must still return
    // null.
    EXPECT_EQ(library.entry()(nullptr), nullptr);
}

// Two loads of one library must give two records with two objects that share no parameter state.
// Setting the second to 0.0 leaves the first at its fresh 1.0, and closing the first leaves the
// second still holding 0.0 and passing audio through.
TEST(EntryPoint, EachCallBuildsAnIndependentInstance) {
    const PluginLibrary& library = sharedLibrary(pluginPath());
    RecordingHost first;
    RecordingHost second;
    ASSERT_NE(first.load(library), nullptr);
    ASSERT_NE(second.load(library), nullptr);
    EXPECT_NE(first.effect, second.effect);
    EXPECT_NE(first.effect->object, second.effect->object);
    second.effect->setParameter(second.effect, 0, 0.0f);
    EXPECT_EQ(first.effect->getParameter(first.effect, 0), 1.0f);
    // Once effClose answers 1 the record is not used again, so the pointer is cleared.
    EXPECT_EQ(first.dispatch(vst2::effClose), 1);
    first.effect = nullptr;
    EXPECT_EQ(second.effect->getParameter(second.effect, 0), 0.0f);
    EXPECT_EQ(observeMode(second.effect), Mode::PassThrough);
}

TEST(EntryPoint, EntriesWithoutAnObjectAnswerNothing) {
    // Value-initialised, so the stray record's object pointer is null.
    vst2::AEffect stray{};
    const PluginLibrary& library = sharedLibrary(pluginPath());
    RecordingHost host;
    ASSERT_NE(host.load(library), nullptr);
    // The record's own entries, handed a record that names no object: a defined answer, no crash.
    EXPECT_EQ(host.effect->dispatcher(&stray, vst2::effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    // A null record must get the same zero answers; each entry returns without crashing, and
    // processReplacing gets null buffers for 16 frames.
    EXPECT_EQ(host.effect->dispatcher(nullptr, vst2::effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(host.effect->getParameter(nullptr, 0), 0.0f);
    host.effect->setParameter(nullptr, 0, 1.0f);
    host.effect->processReplacing(nullptr, nullptr, nullptr, 16);
}

// One row of the dispatcher table: the opcode sent, its index and value arguments, and the answer
// the plug-in must give; name becomes the printed and generated test name.
struct DispatcherCase {
    const char* name;
    std::int32_t opcode;
    std::int32_t index;
    vst2::IntPtr value;
    vst2::IntPtr answer;
};

// Lets googletest print a row by its name in failure messages rather than as raw bytes.
inline void PrintTo(const DispatcherCase& c, std::ostream* os) { *os << c.name; }

// Each row runs with its own PluginTest fixture, so host.calls starts from a fresh load holding
// only the version request.
class DispatcherAnswers : public PluginTest, public ::testing::WithParamInterface<DispatcherCase> {};

TEST_P(DispatcherAnswers, AnswerAsTheTableSays) {
    const DispatcherCase& c = GetParam();
    char buffer[512];
    // Filling the buffer with 0x5A before passing it as ptr makes any write by the plug-in visible
    // in the check below.
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(host.dispatch(c.opcode, c.index, c.value, buffer), c.answer);
    // Requests that write nothing leave the host's buffer alone.
    for (char byte : buffer) ASSERT_EQ(byte, 0x5A);
    EXPECT_EQ(host.calls.size(), 1u) << "no host request";
}

// The rows include effSetTotalSampleToProcess echoing its value (500 in, 500 out), VST version
// 2300, both key requests declining with -1, and opcodes outside the table (78, 1000, INT32_MAX,
// -1, INT32_MIN), each of which must answer 0. The final lambda names each generated test after
// its row.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatcherAnswers,
    ::testing::Values(
        DispatcherCase{"Open", vst2::effOpen, 0, 0, 0}, DispatcherCase{"GetProgram", vst2::effGetProgram, 0, 0, 0},
        DispatcherCase{"GetVu", vst2::effGetVu, 0, 0, 0}, DispatcherCase{"MainsOn", vst2::effMainsChanged, 0, 1, 0},
        DispatcherCase{"MainsOff", vst2::effMainsChanged, 0, 0, 0},
        DispatcherCase{"Identify", vst2::effIdentify, 0, 0, vst2::fourCharCode('N', 'v', 'E', 'f')},
        DispatcherCase{"GetChunk", vst2::effGetChunk, 0, 0, 0}, DispatcherCase{"SetChunk", vst2::effSetChunk, 0, 16, 0},
        DispatcherCase{"CanBeAutomated0", vst2::effCanBeAutomated, 0, 0, 1},
        DispatcherCase{"CanBeAutomated1", vst2::effCanBeAutomated, 1, 0, 1},
        DispatcherCase{"String2Parameter", vst2::effString2Parameter, 0, 0, 0},
        DispatcherCase{"NumProgramCategories", vst2::effGetNumProgramCategories, 0, 0, 1},
        DispatcherCase{"CopyProgram", vst2::effCopyProgram, 0, 0, 0},
        DispatcherCase{"ConnectInput", vst2::effConnectInput, 0, 1, 1},
        DispatcherCase{"ConnectOutput", vst2::effConnectOutput, 1, 1, 1},
        DispatcherCase{"PlugCategory", vst2::effGetPlugCategory, 0, 0, vst2::kPlugCategUnknown},
        DispatcherCase{"SetBypass", vst2::effSetBypass, 0, 1, 0},
        DispatcherCase{"VendorVersion", vst2::effGetVendorVersion, 0, 0, 1},
        DispatcherCase{"TailSize", vst2::effGetTailSize, 0, 0, 0}, DispatcherCase{"Idle", vst2::effIdle, 0, 0, 0},
        DispatcherCase{"ParameterProperties", vst2::effGetParameterProperties, 0, 0, 0},
        DispatcherCase{"KeysRequired", vst2::effKeysRequired, 0, 0, 1},
        DispatcherCase{"VstVersion", vst2::effGetVstVersion, 0, 0, 2300},
        DispatcherCase{"EditKeyDown", vst2::effEditKeyDown, 'a', 0, -1},
        DispatcherCase{"EditKeyUp", vst2::effEditKeyUp, 'a', 0, -1},
        DispatcherCase{"SetEditKnobMode", vst2::effSetEditKnobMode, 0, 2, 0},
        DispatcherCase{"EditDraw", vst2::effEditDraw, 0, 0, 0},
        DispatcherCase{"EditIdleClosed", vst2::effEditIdle, 0, 0, 0},
        DispatcherCase{"CurrentMidiProgram", vst2::effGetCurrentMidiProgram, 0, 0, -1},
        DispatcherCase{"BeginSetProgram", vst2::effBeginSetProgram, 0, 0, 0},
        DispatcherCase{"EndSetProgram", vst2::effEndSetProgram, 0, 0, 0},
        DispatcherCase{"ShellGetNextPlugin", vst2::effShellGetNextPlugin, 0, 0, 0},
        DispatcherCase{"StartProcess", vst2::effStartProcess, 0, 0, 0},
        DispatcherCase{"TotalSampleToProcess", vst2::effSetTotalSampleToProcess, 0, 500, 500},
        DispatcherCase{"BeginLoadProgram", vst2::effBeginLoadProgram, 0, 0, 0},
        DispatcherCase{"ProcessPrecision", vst2::effSetProcessPrecision, 0, 1, 0},
        DispatcherCase{"Opcode78", 78, 0, 0, 0}, DispatcherCase{"Opcode1000", 1000, 0, 0, 0},
        DispatcherCase{"OpcodeMaxInt", INT32_MAX, 0, 0, 0}, DispatcherCase{"OpcodeMinus1", -1, 0, 0, 0},
        DispatcherCase{"OpcodeMinInt", INT32_MIN, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// hostBuffer is the size the host gives for each text: 32 for the effect name, 64 for product and
// vendor. The vendor has no expected text, so only its length and termination are checked.
TEST_F(PluginTest, IdentityTextsAreWholeAndTerminated) {
    struct {
        std::int32_t opcode;
        std::size_t hostBuffer;
        const char* expected;
    } cases[] = {{vst2::effGetEffectName, 32, "Tavrin"},
                 {vst2::effGetProductString, 64, "Tavrin"},
                 {vst2::effGetVendorString, 64, nullptr}};
    for (const auto& c : cases) {
        // The 128-byte array is wider than any host buffer, so a text too long for its host buffer
        // still lands in the array and fails the length check.
        char buffer[128];
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_EQ(host.dispatch(c.opcode, 0, 0, buffer), 1);
        // strnlen stops at 128, so a missing zero fails the check below instead of reading past
        // the array. For "Tavrin" the length is 6: byte 6 is the zero, and byte 7 must still hold
        // 0x5A.
        const std::size_t length = strnlen(buffer, sizeof buffer);
        ASSERT_LT(length, c.hostBuffer) << "fits the host's buffer with its zero";
        if (c.expected != nullptr) {
            EXPECT_STREQ(buffer, c.expected);
        }
        EXPECT_EQ(buffer[length + 1], 0x5A) << "one zero byte, nothing after it";
        EXPECT_EQ(host.dispatch(c.opcode, 0, 0, nullptr), 0) << "a null buffer is written nothing";
    }
    // The vendor text, checked only by length, must hold at least four characters.
    EXPECT_GT(host.text(vst2::effGetVendorString).size(), 3u);
}

// Supported texts answer 1, known but unsupported ones 0, and anything else -1. Matching is exact
// and case-sensitive: a capital first letter, a missing or extra last character, the empty text
// and a host extension's name all get -1.
TEST_F(PluginTest, CanDoAnswersOnlyExactTexts) {
    struct {
        const char* text;
        vst2::IntPtr answer;
    } cases[] = {
        {"receiveVstEvents", 1},
        {"sendVstEvents", 1},
        {"2in2out", 0},
        {"receiveVstTimeInfo", 0},
        {"bypass", 0},
        {"midiProgramNames", 0},
        {"ReceiveVstEvents", -1},
        {"receiveVstEvent", -1},
        {"receiveVstEventsX", -1},
        {"", -1},
        {"hasCockosExtensions", -1},
    };
    // Each text ends with its zero right before a page the process may not touch: nothing past the
    // zero is read.
    for (const auto& c : cases) {
        // bytes counts the terminating zero, so the copy ends right at the guard.
        const std::size_t bytes = std::strlen(c.text) + 1;
        GuardedBytes text(bytes);
        ASSERT_NE(text.data(), nullptr);
        std::memcpy(text.data(), c.text, bytes);
        EXPECT_EQ(host.dispatch(vst2::effCanDo, 0, 0, text.data()), c.answer) << '"' << c.text << '"';
    }
    // A null text answers -1, the same as an unknown one.
    EXPECT_EQ(host.dispatch(vst2::effCanDo, 0, 0, nullptr), -1);
}

// Pins 0 and 1 on each side are labelled "Input #n" or "Output #n"; any other index, including -1
// and INT32_MAX, answers 0.
TEST_F(PluginTest, PinsAreLabelledAndOthersUntouched) {
    struct {
        std::int32_t opcode;
        std::int32_t index;
        const char* label;
    } cases[] = {{vst2::effGetInputProperties, 0, "Input #1"},      {vst2::effGetInputProperties, 1, "Input #2"},
                 {vst2::effGetOutputProperties, 0, "Output #1"},    {vst2::effGetOutputProperties, 1, "Output #2"},
                 {vst2::effGetInputProperties, 2, nullptr},         {vst2::effGetOutputProperties, -1, nullptr},
                 {vst2::effGetOutputProperties, INT32_MAX, nullptr}};
    for (const auto& c : cases) {
        vst2::VstPinProperties pin;
        // Filling with 0x33 and keeping a copy shows exactly which bytes the plug-in wrote: an
        // unknown pin must leave the whole struct equal to the copy, and a known pin may change
        // only its label and flags.
        std::memset(&pin, 0x33, sizeof pin);
        vst2::VstPinProperties before = pin;
        const vst2::IntPtr answer = host.dispatch(c.opcode, c.index, 0, &pin);
        if (c.label == nullptr) {
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(std::memcmp(&pin, &before, sizeof pin), 0) << "pin " << c.index;
            continue;
        }
        EXPECT_EQ(answer, 1);
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_EQ(pin.flags, vst2::kVstPinIsActive | vst2::kVstPinIsStereo);
        EXPECT_EQ(std::memcmp(pin.shortLabel, before.shortLabel, sizeof pin.shortLabel), 0) << "other fields untouched";
        EXPECT_EQ(pin.arrangementType, before.arrangementType);
    }
    // A null pin pointer answers 0.
    EXPECT_EQ(host.dispatch(vst2::effGetInputProperties, 0, 0, nullptr), 0);
}

// Sample rate, block size, the combined request (block size 4096 at 22050, which alone answers 1)
// and mains on then off must send nothing to the host. Afterwards the VST version, the zero
// latency and the fresh parameter of 1.0 are unchanged, and the plug-in is still in mono.
TEST_F(PluginTest, HostSettingsChangeNoOtherAnswerAndSendNothing) {
    EXPECT_EQ(host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 96000.0f), 0);
    EXPECT_EQ(host.dispatch(vst2::effSetBlockSize, 0, 64), 0);
    EXPECT_EQ(host.dispatch(vst2::effSetBlockSizeAndSampleRate, 0, 4096, nullptr, 22050.0f), 1);
    EXPECT_EQ(host.dispatch(vst2::effMainsChanged, 0, 1), 0);
    EXPECT_EQ(host.dispatch(vst2::effMainsChanged, 0, 0), 0);
    EXPECT_EQ(host.calls.size(), 1u) << "no audioMasterIOChanged, no audioMasterWantMidi";
    EXPECT_EQ(host.dispatch(vst2::effGetVstVersion), 2300);
    EXPECT_EQ(effect->initialDelay, 0);
    EXPECT_EQ(parameter(), 1.0f);
    EXPECT_EQ(observeMode(effect), Mode::Mono);
}

TEST_F(PluginTest, CloseAnswersOne) {
    EXPECT_EQ(host.dispatch(vst2::effClose), 1);
    // The closed record is not used again.
    host.effect = nullptr;
}

// The record as raw bytes, at the offsets hosts of this architecture read.
TEST_F(PluginTest, RecordFieldsSitAtTheHostsOffsets) {
    // Fields are read through memcpy from the raw bytes, so no offset needs to be aligned for its
    // type.
    const auto* bytes = reinterpret_cast<const unsigned char*>(effect);
    auto int32At = [&](std::size_t offset) {
        std::int32_t v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    };
    auto pointerAt = [&](std::size_t offset) {
        void* p;
        std::memcpy(&p, bytes + offset, sizeof p);
        return p;
    };
    // wide picks the 64-bit layout, where each pointer takes 8 bytes and is padded to an 8-byte
    // boundary. Example: magic sits at 0 and the dispatcher at 8, not 4, which makes 192 bytes in
    // all against 144 on 32-bit.
    const bool wide = sizeof(void*) == 8;
    const std::size_t size = wide ? 192 : 144;
    EXPECT_EQ(int32At(0), vst2::fourCharCode('V', 's', 't', 'P'));
    EXPECT_EQ(pointerAt(wide ? 8 : 4), reinterpret_cast<void*>(effect->dispatcher));
    EXPECT_EQ(int32At(wide ? 40 : 20), 1) << "numPrograms";
    EXPECT_EQ(int32At(wide ? 48 : 28), 2) << "numInputs";
    // 25 is the same flag set checked on the record above, read here as a plain integer.
    EXPECT_EQ(int32At(wide ? 56 : 36), 25) << "flags";
    EXPECT_EQ(int32At(wide ? 80 : 48), 0) << "initialDelay";
    float ioRatio;
    std::memcpy(&ioRatio, bytes + (wide ? 92 : 60), sizeof ioRatio);
    EXPECT_EQ(ioRatio, 1.0f);
    EXPECT_EQ(pointerAt(wide ? 96 : 64), effect->object);
    EXPECT_EQ(int32At(wide ? 112 : 72), vst2::fourCharCode('T', 'v', 'R', 'k'));
    EXPECT_EQ(int32At(wide ? 116 : 76), 1) << "version";
    EXPECT_EQ(pointerAt(wide ? 120 : 80), reinterpret_cast<void*>(effect->processReplacing));
    // Every byte from just past processReplacing to the end of the record must be zero, which
    // covers the future bytes and any trailing padding.
    for (std::size_t at = wide ? 128 : 84; at < size; ++at) ASSERT_EQ(bytes[at], 0) << "future at " << at;
    // The compiled struct must have the size hosts expect, so the offsets checked above describe
    // the whole record.
    EXPECT_EQ(sizeof(vst2::AEffect), size);
}
