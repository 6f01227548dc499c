// A loaded VST 2 plug-in as this host drives it: the library, one instance and the host callback.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "vst2_abi.h"

namespace host {

// A failure to report on one line, with the process's exit code.
struct HostError : std::runtime_error {
    HostError(const std::string& what, int exitCode = 1) : std::runtime_error(what), code(exitCode) {}
    int code;
};

class Plugin {
public:
    // Loads the library and builds one instance; throws HostError when either fails.
    explicit Plugin(const std::string& path);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    vst2::AEffect* effect() const { return effect_; }
    vst2::IntPtr dispatch(std::int32_t opcode, std::int32_t index = 0, vst2::IntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f) const;
    // A text request into a generous, terminated buffer.
    std::string text(std::int32_t opcode, std::int32_t index = 0) const;
    // INDEX=VALUE; throws HostError for a malformed text or an index the plug-in does not have.
    void applySetting(const std::string& setting) const;

    // Called for every audioMasterAutomate, with the index and the value.
    std::function<void(std::int32_t, float)> onAutomate;
    float sampleRate = 44100.0f;
    std::int32_t blockSize = 512;

private:
    static vst2::IntPtr VST2_CALL callback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                           vst2::IntPtr value, void* ptr, float opt);
    void* library_ = nullptr;
    vst2::AEffect* effect_ = nullptr;
};

// The plug-in this build made, for commands given no path.
std::string defaultPluginPath();

}  // namespace host
