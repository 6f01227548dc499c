// SPDX-License-Identifier: MIT
#include "EffectInstance.h"

#include <cstring>

#include "vst2_embedded_entry.h"

namespace adapter {
namespace {

// Room for any text the effect writes: its parameter texts take 32 bytes at most.
constexpr std::size_t kTextBytes = 256;

}  // namespace

// Builds the instance before the effect so that its address can go into the record's user field
// before any request is sent. effOpen is sent last, once hostCallback can reach the instance
// through the record.
std::unique_ptr<EffectInstance> EffectInstance::create(std::int32_t editorPixelScale, EditListener listener,
                                                       void* listenerContext) {
    std::unique_ptr<EffectInstance> instance(new EffectInstance(listener, listenerContext));
    instance->effect_ = VstPluginEmbeddedEntry(&EffectInstance::hostCallback, editorPixelScale);
    // Returning null here destroys the half-built instance. Its destructor finds effect_ null and
    // dispatches nothing.
    if (instance->effect_ == nullptr) return nullptr;
    instance->effect_->user = instance.get();
    instance->dispatch(vst2::effOpen);
    return instance;
}

EffectInstance::~EffectInstance() {
    // The editor is closed before effClose, so effEditClose still reaches a live effect.
    if (effect_ == nullptr) return;
    if (editorOpen_) closeEditor();
    dispatch(vst2::effClose);
}

vst2::IntPtr VST2_CALL EffectInstance::hostCallback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                                    vst2::IntPtr, void*, float opt) {
    switch (opcode) {
        case vst2::audioMasterVersion: return vst2::kVstVersion24;
        case vst2::audioMasterAutomate: {
            const auto* self = effect != nullptr ? static_cast<const EffectInstance*>(effect->user) : nullptr;
            if (self != nullptr && self->listener_ != nullptr) self->listener_(self->listenerContext_, index, opt);
            return 0;
        }
        // The tempo request of every process call, and anything else: no answer (a tempo of 0).
        default: return 0;
    }
}

// Forwards to the record's dispatcher. It needs effect_ non-null, which create guarantees for
// every instance it returns.
vst2::IntPtr EffectInstance::dispatch(std::int32_t opcode, std::int32_t index, vst2::IntPtr value, void* ptr,
                                      float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// The rate travels in the float argument, while the block size travels in value.
void EffectInstance::setSampleRate(float hertz) { dispatch(vst2::effSetSampleRate, 0, 0, nullptr, hertz); }

void EffectInstance::setMaxFramesPerCall(std::int32_t frames) { dispatch(vst2::effSetBlockSize, 0, frames); }

// The effect's dispatcher suspends on 0 and resumes on any other value.
void EffectInstance::resume() { dispatch(vst2::effMainsChanged, 0, 1); }

void EffectInstance::suspend() { dispatch(vst2::effMainsChanged, 0, 0); }

// Goes straight to the record's parameter entry rather than the dispatcher.
void EffectInstance::setParameter(std::int32_t index, float value) { effect_->setParameter(effect_, index, value); }

float EffectInstance::getParameter(std::int32_t index) const { return effect_->getParameter(effect_, index); }

// The zeroed buffer gives an empty string when the effect writes nothing. The forced last zero
// keeps the string construction inside the buffer.
std::string EffectInstance::text(std::int32_t opcode, std::int32_t index) const {
    char buffer[kTextBytes] = {};
    dispatch(opcode, index, 0, buffer);
    buffer[kTextBytes - 1] = '\0';
    return buffer;
}

std::string EffectInstance::productName() const { return text(vst2::effGetProductString, 0); }

std::string EffectInstance::vendorName() const { return text(vst2::effGetVendorString, 0); }

std::string EffectInstance::parameterName(std::int32_t index) const { return text(vst2::effGetParamName, index); }

std::string EffectInstance::parameterDisplay(std::int32_t index) const { return text(vst2::effGetParamDisplay, index); }

void EffectInstance::process(const float* const* inputs, float* const* outputs, std::int32_t frames) {
    // The record's entry takes mutable pointers by the interface's old habit; it writes only outputs.
    effect_->processReplacing(effect_, const_cast<float**>(inputs), const_cast<float**>(outputs), frames);
}

// The effect hands back a pointer to its own rectangle through ptr. A zero answer or a null
// rectangle means there is no editor. Right 132 minus left 0 and bottom 36 minus top 0 give 132 by
// 36. A zero or negative size also answers false.
bool EffectInstance::editorSize(int& width, int& height) {
    vst2::ERect* rect = nullptr;
    if (dispatch(vst2::effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr) return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return width > 0 && height > 0;
}

bool EffectInstance::openEditor(void* parentWindow) {
    if (editorOpen_) return true;
    // The editor counts as open only when the effect answers exactly 1.
    editorOpen_ = dispatch(vst2::effEditOpen, 0, 0, parentWindow) == 1;
    return editorOpen_;
}

void EffectInstance::idleEditor() {
    if (editorOpen_) dispatch(vst2::effEditIdle);
}

void EffectInstance::closeEditor() {
    if (!editorOpen_) return;
    // The flag is cleared after the request, so a later call or the destructor does not close the
    // editor twice.
    dispatch(vst2::effEditClose);
    editorOpen_ = false;
}

}  // namespace adapter
