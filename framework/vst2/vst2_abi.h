// SPDX-License-Identifier: MIT
// The VST 2 binary interface as a host and a plug-in see it: record layouts, opcode numbers and flag
// bits. Written from the published interface's record layouts and opcode numbers; every number that
// crosses the host boundary is declared here and nowhere else.
//
// Widths: opcode and index are 32-bit everywhere; value, the dispatcher's answer and the host callback's
// answer are pointer-sized (32-bit on i686, 64-bit on x86_64, including Win64 where long is 32-bit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#if defined(_WIN32) && !defined(_WIN64)
#define VST2_CALL __cdecl
#else
#define VST2_CALL
#endif

// The entry function is made visible to the link, which exports it as `main` and nothing else.
#if defined(_WIN32)
#define VST2_ENTRY_VISIBLE
#else
#define VST2_ENTRY_VISIBLE __attribute__((visibility("default")))
#endif

namespace vst2 {

using IntPtr = std::intptr_t;

struct AEffect;

using HostCallback = IntPtr(VST2_CALL*)(AEffect* effect, std::int32_t opcode, std::int32_t index, IntPtr value,
                                        void* ptr, float opt);
using DispatcherProc = IntPtr(VST2_CALL*)(AEffect* effect, std::int32_t opcode, std::int32_t index, IntPtr value,
                                          void* ptr, float opt);
using ProcessProc = void(VST2_CALL*)(AEffect* effect, float** inputs, float** outputs, std::int32_t frames);
using SetParameterProc = void(VST2_CALL*)(AEffect* effect, std::int32_t index, float value);
using GetParameterProc = float(VST2_CALL*)(AEffect* effect, std::int32_t index);
// The exported entry: called once per instance with the host callback; answers the record or null.
using EntryProc = AEffect*(VST2_CALL*)(HostCallback host);

// Four characters packed with the first one in the most significant byte ("VstP", "TvRk", ...).
constexpr std::int32_t fourCharCode(char c0, char c1, char c2, char c3) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(c0)) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c1)) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c2)) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(c3)));
}

constexpr std::int32_t kEffectMagic = fourCharCode('V', 's', 't', 'P');

// The host reads the tail as `future` bytes; VST 2.4 hosts read its first pointer-sized part as the
// double-precision process entry, which stays null because no double-precision flag is ever set.
constexpr std::size_t kEffectFutureBytes = sizeof(void*) + 56;

// The effect record. Offsets: i686 / x86_64.
struct AEffect {
    std::int32_t magic;               //   0 /   0  kEffectMagic
    DispatcherProc dispatcher;        //   4 /   8
    ProcessProc process;              //   8 /  16  accumulating entry
    SetParameterProc setParameter;    //  12 /  24
    GetParameterProc getParameter;    //  16 /  32
    std::int32_t numPrograms;         //  20 /  40
    std::int32_t numParams;           //  24 /  44
    std::int32_t numInputs;           //  28 /  48
    std::int32_t numOutputs;          //  32 /  52
    std::int32_t flags;               //  36 /  56  EffectFlags
    IntPtr resvd1;                    //  40 /  64  zero
    IntPtr resvd2;                    //  44 /  72  zero
    std::int32_t initialDelay;        //  48 /  80  frames
    std::int32_t realQualities;       //  52 /  84
    std::int32_t offQualities;        //  56 /  88
    float ioRatio;                    //  60 /  92
    void* object;                     //  64 /  96  the plug-in's own object
    void* user;                       //  68 / 104  the host's; the plug-in never touches it
    std::int32_t uniqueID;            //  72 / 112
    std::int32_t version;             //  76 / 116
    ProcessProc processReplacing;     //  80 / 120  replacing entry
    char future[kEffectFutureBytes];  //  84 / 128  zero
};

