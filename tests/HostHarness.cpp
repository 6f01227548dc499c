// SPDX-License-Identifier: MIT
#include "HostHarness.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "HostPlatform.h"

namespace testhost {
namespace {

// The host whose main call is under way: the plug-in's first request comes before any record exists.
thread_local RecordingHost* constructingHost = nullptr;

// Counts audioMasterAutomate requests that silentHost answered on any thread; relaxed increments
// are enough because only the total is ever read, through silentHostAutomations.
std::atomic<long> silentAutomations{0};

// The signal repeats after this many frames, so that every value is a whole number a float holds exactly.
constexpr std::uint64_t kSignalPeriodFrames = 1u << 20;

}  // namespace

// When the open fails, openLibrary has already put the reason in error_ and entry_ stays null; a
// library without a main symbol stays open but reports "no main".
PluginLibrary::PluginLibrary(const std::string& path) {
    handle_ = openLibrary(path, error_);
    if (handle_ == nullptr) return;
    entry_ = reinterpret_cast<vst2::EntryProc>(findSymbol(handle_, "main"));
    if (entry_ == nullptr) error_ = "no main";
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) closeLibrary(handle_);
}

const std::string& pluginPath() {
    // TAVRIN_PLUGIN_PATH in the environment points the tests at another copy of the plug-in, such as
    // the one unpacked from a release package.
    static const std::string path = [] {
        // An unset or empty variable falls back to the compiled-in path; the static is set on the
        // first call, so later changes to the environment are not seen.
        const char* chosen = std::getenv("TAVRIN_PLUGIN_PATH");
        return std::string(chosen != nullptr && *chosen != '\0' ? chosen : TAVRIN_PLUGIN_PATH);
    }();
    return path;
}

const std::string& headlessPluginPath() {
    static const std::string path = TAVRIN_HEADLESS_PLUGIN_PATH;
    return path;
}

RecordingHost::~RecordingHost() { close(); }

vst2::AEffect* RecordingHost::load(const PluginLibrary& library) {
    if (library.entry() == nullptr) return nullptr;
    // While main runs, the plug-in may call back before its record exists or before user is set,
    // and callback then finds this host through the thread-local; clearing it afterwards means a
    // stray callback with no record is answered with 0.
    constructingHost = this;
    effect = library.entry()(&RecordingHost::callback);
    constructingHost = nullptr;
    // From here on, callbacks reach the host through effect->user, so several hosts can hold
    // plug-ins at once.
    if (effect != nullptr) effect->user = this;
    return effect;
}

