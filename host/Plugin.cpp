#include "Plugin.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {
namespace {

constexpr vst2::IntPtr kHostVstVersion = 2400;
thread_local Plugin* constructing = nullptr;

}  // namespace

std::string defaultPluginPath() { return TAVRIN_DEFAULT_PLUGIN; }

Plugin::Plugin(const std::string& path) {
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) throw HostError("cannot load " + path + ": " + dlerror(), 2);
    // Hosts look for VSTPluginMain first and fall back to main; so does this one.
    auto entry = reinterpret_cast<vst2::EntryProc>(dlsym(library_, "VSTPluginMain"));
    if (entry == nullptr) entry = reinterpret_cast<vst2::EntryProc>(dlsym(library_, "main"));
    if (entry == nullptr) {
        dlclose(library_);
        throw HostError(path + " is not a VST 2 plug-in: it has no VSTPluginMain or main", 2);
    }
    constructing = this;
    effect_ = entry(&Plugin::callback);
    constructing = nullptr;
    if (effect_ == nullptr || effect_->magic != vst2::kEffectMagic || effect_->dispatcher == nullptr) {
        dlclose(library_);
        throw HostError(path + ": the plug-in refused to build an instance", 3);
    }
    effect_->user = this;
    dispatch(vst2::effOpen);
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(vst2::effSetBlockSize, 0, blockSize);
}

Plugin::~Plugin() {
    if (effect_ != nullptr) dispatch(vst2::effClose);
    if (library_ != nullptr) dlclose(library_);
}

vst2::IntPtr Plugin::dispatch(std::int32_t opcode, std::int32_t index, vst2::IntPtr value, void* ptr, float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string Plugin::text(std::int32_t opcode, std::int32_t index) const {
    std::vector<char> buffer(1024, '\0');
    dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}

void Plugin::applySetting(const std::string& setting) const {
    const auto equals = setting.find('=');
    if (equals == std::string::npos) throw HostError("--set wants INDEX=VALUE, not '" + setting + "'");
    const std::string indexText = setting.substr(0, equals);
    const std::string valueText = setting.substr(equals + 1);
    char* end = nullptr;
    errno = 0;
    const long index = std::strtol(indexText.c_str(), &end, 10);
    if (indexText.empty() || *end != '\0' || errno != 0) throw HostError("--set: '" + indexText + "' is not a parameter index");
    const float value = std::strtof(valueText.c_str(), &end);
    if (valueText.empty() || *end != '\0') throw HostError("--set: '" + valueText + "' is not a number");
    if (index < 0 || index >= effect_->numParams)
        throw HostError("--set: parameter " + indexText + " out of range (the plug-in has " + std::to_string(effect_->numParams) + ")");
    effect_->setParameter(effect_, static_cast<std::int32_t>(index), value);
}

vst2::IntPtr VST2_CALL Plugin::callback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                        vst2::IntPtr value, void* ptr, float opt) {
    Plugin* self = effect != nullptr && effect->user != nullptr ? static_cast<Plugin*>(effect->user) : constructing;
    (void)value;
    switch (opcode) {
        case vst2::audioMasterVersion: return kHostVstVersion;
        case vst2::audioMasterAutomate:
            if (self != nullptr && self->onAutomate) self->onAutomate(index, opt);
            return 0;
        case vst2::audioMasterGetSampleRate: return self != nullptr ? static_cast<vst2::IntPtr>(self->sampleRate) : 0;
        case vst2::audioMasterGetBlockSize: return self != nullptr ? self->blockSize : 0;
        case vst2::audioMasterGetVendorString:
            if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "Tavrin");
            return ptr != nullptr ? 1 : 0;
        case vst2::audioMasterGetProductString:
            if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "vst2-host");
            return ptr != nullptr ? 1 : 0;
        case vst2::audioMasterCanDo: return 0;
        default: return 0;
    }
}

}  // namespace host
