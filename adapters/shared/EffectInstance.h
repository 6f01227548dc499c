// SPDX-License-Identifier: MIT
// The effect as the LV2 and CLAP editions hold it: built in this library through its embedded entry
// and driven only through its effect record, as any VST 2 host drives it. Each edition keeps one
// instance for the audio and, for its editor, one of its own (which may live in another process).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vst2_abi.h"

namespace adapter {

class EffectInstance {
public:
    // Told of each value the editor sets (the effect's automation request), on the editor's thread.
    using EditListener = void (*)(void* context, std::int32_t index, float value);

    // A new instance whose editor draws at editorPixelScale (1 or 2); null when the effect cannot be
    // built. The listener may be null.
    static std::unique_ptr<EffectInstance> create(std::int32_t editorPixelScale, EditListener listener = nullptr,
                                                  void* listenerContext = nullptr);
    ~EffectInstance();  // closes the effect
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    // Lifecycle and settings; not on the audio thread.
    void setSampleRate(float hertz);
    void setMaxFramesPerCall(std::int32_t frames);
    void resume();
    void suspend();

    // Parameters: any thread; no allocation.
    void setParameter(std::int32_t index, float value);
    float getParameter(std::int32_t index) const;
    // The effect's own texts; not on the audio thread.
    std::string productName() const;
    std::string vendorName() const;
    std::string parameterName(std::int32_t index) const;
    std::string parameterDisplay(std::int32_t index) const;

    // The replacing entry on the caller's buffers, two channels each way; the same buffers for input
    // and output are allowed. The audio thread; allocates nothing, locks nothing.
    void process(const float* const* inputs, float* const* outputs, std::int32_t frames);

    // The editor, on the thread that runs it. editorSize answers false when the effect has none.
    bool editorSize(int& width, int& height);
    bool openEditor(void* parentWindow);
    void idleEditor();
    void closeEditor();
    bool editorOpen() const { return editorOpen_; }

private:
    EffectInstance(EditListener listener, void* listenerContext)
        : listener_(listener), listenerContext_(listenerContext) {}
    static vst2::IntPtr VST2_CALL hostCallback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                               vst2::IntPtr value, void* ptr, float opt);
    vst2::IntPtr dispatch(std::int32_t opcode, std::int32_t index = 0, vst2::IntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f) const;
    std::string text(std::int32_t opcode, std::int32_t index) const;

    vst2::AEffect* effect_ = nullptr;
    EditListener listener_;
    void* listenerContext_;
    bool editorOpen_ = false;
};

}  // namespace adapter
