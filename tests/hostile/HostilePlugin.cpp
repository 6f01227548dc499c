// SPDX-License-Identifier: MIT
// Small plug-ins that misbehave on purpose, one way per build (HOSTILE_BEHAVIOUR names it): fixtures
// for the host's defences. Written against the C interface alone, as a foreign plug-in would be.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "vst2_abi.h"

namespace {

enum class Behaviour {
    CrashWhileLoading,   // a static constructor writes through a null pointer
    CrashInMain,         // the entry point does
    RefusesAnyHost,      // the entry point answers null
    CrashInProcessCall,  // the kCrashingCall-th process call does
    ExitInProcessCall,   // the kCrashingCall-th process call ends the process with status 0
    CrashInEditor,       // opening the editor aborts
    NullDispatcher,      // the record has no dispatcher
    NullProcessing,      // announces replacing processing, yet both process entries are null
    NullParameters,      // setParameter and getParameter are null
    HugeCounts,          // 2^31 - 1 pins, parameters and programs
    ManyEntries,         // more pins, parameters and programs than a listing shows
    StrangeValues,       // parameter values that are not finite or huge; names that are not UTF-8
    NanOutput,           // one output sample is a NaN
    HugeOutput,          // one output sample is 1e38
    HugeEditor,          // an editor larger than any screen
    PrintsToStdout,      // passes audio through and prints in main, effOpen and every process call
    NoUnnamedFiles,      // preloaded into the host, refuses files without a name (O_TMPFILE)
};
constexpr Behaviour kBehaviour = Behaviour::HOSTILE_BEHAVIOUR;

constexpr std::int64_t kCrashingCall = 40;
constexpr std::int64_t kStrangeSampleFrame = 100;
constexpr std::int32_t kHugeCount = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kManyPins = 70;
constexpr std::int32_t kManyEntries = 1500;
// Hosts hand out larger buffers than the classic 8 or 24 bytes; these texts stay within 64.
constexpr std::size_t kTextBytes = 64;
constexpr std::int16_t kHugeEditorWidthPixels = 8000;
constexpr std::int16_t kHugeEditorHeightPixels = 6000;

void crash() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Parameter names and values for StrangeValues; the first byte after "caf" is Latin-1, not UTF-8.
constexpr const char* kStrangeNames[] = {
    "caf\xe9",
    "Gr\xc3\xbc\xc3\x9f"
    "e",             // valid UTF-8 passes through
    "cut \xe2\x82",  // a sequence that stops short
    "\"quoted\" back\\slash\ttab\x1b[31m",
    "overlong \xc0\xaf surrogate \xed\xa0\x80 stray \x80",
};
constexpr std::int32_t kStrangeCount = static_cast<std::int32_t>(sizeof kStrangeNames / sizeof *kStrangeNames);
const float kStrangeValues[kStrangeCount] = {
    std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    1e38f,
    -std::numeric_limits<float>::infinity(),
    0.5f,
};

struct State {
    vst2::AEffect effect{};
    std::int64_t processCalls = 0;
    std::int64_t framesDone = 0;
    float parameter = 0.0f;
    vst2::ERect rect{0, 0, kHugeEditorHeightPixels, kHugeEditorWidthPixels};
};
State state;

void copyText(void* ptr, const char* text, std::size_t capacity) {
    if (ptr == nullptr) return;
    std::strncpy(static_cast<char*>(ptr), text, capacity - 1);
    static_cast<char*>(ptr)[capacity - 1] = '\0';
}

vst2::IntPtr VST2_CALL dispatcher(vst2::AEffect*, std::int32_t opcode, std::int32_t index, vst2::IntPtr, void* ptr,
                                  float) {
    const bool strange = kBehaviour == Behaviour::StrangeValues;
    switch (opcode) {
        case vst2::effGetEffectName: copyText(ptr, strange ? "Str\xe4nge" : "Hostile", 32); return 1;
        case vst2::effGetVendorString: copyText(ptr, strange ? "\x1b]0;title\x07vendor" : "Tavrin tests", 64); return 1;
        case vst2::effGetProductString: copyText(ptr, "Hostile", 64); return 1;
        case vst2::effGetParamName:
            copyText(ptr, strange && index >= 0 && index < kStrangeCount ? kStrangeNames[index] : "Level", kTextBytes);
            return 0;
        case vst2::effGetParamDisplay: copyText(ptr, strange ? "\xff\xfe" : "0", kTextBytes); return 0;
        case vst2::effGetProgramNameIndexed: copyText(ptr, strange ? "\xa0prog" : "Init", kTextBytes); return 1;
        case vst2::effGetVstVersion: return vst2::kVstVersion24;
        case vst2::effEditGetRect:
            if (ptr != nullptr) *static_cast<vst2::ERect**>(ptr) = &state.rect;
            return 1;
        case vst2::effOpen:
            if (kBehaviour == Behaviour::PrintsToStdout) {
                std::puts("Hostile: opened");
                std::fflush(stdout);
            }
            return 0;
        case vst2::effEditOpen:
            if (kBehaviour == Behaviour::CrashInEditor) std::abort();
            return 1;
        default: return 0;
    }
}

void strangeSample(float** outputs, std::int32_t frames) {
    if (kBehaviour != Behaviour::NanOutput && kBehaviour != Behaviour::HugeOutput) return;
    const std::int64_t at = kStrangeSampleFrame - state.framesDone;
    if (at < 0 || at >= frames) return;
    outputs[0][at] = kBehaviour == Behaviour::NanOutput ? std::numeric_limits<float>::quiet_NaN() : 1e38f;
}

void misbehaveInProcessCall() {
    ++state.processCalls;
    // Flushed every other call, left to the C library's buffering otherwise.
    if (kBehaviour == Behaviour::PrintsToStdout) {
        std::printf("Hostile: process call %lld\n", static_cast<long long>(state.processCalls));
        if (state.processCalls % 2 == 0) std::fflush(stdout);
    }
    if (state.processCalls != kCrashingCall) return;
    if (kBehaviour == Behaviour::CrashInProcessCall) crash();
    if (kBehaviour == Behaviour::ExitInProcessCall) std::exit(0);
}

void VST2_CALL processReplacing(vst2::AEffect*, float** inputs, float** outputs, std::int32_t frames) {
    misbehaveInProcessCall();
    for (int c = 0; c < 2; ++c) std::memcpy(outputs[c], inputs[c], sizeof(float) * static_cast<std::size_t>(frames));
    strangeSample(outputs, frames);
    state.framesDone += frames;
}

void VST2_CALL process(vst2::AEffect*, float** inputs, float** outputs, std::int32_t frames) {
    misbehaveInProcessCall();
    for (int c = 0; c < 2; ++c)
        for (std::int32_t i = 0; i < frames; ++i) outputs[c][i] += inputs[c][i];
    strangeSample(outputs, frames);
    state.framesDone += frames;
}

void VST2_CALL setParameter(vst2::AEffect*, std::int32_t, float value) { state.parameter = value; }

float VST2_CALL getParameter(vst2::AEffect*, std::int32_t index) {
    if (kBehaviour == Behaviour::StrangeValues && index >= 0 && index < kStrangeCount) return kStrangeValues[index];
    return state.parameter;
}

// Preloaded into the host (LD_PRELOAD), NoUnnamedFiles stands for a file system without files that
// have no name, as some network and FUSE ones are: an open with O_TMPFILE fails with EOPNOTSUPP, and
// says so on standard error. Any other open goes on to the C library's. In the other builds, which
// hosts load with their symbols kept local, the entries below go unused.
int openUnlessUnnamed(const char* next, const char* path, int flags, std::va_list arguments) {
    const bool takesMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = takesMode ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
    if (kBehaviour == Behaviour::NoUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
        std::fputs("Hostile: no file without a name here\n", stderr);
        errno = EOPNOTSUPP;
        return -1;
    }
    using Open = int (*)(const char*, int, ...);
    return reinterpret_cast<Open>(dlsym(RTLD_NEXT, next))(path, flags, mode);
}

struct CrashesWhileLoading {
    CrashesWhileLoading() {
        if (kBehaviour == Behaviour::CrashWhileLoading) crash();
    }
} crashesWhileLoading;

}  // namespace

