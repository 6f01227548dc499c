// SPDX-License-Identifier: MIT
#include "DVstTemplate.h"

#include <algorithm>
#include <cstring>

#include "Text.h"
#include "platform/Locale.h"

namespace vst2fw {

namespace {

constexpr std::size_t kEffectNameBytes = 32;
constexpr std::size_t kVendorStringBytes = 64;
constexpr std::size_t kProductStringBytes = 64;
constexpr std::size_t kDisplayTextBytes = 32;
constexpr const char* kUndefinedText = "undefined";
constexpr float kTempoAnswerScale = 10000.0f;  // audioMasterTempoAt answers BPM × 10000
// The room of the event list sent to the host: pre-made event blocks the plug-in could fill in one
// process call. The same number as the default block size, for another reason.
constexpr std::size_t kOutgoingEventSlots = 2048;

// The record flag that each EffectOption bit controls, in bit order.
constexpr std::int32_t kOptionFlags[] = {
    vst2::effFlagsIsSynth,       vst2::effFlagsHasVu,        vst2::effFlagsHasClip,
    vst2::effFlagsCanMono,       vst2::effFlagsCanReplacing, vst2::effFlagsProgramChunks,
    vst2::effFlagsNoSoundInStop, vst2::effFlagsExtIsAsync,   vst2::effFlagsExtHasBuffer,
};
static_assert(1u << (std::size(kOptionFlags) - 1) == kOptionExtHasBuffer, "one record flag for each option bit");

bool fillPin(const char* prefix, std::int32_t index, std::int32_t count, vst2::VstPinProperties* pin) {
    if (index < 0 || index >= count) return false;
    char label[vst2::kPinLabelBytes];
    const std::size_t length = copyText(label, sizeof label, prefix);
    // index + 1 in decimal; count is a 32-bit value, so at most ten digits.
    char digits[12];
    int n = 0;
    for (std::int64_t number = static_cast<std::int64_t>(index) + 1; number > 0; number /= 10)
        digits[n++] = static_cast<char>('0' + number % 10);
    std::size_t at = length;
    while (n > 0 && at + 1 < sizeof label) label[at++] = digits[--n];
    label[at] = '\0';
    copyText(pin->label, sizeof pin->label, label);
    pin->flags = vst2::kVstPinIsActive | vst2::kVstPinIsStereo;
    return true;
}

}  // namespace

std::int32_t packIdentifier(const std::string& text) {
    char c[4] = {' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < 4 && i < text.size(); ++i) c[i] = text[i];
    return vst2::fourCharCode(c[0], c[1], c[2], c[3]);
}

TVstProgram::TVstProgram(std::int32_t parameterCount)
    : values(new std::atomic<float>[static_cast<std::size_t>(parameterCount)]) {
    for (std::int32_t i = 0; i < parameterCount; ++i) values[i].store(0.0f, std::memory_order_relaxed);
}

TVstTemplate::TVstTemplate(vst2::HostCallback host, const PluginSettings& settings, std::int32_t programCount,
                           std::int32_t parameterCount, EditorWindowFactory editorWindowClass)
    : AudioEffectX(host, programCount, parameterCount),
      settings_(settings),
      blockSize_(settings.blockSizeFrames > 0 ? settings.blockSizeFrames : kDefaultBlockSizeFrames) {
    for (TArrayOfSingleArray& block : inputBlocks_)
        block.assign(static_cast<std::size_t>(settings.inputCount), TSingleArray(static_cast<std::size_t>(blockSize_)));
    for (std::int32_t i = 0; i < programCount; ++i) programs_.push_back(std::make_unique<TVstProgram>(parameterCount));
    for (std::int32_t i = 0; i < parameterCount; ++i) {
        auto property = std::make_unique<TVstParameterProperty>();
        std::string name = "Parameter " + std::to_string(i);
        copyText(property->name, sizeof property->name, name.c_str());
        parameters_.push_back(std::move(property));
    }

    vst2::VstMidiEvent blank{};
    blank.type = vst2::kVstMidiType;
    blank.byteSize = vst2::kVstMidiEventByteSize;
    outgoingEventBlocks_.assign(kOutgoingEventSlots, blank);
    const std::size_t listBytes =
        offsetof(vst2::VstEvents, events) + sizeof(vst2::VstEvent*) * outgoingEventBlocks_.size();
    outgoingEventListStorage_.reset(new unsigned char[listBytes]());
    outgoingEvents_ = reinterpret_cast<vst2::VstEvents*>(outgoingEventListStorage_.get());
    // The list runs on past its declared two slots, so the slots are reached through a pointer.
    vst2::VstEvent** slots = outgoingEvents_->events;
    for (std::size_t i = 0; i < outgoingEventBlocks_.size(); ++i)
        slots[i] = reinterpret_cast<vst2::VstEvent*>(&outgoingEventBlocks_[i]);

    if (editorWindowClass != nullptr) {
        editorHost_ = std::make_unique<TVstTemplateEditor>(this, editorWindowClass);
        setEditor(editorHost_.get());
    }
    suspend();
    record_.uniqueID = packIdentifier(settings_.identifier);
    applyEffectOptions();
    record_.numInputs = settings_.inputCount;
    record_.numOutputs = settings_.outputCount;
    record_.initialDelay = settings_.initialDelayFrames;
    setProgram(0);
}

TVstTemplate::~TVstTemplate() {
    outgoingEvents_ = nullptr;
    outgoingEventListStorage_.reset();
    outgoingEventBlocks_.clear();
    programs_.clear();
    parameters_.clear();
    setEditor(nullptr);
    editorHost_.reset();
}

void TVstTemplate::applyEffectOptions() {
    for (std::size_t bit = 0; bit < std::size(kOptionFlags); ++bit) {
        if ((settings_.effectOptions & (1u << bit)) != 0)
            record_.flags |= kOptionFlags[bit];
        else
            record_.flags &= ~kOptionFlags[bit];
    }
}

void TVstTemplate::setParameter(std::int32_t index, float value) {
    if (value > 1.0f)
        value = 1.0f;
    else if (!(value >= 0.0f))
        value = 0.0f;
    if (!validParameter(index)) return;
    // Sequentially consistent, so that a change handler can tell whether another thread stored since
    // it read the value (see APlugin::ParameterChange). Only setters and readers off the audio thread
    // pay for it.
    currentProgram().values[index].store(value, std::memory_order_seq_cst);
    OnParameterChange(index);
}

float TVstTemplate::getParameter(std::int32_t index) {
    if (!validParameter(index)) return 0.0f;
    return currentProgram().values[index].load(std::memory_order_seq_cst);
}

float TVstTemplate::realParameterOf(std::int32_t index, float stored) {
    if (!validParameter(index)) return 0.0f;
    const float c = stored;
    TVstParameterProperty& p = *parameters_[index];
    const float r = p.minimum + (p.maximum - p.minimum) * c;
    // The smoothing step, kept although the factor is 1.0 and the result is then r: it is part of what
    // the real value is, and a description with another factor would rely on its two states.
    const float f = p.smoothingFactor;
    float first = p.smoothingFirst.load(std::memory_order_relaxed);
    first = first + (r - first) * f;
    float second = p.smoothingSecond.load(std::memory_order_relaxed);
    second = second + (first - second) * f;
    p.smoothingFirst.store(first, std::memory_order_relaxed);
    p.smoothingSecond.store(second, std::memory_order_relaxed);
    return second;
}

void TVstTemplate::setProgram(std::int32_t program) {
    if (program < 0 || program >= programCount()) return;
    setCurrentProgram(program);
    for (std::int32_t i = 0; i < parameterCount(); ++i)
        setParameter(i, programs_[program]->values[i].load(std::memory_order_relaxed));
}

void TVstTemplate::setProgramName(const char* name) {
    // Hosts promise kProgramNameMaxChars readable bytes and no more, terminated or not: nothing past them
    // is read. A longer text is cut there, between characters where it is UTF-8 (hosts show a name cut
    // inside a character as garbage).
    copyTextWholeCharacters(currentProgram().name, sizeof currentProgram().name, name);
}

void TVstTemplate::getProgramName(char* name) { copyText(name, sizeof currentProgram().name, currentProgram().name); }

bool TVstTemplate::getProgramNameIndexed(std::int32_t, std::int32_t index, char* text) {
    if (index < 0 || index >= programCount()) return false;
    copyText(text, sizeof programs_[index]->name, programs_[index]->name);
    return true;
}

void TVstTemplate::getParameterLabel(std::int32_t index, char* text) {
    if (!validParameter(index)) {
        copyText(text, kDisplayTextBytes, kUndefinedText);
        return;
    }
    copyText(text, kParameterUnitsBytes, parameters_[index]->units);
}

void TVstTemplate::getParameterName(std::int32_t index, char* text) {
    if (!validParameter(index)) {
        copyText(text, kDisplayTextBytes, kUndefinedText);
        return;
    }
    copyText(text, kParameterNameBytes, parameters_[index]->name);
}

void TVstTemplate::getParameterDisplay(std::int32_t index, char* text) {
    if (!validParameter(index)) {
        copyText(text, kDisplayTextBytes, kUndefinedText);
        return;
    }
    formatTwoDecimals(realParameter(index), userDecimalSeparator(), text, kDisplayTextBytes);
}

bool TVstTemplate::getEffectName(char* name) {
    copyText(name, kEffectNameBytes, settings_.productName.c_str());
    return true;
}

bool TVstTemplate::getVendorString(char* text) {
    copyText(text, kVendorStringBytes, settings_.vendorString.c_str());
    return true;
}

bool TVstTemplate::getProductString(char* text) {
    copyText(text, kProductStringBytes, settings_.productName.c_str());
    return true;
}

std::int32_t TVstTemplate::canDo(const char* text) {
    for (std::size_t bit = 0; bit < std::size(vst2::kPlugCanDoTexts); ++bit) {
        // strcmp stops at the first difference, so it reads no further into the host's text than the
        // known text's length plus its zero.
        if (std::strcmp(text, vst2::kPlugCanDoTexts[bit]) == 0)
            return (settings_.capabilities & (1u << bit)) != 0 ? 1 : 0;
    }
    return -1;
}

bool TVstTemplate::getInputProperties(std::int32_t index, vst2::VstPinProperties* pin) {
    return fillPin("Input #", index, settings_.inputCount, pin);
}

bool TVstTemplate::getOutputProperties(std::int32_t index, vst2::VstPinProperties* pin) {
    return fillPin("Output #", index, settings_.outputCount, pin);
}

std::int32_t TVstTemplate::processEvents(vst2::VstEvents* events) {
    if (events == nullptr) return 1;
    vst2::VstEvent* const* slots = events->events;  // numEvents slots, past the declared two
    for (std::int32_t i = 0; i < events->numEvents; ++i) {
        const vst2::VstEvent* event = slots[i];
        if (event != nullptr && event->type == vst2::kVstMidiType)
            processMidiEvent(*reinterpret_cast<const vst2::VstMidiEvent*>(event));
    }
    return 1;
}

void TVstTemplate::process(float** inputs, float** outputs, std::int32_t frames) {
    processFrames<true>(inputs, outputs, frames);
}

void TVstTemplate::processReplacing(float** inputs, float** outputs, std::int32_t frames) {
    processFrames<false>(inputs, outputs, frames);
}

template <bool Accumulate>
void TVstTemplate::processFrames(float** inputs, float** outputs, std::int32_t frames) {
    // The tempo request opens every call, as hosts have always seen from this plug-in; nothing here
    // reads the answer, which is kept for a plug-in that would.
    const auto tempo = static_cast<std::int32_t>(callHost(vst2::audioMasterTempoAt));
    hostTempo_ = static_cast<float>(tempo) / kTempoAnswerScale;

    const std::size_t inputCount = static_cast<std::size_t>(settings_.inputCount);
    const std::size_t outputCount = static_cast<std::size_t>(settings_.outputCount);
    bool channelsGiven = inputs != nullptr && outputs != nullptr;
    for (std::size_t c = 0; channelsGiven && c < inputCount; ++c) channelsGiven = inputs[c] != nullptr;
    for (std::size_t c = 0; channelsGiven && c < outputCount; ++c) channelsGiven = outputs[c] != nullptr;

    if (channelsGiven) {
        // Runs of frames up to the next block boundary. A run's inputs go into the filling block before
        // its outputs are written from the finished one, so host buffers used in place come out right.
        // Two passes, not one over all eight streams that takes and hands out each frame: measured with
        // 64-byte vectors, the one pass gained about 15 % at 64-frame calls and lost about 20 % at
        // 2048-frame calls.
        std::int32_t done = 0;
        while (done < frames) {
            const std::int32_t run = std::min(frames - done, blockSize_ - blockPosition_);
            TArrayOfSingleArray& filling = inputBlocks_[fillingBlock_];
            for (std::size_t c = 0; c < inputCount; ++c)
                std::memcpy(filling[c].data() + blockPosition_, inputs[c] + done,
                            static_cast<std::size_t>(run) * sizeof(float));
            handOutFrames(inputBlocks_[1 - fillingBlock_], blockPosition_, run, outputs, done, Accumulate);
            done += run;
            blockPosition_ += run;
            if (blockPosition_ >= blockSize_) {
                blockPosition_ = 0;
                fillingBlock_ = 1 - fillingBlock_;
                processBlock(filling, blockSize_);
            }
        }
    }

    // The flush, kept by design though nothing queues an event: the count is always 0 here.
    if (queuedEventCount_ > 0) {
        outgoingEvents_->numEvents = queuedEventCount_;
        callHost(vst2::audioMasterProcessEvents, 0, 0, outgoingEvents_);
        queuedEventCount_ = 0;
    }
}

void TVstTemplate::handOutFrames(const TArrayOfSingleArray&, std::int32_t, std::int32_t frames, float* const* outputs,
                                 std::int32_t outputOffset, bool accumulate) {
    if (accumulate) return;
    for (std::int32_t c = 0; c < settings_.outputCount; ++c) std::fill_n(outputs[c] + outputOffset, frames, 0.0f);
}

TVstTemplateEditor::TVstTemplateEditor(TVstTemplate* effect, EditorWindowFactory windowClass)
    : plugin_(effect), windowClass_(windowClass) {}

TVstTemplateEditor::~TVstTemplateEditor() = default;

bool TVstTemplateEditor::getRect(vst2::ERect** rect) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    rect_.top = 0;
    rect_.left = 0;
    if (window_ != nullptr) {
        rect_.bottom = static_cast<std::int16_t>(window_->ClientHeight());
        rect_.right = static_cast<std::int16_t>(window_->ClientWidth());
    }
    *rect = &rect_;
    return true;
}

bool TVstTemplateEditor::open(void* parentWindow) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    if (window_ != nullptr) {
        parentWindow_ = parentWindow;
        ++openCount_;
        return true;
    }
    // A window the window system refuses is not reported as opened, and is not counted. Nothing is
    // kept until the window is made, shown and told of the plug-in, so an open that fails on the way
    // (out of memory) leaves the editor host as it was.
    std::unique_ptr<ui::TForm> window = windowClass_(parentWindow, pixelScale_);
    if (window == nullptr) return false;
    window->SetBounds(0, 0, window->Width(), window->Height());
    window->Show();
    window->PostMessage(kEditorOpenMessage, reinterpret_cast<std::uintptr_t>(static_cast<AudioEffect*>(plugin_)), 0);
    parentWindow_ = parentWindow;
    ++openCount_;
    window_ = std::move(window);
    return true;
}

bool TVstTemplateEditor::setPixelScale(std::int32_t pixelScale) {
    if (pixelScale != 1 && pixelScale != 2) return false;
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    pixelScale_ = pixelScale;
    return true;
}

void TVstTemplateEditor::close() {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    --openCount_;
    if (openCount_ > 0) return;
    openCount_ = 0;
    if (idling_)
        closedWhileIdling_ = std::move(window_);
    else
        window_.reset();
    parentWindow_ = nullptr;
}

void TVstTemplateEditor::idle() {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    // An idle called back from inside the delivery finds the window busy and does nothing.
    if (window_ == nullptr || idling_) return;
    struct Delivery {
        TVstTemplateEditor& editor;
        ~Delivery() {
            editor.idling_ = false;
            editor.closedWhileIdling_.reset();
        }
    } delivery{*this};
    idling_ = true;
    window_->PumpEvents();
    if (window_ != nullptr) plugin_->OnEditorIdle(window_.get());
}

}  // namespace vst2fw