vst2::IntPtr RecordingHost::dispatch(std::int32_t opcode, std::int32_t index, vst2::IntPtr value, void* ptr,
                                     float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string RecordingHost::text(std::int32_t opcode, std::int32_t index) {
    char buffer[256];
    // A non-zero fill means text the plug-in leaves unterminated comes back as its characters
    // followed by fill bytes; forcing the last byte to the terminator caps the string at 255
    // characters.
    std::memset(buffer, 0x7F, sizeof buffer);
    dispatch(opcode, index, 0, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

void RecordingHost::close() {
    if (effect == nullptr) return;
    // Clearing effect makes a second close, including the one in the destructor, do nothing.
    dispatch(vst2::effClose);
    effect = nullptr;
}

std::vector<HostCall> RecordingHost::callsOf(std::int32_t opcode) const {
    std::vector<HostCall> found;
    for (const HostCall& c : calls)
        if (c.opcode == opcode) found.push_back(c);
    return found;
}

vst2::IntPtr VST2_CALL RecordingHost::callback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                               vst2::IntPtr value, void* ptr, float opt) {
    // A record with user set routes to its own host; otherwise, as during main, to the host
    // loading on this thread; with neither, nothing is recorded.
    RecordingHost* host =
        effect != nullptr && effect->user != nullptr ? static_cast<RecordingHost*>(effect->user) : constructingHost;
    if (host == nullptr) return 0;
    HostCall call{effect == nullptr, opcode, index, value, ptr, opt, 0.0f};
    // getParameter is read while the plug-in is still inside its automate request, so a test can
    // see whether the new value was stored before the host was told.
    if (opcode == vst2::audioMasterAutomate && effect != nullptr)
        call.parameterAtCall = effect->getParameter(effect, index);
    host->calls.push_back(call);
    // The call is recorded before onAutomate runs, so the hook already finds it in calls.
    if (opcode == vst2::audioMasterAutomate && host->onAutomate) host->onAutomate(call);
    switch (opcode) {
        case vst2::audioMasterVersion: return host->versionAnswer;
        case vst2::audioMasterTempoAt: return host->tempoAnswer;
        default: return 0;
    }
}

vst2::IntPtr VST2_CALL silentHost(vst2::AEffect*, std::int32_t opcode, std::int32_t, vst2::IntPtr, void*, float) {
    if (opcode == vst2::audioMasterAutomate) silentAutomations.fetch_add(1, std::memory_order_relaxed);
    return opcode == vst2::audioMasterVersion ? vst2::kVstVersion24 : 0;
}

long silentHostAutomations() { return silentAutomations.load(); }

// Frame g gives (g mod 2^20) + 1, a whole number from 1 to 1048576 that a float holds exactly:
// frame 5 is 6.0, and frame 1048576 wraps back to 1.0.
float signalLeft(std::uint64_t g) { return static_cast<float>(g % kSignalPeriodFrames + 1); }

// For frame 5, left 6 and right -3 fold to 1.5; all three differ.
float signalRight(std::uint64_t g) { return -0.5f * signalLeft(g); }

Stereo signal(std::size_t frames, std::uint64_t start) {
    Stereo s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] = signalLeft(start + i);
        s.right[i] = signalRight(start + i);
    }
    return s;
}

// Widening to double before adding and halving leaves only the last rounding to float: 6 and -3
// give exactly 1.5.
float exactFold(float left, float right) {
    return static_cast<float>((static_cast<double>(left) + static_cast<double>(right)) / 2.0);
}

Stereo processReplacing(vst2::AEffect* effect, const Stereo& in) {
    // The plug-in receives non-const pointers, so it works on a copy and the caller's input stays
    // unchanged.
    Stereo input = in;
    Stereo out(in.frames());
    float* inputs[] = {input.left.data(), input.right.data()};
    float* outputs[] = {out.left.data(), out.right.data()};
    effect->processReplacing(effect, inputs, outputs, static_cast<std::int32_t>(in.frames()));
    return out;
}

Stereo process(vst2::AEffect* effect, const Stereo& in, const Stereo& outBefore) {
    Stereo input = in;
    // process adds into the outputs, so outBefore is their starting content.
    Stereo out = outBefore;
    float* inputs[] = {input.left.data(), input.right.data()};
    float* outputs[] = {out.left.data(), out.right.data()};
    effect->process(effect, inputs, outputs, static_cast<std::int32_t>(in.frames()));
    return out;
}

Stereo modeProbe(std::size_t frames) {
    Stereo probe(frames);
    std::fill(probe.left.begin(), probe.left.end(), 1.0f);
    return probe;
}

Mode modeOfProbeOutput(const Stereo& out) {
    // With zero frames, both flags stay true and Mono is the answer.
    bool mono = true;
    bool pass = true;
    for (std::size_t i = 0; i < out.frames(); ++i) {
        mono = mono && out.left[i] == 0.5f && out.right[i] == 0.5f;
        pass = pass && out.left[i] == 1.0f && out.right[i] == 0.0f;
    }
    return mono ? Mode::Mono : pass ? Mode::PassThrough : Mode::Other;
}

Mode observeMode(vst2::AEffect* effect) {
    // The plug-in returns the probe one block late, so its first output is dropped and the probe's
    // output is read while a silent block goes in; two whole blocks keep the stream on a block
    // boundary.
    processReplacing(effect, modeProbe(kBlockFrames));
    return modeOfProbeOutput(processReplacing(effect, Stereo(kBlockFrames)));
}

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    // memcpy reads the float's representation without aliasing, so 0.0 and -0.0 can be told apart.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace testhost