#if INTPTR_MAX == INT32_MAX
static_assert(offsetof(AEffect, dispatcher) == 4);
static_assert(offsetof(AEffect, process) == 8);
static_assert(offsetof(AEffect, setParameter) == 12);
static_assert(offsetof(AEffect, getParameter) == 16);
static_assert(offsetof(AEffect, numPrograms) == 20);
static_assert(offsetof(AEffect, flags) == 36);
static_assert(offsetof(AEffect, resvd1) == 40);
static_assert(offsetof(AEffect, resvd2) == 44);
static_assert(offsetof(AEffect, initialDelay) == 48);
static_assert(offsetof(AEffect, ioRatio) == 60);
static_assert(offsetof(AEffect, object) == 64);
static_assert(offsetof(AEffect, user) == 68);
static_assert(offsetof(AEffect, uniqueID) == 72);
static_assert(offsetof(AEffect, version) == 76);
static_assert(offsetof(AEffect, processReplacing) == 80);
static_assert(offsetof(AEffect, future) == 84);
static_assert(sizeof(AEffect) == 144);
#else
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, future) == 128);
static_assert(sizeof(AEffect) == 192);
#endif

// Bits of AEffect::flags.
enum EffectFlags : std::int32_t {
    effFlagsHasEditor = 1,  // the plug-in answers the editor requests with a window
    effFlagsHasClip = 2,
    effFlagsHasVu = 4,
    effFlagsCanMono = 8,         // may be fed one input duplicated
    effFlagsCanReplacing = 16,   // processReplacing is valid
    effFlagsProgramChunks = 32,  // state travels as chunks (effGetChunk / effSetChunk)
    effFlagsIsSynth = 256,
    effFlagsNoSoundInStop = 512,
    effFlagsExtIsAsync = 1024,
    effFlagsExtHasBuffer = 2048,
};

// Dispatcher opcodes: the host's requests. Unless a line says otherwise the request answers 0 and
// carries nothing in index, value or ptr.
enum DispatcherOpcode : std::int32_t {
    effOpen = 0,             // after main; answers 0
    effClose = 1,            // destroys the instance; answers 1; the record is gone afterwards
    effSetProgram = 2,       // value: program number
    effGetProgram = 3,       // answers the current program number
    effSetProgramName = 4,   // ptr: name, zero-terminated or not; no more than kProgramNameMaxBytes are read
    effGetProgramName = 5,   // ptr: buffer of kProgramNameMaxBytes + 1 bytes; writes the current name
    effGetParamLabel = 6,    // index: parameter; ptr: buffer; writes the units text
    effGetParamDisplay = 7,  // index: parameter; ptr: buffer; writes the value as text
    effGetParamName = 8,     // index: parameter; ptr: buffer; writes the name
    effGetVu = 9,
    effSetSampleRate = 10,  // opt: sample rate in Hz
    effSetBlockSize = 11,   // value: the host's largest frame count per process call
    effMainsChanged = 12,   // value: 0 suspend, otherwise resume
    effEditGetRect = 13,    // ptr: ERect**; receives a pointer to the editor's rectangle; answers 1
    effEditOpen = 14,       // ptr: the host's native window (X11 Window id, HWND); answers 1 on success
    effEditClose = 15,      // closes one open of the editor
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditIdle = 19,  // from the host's user-interface thread, regularly while the editor is open
    effEditTop = 20,
    effEditSleep = 21,
    effIdentify = 22,                 // answers the four characters "NvEf"
    effGetChunk = 23,                 // ptr: void**; answers the chunk size (no chunks here: 0)
    effSetChunk = 24,                 // value: size; ptr: data
    effProcessEvents = 25,            // ptr: VstEvents*; answers 1
    effCanBeAutomated = 26,           // index: parameter; answers 1 for yes
    effString2Parameter = 27,         // index: parameter; ptr: text
    effGetNumProgramCategories = 28,  // answers the category count
    effGetProgramNameIndexed = 29,    // index: program; value: category; ptr: buffer; answers 1 when written
    effCopyProgram = 30,              // index: destination program
    effConnectInput = 31,             // index: pin; value: 1 connected, 0 not
    effConnectOutput = 32,            // index: pin; value: 1 connected, 0 not
    effGetInputProperties = 33,       // index: pin; ptr: VstPinProperties*; answers 1 when filled
    effGetOutputProperties = 34,      // index: pin; ptr: VstPinProperties*; answers 1 when filled
    effGetPlugCategory = 35,          // answers a PlugCategory
    effGetCurrentPosition = 36,
    effGetDestinationBuffer = 37,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,      // value: input arrangement pointer; ptr: output arrangement
    effSetBlockSizeAndSampleRate = 43,  // value: block size; opt: sample rate
    effSetBypass = 44,                  // value: 1 bypass on
    effGetEffectName = 45,              // ptr: buffer of 32 bytes; answers 1 when written
    effGetErrorText = 46,               // ptr: buffer of 256 bytes
    effGetVendorString = 47,            // ptr: buffer of 64 bytes; answers 1 when written
    effGetProductString = 48,           // ptr: buffer of 64 bytes; answers 1 when written
    effGetVendorVersion = 49,           // answers the vendor's version number
    effVendorSpecific = 50,             // index, value, ptr, opt: vendor's own meaning
    effCanDo = 51,                      // ptr: capability text (kPlugCanDoTexts); answers 1 yes, 0 no, -1 unknown text
    effGetTailSize = 52,                // answers the tail in frames (0: none given)
    effIdle = 53,
    effGetIcon = 54,
    effSetViewPosition = 55,         // index: x; value: y
    effGetParameterProperties = 56,  // index: parameter; ptr: properties record
    effKeysRequired = 57,            // answers 1 when the editor needs no keys (inverted sense)
    effGetVstVersion = 58,           // answers the interface version, e.g. kVstVersion23
    effEditKeyDown = 59,             // index: character; value: virtual key; opt: modifiers; answers 1 if used
    effEditKeyUp = 60,               // as effEditKeyDown
    effSetEditKnobMode = 61,         // value: knob mode
    effGetMidiProgramName = 62,      // index: MIDI channel; ptr: MidiProgramName*
    effGetCurrentMidiProgram = 63,   // index: MIDI channel; ptr: MidiProgramName*; answers the program or -1
    effGetMidiProgramCategory = 64,  // index: MIDI channel; ptr: MidiProgramCategory*
    effHasMidiProgramsChanged = 65,  // index: MIDI channel
    effGetMidiKeyName = 66,          // index: MIDI channel; ptr: MidiKeyName*
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,  // value: VstSpeakerArrangement**; ptr: VstSpeakerArrangement**
    effShellGetNextPlugin = 70,     // ptr: name buffer; answers the next unique id
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,  // value: frame count; answers the count the plug-in will process
    effSetPanLaw = 74,                // value: law; opt: gain
    effBeginLoadBank = 75,            // ptr: VstPatchChunkInfo*
    effBeginLoadProgram = 76,         // ptr: VstPatchChunkInfo*
    effSetProcessPrecision = 77,      // value: 0 single, 1 double (VST 2.4); single precision only here
};

