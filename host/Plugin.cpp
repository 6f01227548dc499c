// SPDX-License-Identifier: MIT
#include "Plugin.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "Supervisor.h"

namespace host {
namespace {

// The instance whose entry call is running. Its effect record does not exist yet, so the callback
// cannot find it through the record's user field and reads this instead. Being thread_local, each
// thread has its own.
thread_local Plugin* constructing = nullptr;

// Refuses a count below 0 or above most with kExitBadPlugin. For example, 2000 inputs against
// kMostPins of 1024 is refused, while 0 is accepted.
void checkCount(const std::string& path, const char* what, std::int32_t count, std::int32_t most) {
    if (count < 0 || count > most)
        throw HostError(path + " declares " + std::to_string(count) + " " + what +
                            ", which no plug-in has (this host takes 0 to " + std::to_string(most) + ")",
                        kExitBadPlugin);
}

}  // namespace

std::string defaultPluginPath() { return TAVRIN_DEFAULT_PLUGIN; }

Plugin::Plugin(const std::string& path) : path_(path) {
    {
        // The stage covers the library's own constructors running inside dlopen. The inner scope
        // ends it before the failure check.
        Inside loading(Stage::Loading);
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (library_ == nullptr) throw HostError("cannot load " + path + ": " + dlerror(), kExitCannotLoad);
    // Hosts look for VSTPluginMain first and fall back to main; so does this one.
    auto entry = reinterpret_cast<vst2::EntryProc>(dlsym(library_, "VSTPluginMain"));
    // Passed to the Entry stage as 1 or 0, so a crash report can tell which entry point ran.
    const bool isVstPluginMain = entry != nullptr;
    if (entry == nullptr) entry = reinterpret_cast<vst2::EntryProc>(dlsym(library_, "main"));
    if (entry == nullptr) {
        // A constructor that throws runs no destructor, so the library must be closed here or it
        // stays loaded.
        unload();
        throw HostError(path + " is not a VST 2 plug-in: it has no VSTPluginMain or main", kExitCannotLoad);
    }
    // Set only around the entry call, and cleared before any check can throw.
    constructing = this;
    {
        Inside inEntry(Stage::Entry, isVstPluginMain ? 1 : 0);
        effect_ = entry(&Plugin::callback);
    }
    constructing = nullptr;
    try {
        // Magic is checked first because no other field of the record means anything without it.
        if (effect_ == nullptr || effect_->magic != vst2::kEffectMagic)
            throw HostError(path + ": the plug-in refused to build an instance", kExitBadPlugin);
        if (effect_->dispatcher == nullptr)
            throw HostError(path + ": the plug-in's effect record has no dispatcher", kExitBadPlugin);
        checkCount(path, "inputs", effect_->numInputs, kMostPins);
        checkCount(path, "outputs", effect_->numOutputs, kMostPins);
        checkCount(path, "parameters", effect_->numParams, kMostParameters);
        checkCount(path, "programs", effect_->numPrograms, kMostPrograms);
    } catch (...) {
        // The instance is unusable; its library goes without an effClose it could not take.
        effect_ = nullptr;
        unload();
        throw;
    }
    // From here the callback finds this instance through the record's user field, and constructing
    // is no longer needed.
    effect_->user = this;
    // effOpen comes before the sample rate and block size. Those first calls send the defaults
    // 44100 and 512; preparePlugin sends them again with the input's rate.
    dispatch(vst2::effOpen);
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(vst2::effSetBlockSize, 0, blockSize);
}

// effClose is sent only to an instance that passed every check, and it comes before dlclose.
Plugin::~Plugin() {
    if (effect_ != nullptr) {
        Inside unloading(Stage::Unloading);
        effect_->dispatcher(effect_, vst2::effClose, 0, 0, nullptr, 0.0f);
    }
    unload();
}

// Calling this a second time does nothing, because the library pointer is cleared after dlclose.
void Plugin::unload() {
    if (library_ == nullptr) return;
    Inside unloading(Stage::Unloading);
    dlclose(library_);
    library_ = nullptr;
}

// Each dispatcher call runs under its opcode, so a crash names the request that caused it.
vst2::IntPtr Plugin::dispatch(std::int32_t opcode, std::int32_t index, vst2::IntPtr value, void* ptr, float opt) const {
    Inside inDispatcher(Stage::Dispatcher, opcode);
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// A plug-in that fills all 1024 bytes with no terminator is cut to 1023 characters by the forced
// final zero.
std::string Plugin::text(std::int32_t opcode, std::int32_t index) const {
    std::vector<char> buffer(1024, '\0');
    dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}

void Plugin::applySetting(const Setting& setting) const {
    // The index is compared with numParams: with 8 parameters, index 8 is refused.
    if (setting.index >= effect_->numParams)
        throw HostError("--set: parameter " + std::to_string(setting.index) + " out of range (the plug-in has " +
                        std::to_string(effect_->numParams) + ")");
    if (effect_->setParameter == nullptr)
        throw HostError(path_ + ": the plug-in's setParameter entry is null; --set cannot work", kExitBadPlugin);
    Inside inSetParameter(Stage::SetParameter, setting.index);
    effect_->setParameter(effect_, setting.index, setting.value);
}

float Plugin::parameter(std::int32_t index) const {
    if (effect_->getParameter == nullptr)
        throw HostError(path_ + ": the plug-in's getParameter entry is null", kExitBadPlugin);
    Inside inGetParameter(Stage::GetParameter, index);
    return effect_->getParameter(effect_, index);
}

// Accumulate mode needs only the process entry. Replacing mode needs both the flag and a non-null
// entry. A missing flag exits with kExitFailed, because the cure is an option; a null entry is the
// plug-in's fault.
void Plugin::checkProcessEntry(bool accumulate) const {
    if (accumulate) {
        if (effect_->process == nullptr)
            throw HostError(path_ + ": the plug-in's accumulating process entry is null; leave out --accumulate",
                            kExitBadPlugin);
        return;
    }
    if ((effect_->flags & vst2::effFlagsCanReplacing) == 0)
        throw HostError("the plug-in has no replacing entry; use --accumulate");
    if (effect_->processReplacing == nullptr)
        throw HostError(path_ + ": the plug-in announces replacing processing, but its processReplacing entry is null" +
                            (effect_->process != nullptr ? "; try --accumulate" : ""),
                        kExitBadPlugin);
}

void Plugin::process(bool accumulate, float** inputs, float** outputs, std::int32_t frames) const {
    // The call is numbered before its stage begins.
    startProcessCall();
    Inside inProcess(Stage::Process);
    (accumulate ? effect_->process : effect_->processReplacing)(effect_, inputs, outputs, frames);
}

vst2::IntPtr VST2_CALL Plugin::callback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, vst2::IntPtr,
                                        void* ptr, float opt) {
    // Before user is set, or for a null record, self falls back to constructing. If that is also
    // null, rate and size queries answer 0.
    Plugin* self = effect != nullptr && effect->user != nullptr ? static_cast<Plugin*>(effect->user) : constructing;
    switch (opcode) {
        case vst2::audioMasterVersion: return vst2::kVstVersion24;
        case vst2::audioMasterAutomate:
            if (self != nullptr && self->onAutomate) self->onAutomate(index, opt);
            return 0;
        // The rate is truncated: 44100.5 is answered as 44100.
        case vst2::audioMasterGetSampleRate: return self != nullptr ? static_cast<vst2::IntPtr>(self->sampleRate) : 0;
        case vst2::audioMasterGetBlockSize: return self != nullptr ? self->blockSize : 0;
        case vst2::audioMasterGetVendorString:
            if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "Tavrin");
            return ptr != nullptr ? 1 : 0;
        case vst2::audioMasterGetProductString:
            if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "vst2-host");
            return ptr != nullptr ? 1 : 0;
        // Every capability query is answered no.
        case vst2::audioMasterCanDo: return 0;
        default: return 0;
    }
}

}  // namespace host
