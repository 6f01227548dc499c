// SPDX-License-Identifier: MIT
// The library's entry point and the C entries of the effect record. Each entry finds the object
// behind the record and forwards; a record that names no object gets a null answer.
//
// This is the one boundary where C++ meets the host, which cannot catch a C++ exception: every entry
// answers as for an unsupported request (0, or null from main) when one would otherwise leave it.
#include "AudioEffect.h"
#include "vst2/vst2_abi.h"
#include "vst2/vst2_embedded_entry.h"

#if defined(VST2_PRIVATE_CXX_RUNTIME) && defined(__GLIBCXX__)
namespace __gnu_cxx {
void __freeres();  // libstdc++'s own; declared in none of its headers
}
#endif

namespace {

using vst2fw::AudioEffect;

template <typename Answer, typename Work>
Answer answerOr(Answer unsupported, Work work) noexcept {
    try {
        return work();
    } catch (...) {
        return unsupported;
    }
}

template <typename Work>
void runGuarded(Work work) noexcept {
    try {
        work();
    } catch (...) {}
}

vst2::IntPtr VST2_CALL dispatcherEntry(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                       vst2::IntPtr value, void* ptr, float opt) {
    return answerOr<vst2::IntPtr>(0, [&] {
        AudioEffect* object = AudioEffect::fromRecord(effect);
        return object != nullptr ? object->dispatchEntry(opcode, index, value, ptr, opt) : 0;
    });
}

void VST2_CALL processEntry(vst2::AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    runGuarded([&] {
        if (AudioEffect* object = AudioEffect::fromRecord(effect)) object->process(inputs, outputs, frames);
    });
}

void VST2_CALL processReplacingEntry(vst2::AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    runGuarded([&] {
        if (AudioEffect* object = AudioEffect::fromRecord(effect)) object->processReplacing(inputs, outputs, frames);
    });
}

void VST2_CALL setParameterEntry(vst2::AEffect* effect, std::int32_t index, float value) {
    runGuarded([&] {
        if (AudioEffect* object = AudioEffect::fromRecord(effect)) object->setParameter(index, value);
    });
}

float VST2_CALL getParameterEntry(vst2::AEffect* effect, std::int32_t index) {
    return answerOr(0.0f, [&] {
        AudioEffect* object = AudioEffect::fromRecord(effect);
        return object != nullptr ? object->getParameter(index) : 0.0f;
    });
}

vst2::AEffect* makeEffect(vst2::HostCallback host, std::int32_t editorPixelScale = 1) {
    if (host == nullptr) return nullptr;
    if (host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    AudioEffect* object = vst2fw::createEffectInstance(host);
    if (object == nullptr) return nullptr;
    if (object->editor() != nullptr && !object->editor()->setPixelScale(editorPixelScale)) {
        delete object;
        return nullptr;
    }
    vst2::AEffect* record = object->record();
    record->dispatcher = dispatcherEntry;
    record->process = processEntry;
    record->setParameter = setParameterEntry;
    record->getParameter = getParameterEntry;
    record->processReplacing = processReplacingEntry;
    return record;
}

#if defined(VST2_PRIVATE_CXX_RUNTIME) && defined(__GLIBCXX__)
// The library carries its own copy of the C++ runtime, which reserves an emergency pool for exceptions
// (about 71 KiB) when the library is loaded and never frees it: a host that rescans or reloads plug-ins
// would lose that much at every unload. The runtime's hook for memory checkers frees it; it runs here
// when the library is unloaded, after every instance is gone. Only with a private runtime: a shared
// one belongs to the host.
struct PrivateRuntimeRelease {
    ~PrivateRuntimeRelease() { __gnu_cxx::__freeres(); }
};
const PrivateRuntimeRelease releaseAtUnload;
#endif

}  // namespace

// Exported as `main` by the link (a linker alias on ELF, the module-definition file on Windows).
extern "C" VST2_ENTRY_VISIBLE vst2::AEffect* VST2_CALL VstPluginEntry(vst2::HostCallback host) {
    return answerOr<vst2::AEffect*>(nullptr, [&] { return makeEffect(host); });
}

// Called by the other plug-in formats linked into the same library; exported by none of them.
extern "C" vst2::AEffect* VST2_CALL VstPluginEmbeddedEntry(vst2::HostCallback host, std::int32_t editorPixelScale) {
    return answerOr<vst2::AEffect*>(nullptr, [&] { return makeEffect(host, editorPixelScale); });
}