// Host callback opcodes: the plug-in's requests to the host.
enum HostOpcode : std::int32_t {
    audioMasterAutomate = 0,   // index: parameter; opt: new value; sent after the value is stored
    audioMasterVersion = 1,    // effect may be null; answers the host's interface version, 0 if none
    audioMasterCurrentId = 2,  // answers the unique id of the plug-in being loaded (shells)
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,        // value: wanted fields; answers VstTimeInfo* or 0
    audioMasterProcessEvents = 8,  // ptr: VstEvents*; events from the plug-in to the host
    audioMasterTempoAt = 10,       // value: sample position; answers the tempo in BPM × 10000
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,  // index: width; value: height
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,   // ptr: buffer of 64 bytes
    audioMasterGetProductString = 33,  // ptr: buffer of 64 bytes
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,  // ptr: capability text; answers 1, 0 or -1
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,  // index: parameter
    audioMasterEndEdit = 44,    // index: parameter
};

// Interface versions: what a plug-in answers to effGetVstVersion, and a host to audioMasterVersion.
constexpr std::int32_t kVstVersion23 = 2300;  // VST 2.3
constexpr std::int32_t kVstVersion24 = 2400;  // VST 2.4

// The capabilities a host asks a plug-in about with effCanDo, by index; kPlugCanDoTexts holds the text
// the host sends for each. A plug-in's capability set has one bit per capability, at its index.
enum class PlugCanDo : std::uint32_t {
    kSendVstEvents,
    kSendVstMidiEvent,
    kSendVstTimeInfo,
    kReceiveVstEvents,
    kReceiveVstMidiEvent,
    kReceiveVstTimeInfo,
    kOffline,
    kPlugAsChannelInsert,
    kPlugAsSend,
    kMixDryWet,
    kNoRealTime,
    kMultipass,
    kMetapass,
    k1in1out,
    k1in2out,
    k2in1out,
    k2in2out,
    k2in4out,
    k4in2out,
    k4in4out,
    k4in8out,
    k8in4out,
    k8in8out,
    kMidiProgramNames,
    kConformsToWindowRules,
    kBypass,
    kCount
};
constexpr const char* kPlugCanDoTexts[] = {
    "sendVstEvents",
    "sendVstMidiEvent",
    "sendVstTimeInfo",
    "receiveVstEvents",
    "receiveVstMidiEvent",
    "receiveVstTimeInfo",
    "offline",
    "plugAsChannelInsert",
    "plugAsSend",
    "mixDryWet",
    "noRealTime",
    "multipass",
    "metapass",
    "1in1out",
    "1in2out",
    "2in1out",
    "2in2out",
    "2in4out",
    "4in2out",
    "4in4out",
    "4in8out",
    "8in4out",
    "8in8out",
    "midiProgramNames",
    "conformsToWindowRules",
    "bypass",
};
static_assert(std::size(kPlugCanDoTexts) == static_cast<std::size_t>(PlugCanDo::kCount), "one text per capability");

