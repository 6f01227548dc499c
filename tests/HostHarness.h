// SPDX-License-Identifier: MIT
// A test host: loads a plug-in library, calls `main`, and drives the plug-in only through its effect
// record, recording every request the plug-in sends back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BlockFrames.h"
#include "headless_display.h"
#include "vst2_abi.h"

namespace testhost {

class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    vst2::EntryProc entry() const { return entry_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    vst2::EntryProc entry_ = nullptr;
    std::string error_;
};

// The built plug-in libraries.
const std::string& pluginPath();          // on the native window system; TAVRIN_PLUGIN_PATH overrides it
const std::string& headlessPluginPath();  // on the headless window system

struct HostCall {
    bool effectWasNull;
    std::int32_t opcode;
    std::int32_t index;
    vst2::IntPtr value;
    void* ptr;
    float opt;
    float parameterAtCall;  // getParameter(index) while an audioMasterAutomate was being handled
};

class RecordingHost {
public:
    RecordingHost() = default;
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // Calls main; the record or null.
    vst2::AEffect* load(const PluginLibrary& library);
    vst2::IntPtr dispatch(std::int32_t opcode, std::int32_t index = 0, vst2::IntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f);
    std::string text(std::int32_t opcode, std::int32_t index = 0);
    void close();  // effClose, once

    std::vector<HostCall> callsOf(std::int32_t opcode) const;

    vst2::AEffect* effect = nullptr;
    std::vector<HostCall> calls;
    vst2::IntPtr versionAnswer = vst2::kVstVersion24;
    vst2::IntPtr tempoAnswer = 120 * 10000;
    // Runs inside the plug-in's audioMasterAutomate, before it returns.
    std::function<void(const HostCall&)> onAutomate;

private:
    static vst2::IntPtr VST2_CALL callback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                           vst2::IntPtr value, void* ptr, float opt);
};

// A host callback that answers the version request, counts automations and keeps nothing else, so any
// thread may call it at any time: for benchmarks, the fuzzer and threads that would race on a
// RecordingHost.
vst2::IntPtr VST2_CALL silentHost(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, vst2::IntPtr value,
                                  void* ptr, float opt);
// The audioMasterAutomate requests silentHost has answered, from every thread.
long silentHostAutomations();

// Two channels of audio, non-interleaved.
struct Stereo {
    explicit Stereo(std::size_t frames = 0) : left(frames), right(frames) {}
    std::vector<float> left;
    std::vector<float> right;
    std::size_t frames() const { return left.size(); }
};

// Frame g of a test signal whose frames all differ, with left, right and their fold apart in every frame.
float signalLeft(std::uint64_t g);
float signalRight(std::uint64_t g);
// frames frames of that signal, from frame start on.
Stereo signal(std::size_t frames, std::uint64_t start = 0);
// The float nearest (left + right) / 2, from exact arithmetic: what the plug-in's fold must give.
float exactFold(float left, float right);

// Feeds in through processReplacing (or process) in one call; answers what came out.
Stereo processReplacing(vst2::AEffect* effect, const Stereo& in);
Stereo process(vst2::AEffect* effect, const Stereo& in, const Stereo& outBefore);

// Whether a fresh block folds to mono: feeds one block of left 1.0, right 0.0 (the probe) and reads it
// back one block later. The stream must stand at a block boundary; it is left at one.
enum class Mode { PassThrough, Mono, Other };
Mode observeMode(vst2::AEffect* effect);
// The probe, frames long, for any edition's test host; and what the block that came out for it says.
Stereo modeProbe(std::size_t frames);
Mode modeOfProbeOutput(const Stereo& out);

// A window of the headless window system, owned by the test as a host owns its window.
struct HeadlessParent {
    explicit HeadlessParent(int width = 200, int height = 50) : pixels(static_cast<std::size_t>(width) * height) {
        display.magic = HEADLESS_DISPLAY_MAGIC;
        display.width = width;
        display.height = height;
        display.pixels = pixels.data();
    }
    HeadlessParent(const HeadlessParent&) = delete;
    HeadlessParent& operator=(const HeadlessParent&) = delete;
    void* window() { return &display; }
    void click(int x, int y) {
        display.input[display.inputCount++] = {HEADLESS_LEFT_DOWN, x, y};
        display.input[display.inputCount++] = {HEADLESS_LEFT_UP, x, y};
    }

    std::vector<std::uint32_t> pixels;
    HeadlessDisplay display{};
};

std::uint32_t bitsOf(float value);

}  // namespace testhost
