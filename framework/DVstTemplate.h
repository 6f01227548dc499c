// SPDX-License-Identifier: MIT
// The template level between the VST 2 interface and a plug-in: settings, programs, parameter
// descriptions, fixed-size block buffering of the audio, and the editor host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "AudioEffect.h"
#include "Event.h"
#include "ui/Toolkit.h"

namespace vst2fw {

// Storage that starts on a cache line, so that vector loops over a block's frames split no line
// where the host's buffers split none.
template <typename T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::size_t kAlignmentBytes = 64;

    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kAlignmentBytes}));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete (p, std::align_val_t{kAlignmentBytes}); }
    friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) { return true; }
    friend bool operator!=(const CacheLineAllocator&, const CacheLineAllocator&) { return false; }
};

using TSingleArray = std::vector<float, CacheLineAllocator<float>>;
using TArrayOfSingleArray = std::vector<TSingleArray>;

// The bit of one capability in a plug-in's capability set.
constexpr std::uint32_t canDoBit(vst2::PlugCanDo capability) { return 1u << static_cast<std::uint32_t>(capability); }

// Bits of the effect option set; each one sets or clears one flag of the record.
enum EffectOption : std::uint16_t {
    kOptionIsSynth = 1u << 0,
    kOptionHasVu = 1u << 1,
    kOptionHasClip = 1u << 2,
    kOptionCanMono = 1u << 3,
    kOptionCanReplacing = 1u << 4,
    kOptionProgramChunks = 1u << 5,
    kOptionNoSoundInStop = 1u << 6,
    kOptionExtIsAsync = 1u << 7,
    kOptionExtHasBuffer = 1u << 8,
};

constexpr std::int32_t kDefaultBlockSizeFrames = 2048;
constexpr std::size_t kParameterNameBytes = 31;
constexpr std::size_t kParameterUnitsBytes = 9;
constexpr std::size_t kProgramNameMaxChars = vst2::kProgramNameMaxBytes;

// What a plug-in tells the template before the template builds the object.
struct PluginSettings {
    std::uint32_t capabilities = 0;   // canDoBit of each capability the plug-in has
    std::uint16_t effectOptions = 0;  // EffectOption bits
    std::int32_t inputCount = 2;
    std::int32_t outputCount = 2;
    std::string identifier;  // packed into uniqueID from its first four characters
    std::string productName;
    std::string vendorString;  // at most 63 characters
    std::int32_t vendorVersion = 0;
    std::int32_t initialDelayFrames = 0;
    std::int32_t blockSizeFrames = 0;  // 0: kDefaultBlockSizeFrames
};

// Only the linear mapping is offered; the field keeps the description's layout.
enum class CurveKind : std::uint8_t { Linear = 0 };

// The description of one parameter.
struct TVstParameterProperty {
    std::atomic<float> smoothingFirst{0.0f};
    std::atomic<float> smoothingSecond{0.0f};
    float minimum = 0.0f;
    float maximum = 1.0f;
    CurveKind curve = CurveKind::Linear;
    float curveFactor = 1.0f;
    char name[kParameterNameBytes] = {};
    char units[kParameterUnitsBytes] = {};
    float smoothingFactor = 1.0f;
};

// One program: a stored value per parameter and a name.
struct TVstProgram {
    explicit TVstProgram(std::int32_t parameterCount);
    std::unique_ptr<std::atomic<float>[]> values;
    char name[kProgramNameMaxChars + 1] = "Init";
};

// The editor window class: a new window inside parentWindow, laid out in units of pixelScale pixels;
// null when the window system refuses.
using EditorWindowFactory = std::unique_ptr<ui::TForm> (*)(void* parentWindow, int pixelScale);

// Message posted to a new editor window once it is shown: first parameter the plug-in object. The
// window learns the plug-in only this way, after effEditOpen has returned and ahead of any click, since
// posted messages come before waiting input. Its number lies above those Windows keeps for its own
// requests, as every posted message's must.
constexpr std::uint32_t kEditorOpenMessage = 1985;
static_assert(kEditorOpenMessage >= ui::kFirstPostedMessage);

class TVstTemplate;

// The editor host: counts opens and closes and owns the editor window between the first open and the
// last close. Some hosts idle the editor from a timer thread of their own while another thread opens
// and closes it, so its requests take turns under a lock of their own, which the audio thread never
// takes.
class TVstTemplateEditor : public AEffEditor {
public:
    TVstTemplateEditor(TVstTemplate* effect, EditorWindowFactory windowClass);
    ~TVstTemplateEditor() override;

    bool getRect(vst2::ERect** rect) override;
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    bool setPixelScale(std::int32_t pixelScale) override;

private:
    TVstTemplate* plugin_;
    EditorWindowFactory windowClass_;
    int pixelScale_ = 1;
    // Recursive: a click handled in idle tells the host, which may call an editor request back on the
    // same thread.
    std::recursive_mutex lock_;
    std::int32_t openCount_ = 0;
    // The host's window of the last open: kept by design, read by nothing.
    void* parentWindow_ = nullptr;
    std::unique_ptr<ui::TForm> window_;
    // True while idle delivers the window's events: a close called back from inside them leaves the
    // window here, to be destroyed once the delivery is over.
    bool idling_ = false;
    std::unique_ptr<ui::TForm> closedWhileIdling_;
    vst2::ERect rect_{};
};

