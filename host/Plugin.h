// SPDX-License-Identifier: MIT
// A loaded VST 2 plug-in as this host drives it: the library, one instance and the host callback.
// Every call into the plug-in goes through here, so the supervisor knows where a crash happened.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "vst2_abi.h"

namespace host {

// The host's exit statuses; 0 means the output is complete.
enum ExitCode : int {
    kExitFailed = 1,      // bad input, options or output
    kExitCannotLoad = 2,  // the library does not load or is no plug-in
    kExitBadPlugin = 3,   // the plug-in refused to build an instance, or its record cannot be used
    kExitNoDisplay = 4,
    kExitCrashed = 5,  // the plug-in (or the work around it) died of a signal
    kExitUsage = 64,
};

// A failure to report on one line, with the process's exit code.
struct HostError : std::runtime_error {
    HostError(const std::string& what, int exitCode = kExitFailed) : std::runtime_error(what), code(exitCode) {}
    int code;
};

// Counts beyond these cannot be a real plug-in's: the host refuses the plug-in rather than make
// billions of calls or allocations on its word.
constexpr std::int32_t kMostPins = 1024;
constexpr std::int32_t kMostParameters = 1 << 20;
constexpr std::int32_t kMostPrograms = 1 << 20;

// One --set INDEX=VALUE, range-checked as text; the index is checked against the plug-in.
struct Setting {
    std::int32_t index;
    float value;
};

class Plugin {
public:
    // Loads the library and builds one instance; throws HostError when either fails or when the
    // record cannot be used (no dispatcher, counts no plug-in has).
    explicit Plugin(const std::string& path);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    vst2::AEffect* effect() const { return effect_; }
    const std::string& path() const { return path_; }
    vst2::IntPtr dispatch(std::int32_t opcode, std::int32_t index = 0, vst2::IntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f) const;
    // A text request into a generous, terminated buffer.
    std::string text(std::int32_t opcode, std::int32_t index = 0) const;
    // Throws HostError for an index the plug-in does not have, or when it has no setParameter.
    void applySetting(const Setting& setting) const;
    bool hasGetParameter() const { return effect_->getParameter != nullptr; }
    float parameter(std::int32_t index) const;
    // Throws HostError when the entry this mode needs is null.
    void checkProcessEntry(bool accumulate) const;
    // One numbered process call.
    void process(bool accumulate, float** inputs, float** outputs, std::int32_t frames) const;

    // Called for every audioMasterAutomate, with the index and the value.
    std::function<void(std::int32_t, float)> onAutomate;
    float sampleRate = 44100.0f;
    std::int32_t blockSize = 512;

private:
    static vst2::IntPtr VST2_CALL callback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                           vst2::IntPtr value, void* ptr, float opt);
    void unload();
    std::string path_;
    void* library_ = nullptr;
    vst2::AEffect* effect_ = nullptr;
};

// The plug-in this build made, for commands given no path.
std::string defaultPluginPath();

}  // namespace host