// Answers of effGetPlugCategory.
enum PlugCategory : std::int32_t {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

// The editor's rectangle, in pixels, as handed out by effEditGetRect.
struct ERect {
    std::int16_t top;     // 0
    std::int16_t left;    // 2
    std::int16_t bottom;  // 4
    std::int16_t right;   // 6
};
static_assert(sizeof(ERect) == 8);
static_assert(offsetof(ERect, bottom) == 4);

// The longest program name: what effSetProgramName may read of the host's text, and what
// effGetProgramName writes before its zero.
constexpr std::size_t kProgramNameMaxBytes = 48;

constexpr std::size_t kPinLabelBytes = 64;
constexpr std::size_t kPinShortLabelBytes = 8;

// Bits of VstPinProperties::flags.
enum PinFlags : std::int32_t {
    kVstPinIsActive = 1,
    kVstPinIsStereo = 2,
    kVstPinUseSpeaker = 4,
};

// One audio pin, filled by effGetInputProperties / effGetOutputProperties.
struct VstPinProperties {
    char label[kPinLabelBytes];            //  0
    std::int32_t flags;                    // 64  PinFlags
    std::int32_t arrangementType;          // 68
    char shortLabel[kPinShortLabelBytes];  // 72
    char future[48];                       // 80
};
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstPinProperties) == 128);

// Values of VstEvent::type.
enum EventType : std::int32_t {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// Any event; byteSize counts the bytes after the first two fields.
struct VstEvent {
    std::int32_t type;         //  0  EventType
    std::int32_t byteSize;     //  4
    std::int32_t deltaFrames;  //  8
    std::int32_t flags;        // 12
    char data[16];             // 16
};
static_assert(sizeof(VstEvent) == 32);

struct VstMidiEvent {
    std::int32_t type;         //  0  kVstMidiType
    std::int32_t byteSize;     //  4  24
    std::int32_t deltaFrames;  //  8
    std::int32_t flags;        // 12
    std::int32_t noteLength;   // 16
    std::int32_t noteOffset;   // 20
    char midiData[4];          // 24
    char detune;               // 28
    char noteOffVelocity;      // 29
    char reserved1;            // 30
    char reserved2;            // 31
};
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);

constexpr std::int32_t kVstMidiEventByteSize = static_cast<std::int32_t>(sizeof(VstMidiEvent) - 8);

// A list of events; `events` runs on past its declared two entries to numEvents entries.
struct VstEvents {
    std::int32_t numEvents;  // 0
    IntPtr reserved;         // 4 / 8
    VstEvent* events[2];     // 8 / 16
};
#if INTPTR_MAX == INT32_MAX
static_assert(offsetof(VstEvents, events) == 8 && sizeof(VstEvents) == 16);
#else
static_assert(offsetof(VstEvents, events) == 16 && sizeof(VstEvents) == 32);
#endif

}  // namespace vst2
