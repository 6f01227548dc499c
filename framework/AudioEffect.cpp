// SPDX-License-Identifier: MIT
#include "AudioEffect.h"

#include "Text.h"

namespace vst2fw {

namespace {

// Texts for requests about parameters or programs that do not exist.
constexpr const char* kUndefinedText = "undefined";
// Parameter texts are at most this long with their zero; hosts give at least this much room.
constexpr std::size_t kParameterTextCapacity = 32;

}  // namespace

// Fills the record the host sees. object points back here, so static entry points recover the
// instance through fromRecord.
AudioEffect::AudioEffect(vst2::HostCallback host, std::int32_t programCount, std::int32_t parameterCount)
    : host_(host), programCount_(programCount), parameterCount_(parameterCount) {
    record_.magic = vst2::kEffectMagic;
    record_.numPrograms = programCount;
    record_.numParams = parameterCount;
    record_.ioRatio = 1.0f;
    record_.object = this;
    record_.version = 1;
}

AudioEffect::~AudioEffect() = default;

AudioEffect* AudioEffect::fromRecord(vst2::AEffect* record) {
    // A null record gives a null instance.
    return record != nullptr ? static_cast<AudioEffect*>(record->object) : nullptr;
}

// Keeps the has-editor flag in step with the pointer; passing null removes the flag.
void AudioEffect::setEditor(AEffEditor* editor) {
    editor_ = editor;
    if (editor != nullptr)
        record_.flags |= vst2::effFlagsHasEditor;
    else
        record_.flags &= ~vst2::effFlagsHasEditor;
}

IntPtr AudioEffect::callHost(std::int32_t opcode, std::int32_t index, IntPtr value, void* ptr, float opt) {
    // Without a host, every request answers 0.
    return host_ != nullptr ? host_(&record_, opcode, index, value, ptr, opt) : 0;
}

// effClose first runs the dispatcher, so close() runs, and then deletes this object. record_ is
// part of the object, so the host must not use the record after that request. Every other opcode
// is forwarded unchanged.
IntPtr AudioEffect::dispatchEntry(std::int32_t opcode, std::int32_t index, IntPtr value, void* ptr, float opt) {
    if (opcode == vst2::effClose) {
        dispatcher(opcode, index, value, ptr, opt);
        delete this;
        return 1;
    }
    return dispatcher(opcode, index, value, ptr, opt);
}

// The base set of requests. Text requests with a null buffer are dropped, and unknown opcodes
// answer 0.
IntPtr AudioEffect::dispatcher(std::int32_t opcode, std::int32_t index, IntPtr value, void* ptr, float opt) {
    switch (opcode) {
        case vst2::effOpen: open(); return 0;
        case vst2::effClose: close(); return 0;
        case vst2::effSetProgram:
            // Indexes outside 0 to programCount-1 are ignored; with one program, a value of 1
            // changes nothing.
            if (value >= 0 && value < programCount_) setProgram(static_cast<std::int32_t>(value));
            return 0;
        case vst2::effGetProgram: return getProgram();
        case vst2::effSetProgramName:
            if (ptr != nullptr) setProgramName(static_cast<const char*>(ptr));
            return 0;
        case vst2::effGetProgramName:
            if (ptr != nullptr) getProgramName(static_cast<char*>(ptr));
            return 0;
        case vst2::effGetParamLabel:
            if (ptr != nullptr) getParameterLabel(index, static_cast<char*>(ptr));
            return 0;
        case vst2::effGetParamDisplay:
            if (ptr != nullptr) getParameterDisplay(index, static_cast<char*>(ptr));
            return 0;
        case vst2::effGetParamName:
            if (ptr != nullptr) getParameterName(index, static_cast<char*>(ptr));
            return 0;
        case vst2::effSetSampleRate: setSampleRate(opt); return 0;
        case vst2::effSetBlockSize: setBlockSize(static_cast<std::int32_t>(value)); return 0;
        case vst2::effMainsChanged:
            // 0 suspends, and any other value resumes.
            if (value == 0)
                suspend();
            else
                resume();
            return 0;
        case vst2::effEditGetRect:
            // ptr points at an ERect pointer for the editor to fill. The answer is 1 only when the
            // editor reports success, and EffectInstance::editorSize relies on that answer.
            if (editor_ == nullptr || ptr == nullptr) return 0;
            return editor_->getRect(static_cast<vst2::ERect**>(ptr)) ? 1 : 0;
        // The answer is 1 only when there is an editor and its open succeeds; EffectInstance
        // checks for exactly 1.
        case vst2::effEditOpen: return editor_ != nullptr && editor_->open(ptr) ? 1 : 0;
        case vst2::effEditClose:
            if (editor_ != nullptr) editor_->close();
            return 0;
        case vst2::effEditIdle:
            if (editor_ != nullptr) editor_->idle();
            return 0;
        case vst2::effIdentify: return vst2::fourCharCode('N', 'v', 'E', 'f');
        default: return 0;
    }
}

void AudioEffect::setParameter(std::int32_t, float) {}

float AudioEffect::getParameter(std::int32_t) { return 0.0f; }

// The value is set before the host is told. The index and the float argument carry parameter and
// value, which is what EffectInstance::hostCallback reads. For example, (0, 1.0f) sets parameter 0
// and then sends an automation request with index 0 and opt 1.0.
void AudioEffect::setParameterAutomated(std::int32_t index, float value) {
    setParameter(index, value);
    callHost(vst2::audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::process(float**, float**, std::int32_t) {}

void AudioEffect::processReplacing(float**, float**, std::int32_t) {}

void AudioEffect::setProgram(std::int32_t program) {
    // Checked here as well, so direct calls that bypass the dispatcher keep the same range.
    if (program >= 0 && program < programCount_) currentProgram_ = program;
}

void AudioEffect::setProgramName(const char*) {}

void AudioEffect::getProgramName(char* name) { copyText(name, 1, ""); }

void AudioEffect::getParameterLabel(std::int32_t, char* text) {
    // Every index, valid or not, gets the same default text.
    copyText(text, kParameterTextCapacity, kUndefinedText);
}

void AudioEffect::getParameterDisplay(std::int32_t, char* text) {
    copyText(text, kParameterTextCapacity, kUndefinedText);
}

void AudioEffect::getParameterName(std::int32_t, char* text) { copyText(text, kParameterTextCapacity, kUndefinedText); }

// Handles the extended requests first; everything else falls through to the base dispatcher.
IntPtr AudioEffectX::dispatcher(std::int32_t opcode, std::int32_t index, IntPtr value, void* ptr, float opt) {
    switch (opcode) {
        case vst2::effProcessEvents: return processEvents(static_cast<vst2::VstEvents*>(ptr));
        case vst2::effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
        case vst2::effGetNumProgramCategories: return getNumCategories();
        case vst2::effGetProgramNameIndexed:
            if (ptr == nullptr) return 0;
            return getProgramNameIndexed(static_cast<std::int32_t>(value), index, static_cast<char*>(ptr)) ? 1 : 0;
        case vst2::effConnectInput:
        case vst2::effConnectOutput: return 1;
        case vst2::effGetInputProperties:
            if (ptr == nullptr) return 0;
            return getInputProperties(index, static_cast<vst2::VstPinProperties*>(ptr)) ? 1 : 0;
        case vst2::effGetOutputProperties:
            if (ptr == nullptr) return 0;
            return getOutputProperties(index, static_cast<vst2::VstPinProperties*>(ptr)) ? 1 : 0;
        case vst2::effGetPlugCategory: return getPlugCategory();
        case vst2::effSetBlockSizeAndSampleRate:
            // value carries the block size and the float argument the rate, as in the two separate
            // requests.
            setBlockSize(static_cast<std::int32_t>(value));
            setSampleRate(opt);
            return 1;
        // These answer 1 only when there is a buffer and the getter reports success.
        // EffectInstance::text ignores the answer and reads its zeroed buffer.
        case vst2::effGetEffectName: return ptr != nullptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
        case vst2::effGetVendorString: return ptr != nullptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
        case vst2::effGetProductString: return ptr != nullptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
        case vst2::effGetVendorVersion: return getVendorVersion();
        // A null query string answers -1 without asking canDo.
        case vst2::effCanDo: return ptr != nullptr ? canDo(static_cast<const char*>(ptr)) : -1;
        case vst2::effKeysRequired: return 1;
        case vst2::effGetVstVersion: return getVstVersion();
        case vst2::effEditKeyDown:
        case vst2::effEditKeyUp: return -1;
        case vst2::effGetCurrentMidiProgram: return -1;
        // The count is echoed back unchanged.
        case vst2::effSetTotalSampleToProcess: return value;
        default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

bool AudioEffectX::getProgramNameIndexed(std::int32_t, std::int32_t, char*) { return false; }

std::int32_t AudioEffectX::getPlugCategory() {
    // Derived from the synth flag alone: the synth category when the flag is set, unknown
    // otherwise.
    return (record_.flags & vst2::effFlagsIsSynth) != 0 ? vst2::kPlugCategSynth : vst2::kPlugCategUnknown;
}

}  // namespace vst2fw