class TVstTemplate : public AudioEffectX {
public:
    TVstTemplate(vst2::HostCallback host, const PluginSettings& settings, std::int32_t programCount,
                 std::int32_t parameterCount, EditorWindowFactory editorWindowClass);
    ~TVstTemplate() override;

    void setParameter(std::int32_t index, float value) override;
    float getParameter(std::int32_t index) override;
    void process(float** inputs, float** outputs, std::int32_t frames) override;
    void processReplacing(float** inputs, float** outputs, std::int32_t frames) override;

    // The parameter mapped onto its range, through the smoothing step. Any thread; no allocation.
    float realParameter(std::int32_t index) { return realParameterOf(index, getParameter(index)); }
    // The same for a stored value the caller has already read. Any thread; no allocation.
    float realParameterOf(std::int32_t index, float stored);

    // Raised by setParameter with the index after every store. Runs on the storing thread.
    Event<std::int32_t> OnParameterChange;
    // Raised by effEditIdle with the editor window while it exists. UI thread.
    Event<ui::TForm*> OnEditorIdle;

protected:
    // Describes the parameters and sets their first values; runs once, at the end of the template's
    // part of construction, before any handler is attached. Construction thread; may allocate.
    virtual void parameterInitialisation() {}
    // The block routine: runs once for each block of input that is complete, before any frame of it
    // is handed out; block holds its frames, one array per input channel. Called by whichever process
    // entry takes the block's last frame, on the host's audio thread. Must not allocate, lock or make
    // a system call.
    virtual void processBlock(const TArrayOfSingleArray& /*block*/, std::int32_t /*frames*/) {}
    // Hands out results of the finished block, the one processBlock last ran on (before the first
    // block completes, a block of zeros): frames results from the block's frame `first` on, into
    // every output channel from the host's frame `outputOffset` on, replacing what the host's buffer
    // holds, or adding to it when accumulate. The same frames of the host's input are already taken,
    // so host buffers used in place come out right. Called by both process entries, for each run of
    // frames up to a block boundary, on the host's audio thread. Must not allocate, lock or make a
    // system call. Without an override the results are silence.
    virtual void handOutFrames(const TArrayOfSingleArray& block, std::int32_t first, std::int32_t frames,
                               float* const* outputs, std::int32_t outputOffset, bool accumulate);
    // One MIDI event from the host's list. The thread of effProcessEvents; no allocation.
    virtual void processMidiEvent(const vst2::VstMidiEvent& /*event*/) {}

    // The last step of construction; a derived constructor calls it before attaching its handlers,
    // so that its own parameterInitialisation runs.
    void finishConstruction() { parameterInitialisation(); }

    TVstParameterProperty& parameterProperty(std::int32_t index) { return *parameters_[index]; }
    std::int32_t blockSizeFrames() const { return blockSize_; }

    void setProgram(std::int32_t program) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(std::int32_t index, char* text) override;
    void getParameterDisplay(std::int32_t index, char* text) override;
    void getParameterName(std::int32_t index, char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    std::int32_t getVendorVersion() override { return settings_.vendorVersion; }
    std::int32_t canDo(const char* text) override;
    bool getInputProperties(std::int32_t index, vst2::VstPinProperties* pin) override;
    bool getOutputProperties(std::int32_t index, vst2::VstPinProperties* pin) override;
    bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) override;
    std::int32_t processEvents(vst2::VstEvents* events) override;

private:
    template <bool Accumulate>
    void processFrames(float** inputs, float** outputs, std::int32_t frames);
    bool validParameter(std::int32_t index) const { return index >= 0 && index < parameterCount(); }
    TVstProgram& currentProgram() { return *programs_[getProgram()]; }
    void applyEffectOptions();

    PluginSettings settings_;
    std::int32_t blockSize_;
    // Two input block buffer sets used in turn: one being filled, the other finished and being
    // handed out. Neither is ever copied into the other.
    TArrayOfSingleArray inputBlocks_[2];
    std::size_t fillingBlock_ = 0;
    std::int32_t blockPosition_ = 0;  // the next frame in both blocks
    float hostTempo_ = 0.0f;
    std::vector<std::unique_ptr<TVstProgram>> programs_;
    std::vector<std::unique_ptr<TVstParameterProperty>> parameters_;
    std::vector<vst2::VstMidiEvent> outgoingEventBlocks_;
    std::unique_ptr<unsigned char[]> outgoingEventListStorage_;
    vst2::VstEvents* outgoingEvents_ = nullptr;
    // Kept by design with its flush in the process entries, read by nothing else: no event is ever queued.
    std::int32_t queuedEventCount_ = 0;
    std::unique_ptr<TVstTemplateEditor> editorHost_;
};

// Packs the first four characters of text, padded with blanks, first character most significant.
std::int32_t packIdentifier(const std::string& text);

}  // namespace vst2fw