extern "C" VST2_ENTRY_VISIBLE int hostileOpen(const char* path, int flags, ...) __asm__("open");
extern "C" int hostileOpen(const char* path, int flags, ...) {
    std::va_list arguments;
    va_start(arguments, flags);
    const int descriptor = openUnlessUnnamed("open", path, flags, arguments);
    va_end(arguments);
    return descriptor;
}

extern "C" VST2_ENTRY_VISIBLE int hostileOpen64(const char* path, int flags, ...) __asm__("open64");
extern "C" int hostileOpen64(const char* path, int flags, ...) {
    std::va_list arguments;
    va_start(arguments, flags);
    const int descriptor = openUnlessUnnamed("open64", path, flags, arguments);
    va_end(arguments);
    return descriptor;
}

extern "C" VST2_ENTRY_VISIBLE vst2::AEffect* hostileMain(vst2::HostCallback) __asm__("main");
extern "C" vst2::AEffect* hostileMain(vst2::HostCallback) {
    if (kBehaviour == Behaviour::CrashInMain) crash();
    if (kBehaviour == Behaviour::RefusesAnyHost) return nullptr;
    if (kBehaviour == Behaviour::PrintsToStdout) std::printf("Hostile: main\n");
    vst2::AEffect& e = state.effect;
    e.magic = vst2::kEffectMagic;
    e.dispatcher = kBehaviour == Behaviour::NullDispatcher ? nullptr : dispatcher;
    const bool nullProcessing = kBehaviour == Behaviour::NullProcessing;
    const bool nullParameters = kBehaviour == Behaviour::NullParameters;
    e.process = nullProcessing ? nullptr : process;
    e.processReplacing = nullProcessing ? nullptr : processReplacing;
    e.setParameter = nullParameters ? nullptr : setParameter;
    e.getParameter = nullParameters ? nullptr : getParameter;
    e.numInputs = e.numOutputs = 2;
    e.numParams = kBehaviour == Behaviour::StrangeValues ? kStrangeCount : 1;
    e.numPrograms = 1;
    if (kBehaviour == Behaviour::HugeCounts) e.numInputs = e.numOutputs = e.numParams = e.numPrograms = kHugeCount;
    if (kBehaviour == Behaviour::ManyEntries) {
        e.numInputs = e.numOutputs = kManyPins;
        e.numParams = e.numPrograms = kManyEntries;
    }
    e.flags = vst2::effFlagsCanReplacing;
    if (kBehaviour == Behaviour::HugeEditor || kBehaviour == Behaviour::CrashInEditor)
        e.flags |= vst2::effFlagsHasEditor;
    e.uniqueID = vst2::fourCharCode('H', 's', 't', 'l');
    e.version = 1;
    return &e;
}
