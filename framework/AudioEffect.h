// SPDX-License-Identifier: MIT
// The host-facing object behind one effect record: the VST 2 requests as virtual operations.
#pragma once

#include <cstdint>

#include "vst2/vst2_abi.h"

namespace vst2fw {

using vst2::IntPtr;

class AudioEffect;

// The editor host: answers the host's editor requests. All of it runs on the thread that calls the
// editor requests, the host's user-interface thread.
class AEffEditor {
public:
    AEffEditor() = default;
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    // effEditGetRect: stores the address of a rectangle that stays valid for the editor host's life.
    // UI thread; no allocation.
    virtual bool getRect(vst2::ERect** rect) = 0;
    // effEditOpen with the host's native window. UI thread; may allocate (the window).
    virtual bool open(void* parentWindow) = 0;
    // effEditClose. UI thread; frees the window at the last close.
    virtual void close() = 0;
    // effEditIdle: lets the window handle what is pending. UI thread; may allocate.
    virtual void idle() = 0;
    // The pixels to a unit of the editor's layout for windows opened from now on: 1, or 2 for screens
    // of high density; false for a scale the editor cannot draw. Set by the embedded entry, before
    // the host sees the record; no allocation.
    virtual bool setPixelScale(std::int32_t pixelScale) { return pixelScale == 1; }
};

class AudioEffect {
public:
    AudioEffect(vst2::HostCallback host, std::int32_t programCount, std::int32_t parameterCount);
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    vst2::AEffect* record() { return &record_; }
    // The editor host, or null for a plug-in without an editor.
    AEffEditor* editor() const { return editor_; }
    // The object behind a record handed out by record(); null for a null record.
    static AudioEffect* fromRecord(vst2::AEffect* record);

    // The dispatcher entry. The host's threads; effClose destroys the object and answers 1.
    // Allocates only where the request it forwards to does.
    IntPtr dispatchEntry(std::int32_t opcode, std::int32_t index, IntPtr value, void* ptr, float opt);

    // Any host thread (parameter entries) or the editor's thread; no allocation.
    virtual void setParameter(std::int32_t index, float value);
    // Any host thread or the editor's thread; no allocation.
    virtual float getParameter(std::int32_t index);
    // The editor's thread: stores the value, then tells the host. No allocation.
    virtual void setParameterAutomated(std::int32_t index, float value);

    // The host's audio thread. Must not allocate, lock or make a system call.
    virtual void process(float** inputs, float** outputs, std::int32_t frames);
    // The host's audio thread. Must not allocate, lock or make a system call.
    virtual void processReplacing(float** inputs, float** outputs, std::int32_t frames);

protected:
    // Answers one dispatcher request. The host's threads; the audio thread never calls it.
    virtual IntPtr dispatcher(std::int32_t opcode, std::int32_t index, IntPtr value, void* ptr, float opt);

    // Program requests; the host's threads; no allocation.
    virtual void setProgram(std::int32_t program);
    virtual std::int32_t getProgram() { return currentProgram_; }
    virtual void setProgramName(const char* name);
    virtual void getProgramName(char* name);

    // Parameter texts into the host's buffer; the host's threads; no allocation.
    virtual void getParameterLabel(std::int32_t index, char* text);
    virtual void getParameterDisplay(std::int32_t index, char* text);
    virtual void getParameterName(std::int32_t index, char* text);

    // Lifecycle; the host's threads; may allocate.
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate_ = rate; }
    virtual void setBlockSize(std::int32_t frames) { hostBlockSize_ = frames; }

    // Sends one request to the host; 0 when there is no host callback.
    IntPtr callHost(std::int32_t opcode, std::int32_t index = 0, IntPtr value = 0, void* ptr = nullptr,
                    float opt = 0.0f);

    void setEditor(AEffEditor* editor);
    std::int32_t programCount() const { return programCount_; }
    std::int32_t parameterCount() const { return parameterCount_; }
    void setCurrentProgram(std::int32_t program) { currentProgram_ = program; }

    vst2::AEffect record_{};

private:
    vst2::HostCallback host_;
    AEffEditor* editor_ = nullptr;
    std::int32_t currentProgram_ = 0;
    std::int32_t programCount_;
    std::int32_t parameterCount_;
    // The host's sample rate and block size as it last told them: kept by design, read by nothing.
    float sampleRate_ = 44100.0f;
    std::int32_t hostBlockSize_ = 1024;
};

// The 2.x requests: identity, capabilities, pins, events and the channel and delay settings.
class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

protected:
    IntPtr dispatcher(std::int32_t opcode, std::int32_t index, IntPtr value, void* ptr, float opt) override;

    // The host's threads; none of these allocate.
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual std::int32_t getVendorVersion() { return 0; }
    virtual std::int32_t getVstVersion() { return vst2::kVstVersion23; }
    virtual std::int32_t canDo(const char* /*text*/) { return -1; }
    virtual bool getInputProperties(std::int32_t /*index*/, vst2::VstPinProperties* /*pin*/) { return false; }
    virtual bool getOutputProperties(std::int32_t /*index*/, vst2::VstPinProperties* /*pin*/) { return false; }
    virtual bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text);
    virtual std::int32_t processEvents(vst2::VstEvents* /*events*/) { return 0; }
    virtual bool canParameterBeAutomated(std::int32_t /*index*/) { return true; }
    virtual std::int32_t getNumCategories() { return 1; }
    virtual std::int32_t getPlugCategory();
};

// Made by the plug-in for each call of the entry point; null when it cannot be built.
AudioEffect* createEffectInstance(vst2::HostCallback host);

}  // namespace vst2fw
