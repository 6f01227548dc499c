// SPDX-License-Identifier: MIT
// libFuzzer target: the input bytes are a sequence of host calls on two instances of the plug-in
// (on the headless window system), made through the effect record only. It checks what must hold
// after any call: stored values within 0..1 (or a negative zero), texts terminated inside the host's
// buffer, and audio that is the input 2048 frames late, passed through or folded.
//   build-fuzz/fuzz/host_calls_fuzzer fuzz/corpus -max_total_time=600
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "HostHarness.h"

using namespace testhost;

namespace {

// Drives two plug-in instances from one fuzz input: each step picks an instance and an action (a
// dispatcher request, a parameter write or read, a process call, or an editor action) and reads
// that action's arguments from the following bytes. Every instance shares one loaded library and
// owns its headless parent window, whose pending input and clock the editor actions fill before
// pumping. Each action ends with the checks that apply to it, and any broken check aborts so the
// input is kept as a crash. Both instances are closed at the end, which also checks that no child
// window is left.
constexpr int kMaxFrames = 8192;
constexpr std::size_t kBufferBytes = 4096;
constexpr unsigned char kFill = 0x7F;
// Six entries chosen by a byte modulo 6; 0 appears twice, so index 0 is picked one time in three.
constexpr std::int32_t kIndexes[] = {0, 0, 1, -1, INT32_MAX, INT32_MIN};

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Once the input runs out, byte() answers 0 and value() answers all-zero bytes, so a short
    // input still drives whole steps.
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <typename T>
    T value() {
        T v{};
        unsigned char raw[sizeof(T)] = {};
        // Bytes are taken in input order and copied as they stand, so the value's meaning follows
        // the machine's byte order.
        for (auto& b : raw) b = byte();
        std::memcpy(&v, raw, sizeof v);
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    // abort, not exit, so libFuzzer records the input as a crash.
    std::abort();
}

float foldOf(std::uint64_t g) { return exactFold(signalLeft(g), signalRight(g)); }

struct Instance {
    vst2::AEffect* effect = nullptr;
    std::uint64_t fed = 0;  // frames given to either process entry
    HeadlessParent parent;
    HeadlessDisplay& display = parent.display;

    void load(vst2::EntryProc entry) {
        effect = entry(&silentHost);
        if (effect == nullptr) fail("main refused a host");
        fed = 0;
        // The display outlives effect reloads, so state left by the closed instance's window is
        // cleared before the new one runs.
        display.childCount = 0;
        display.inputCount = 0;
    }
    void close() {
        // effClose must answer 1, and every child window it opened must be gone once it returns.
        if (effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f) != 1)
            fail("effClose answered other than 1");
        effect = nullptr;
        if (display.childCount != 0) fail("a window outlived its plug-in");
    }
    void checkParameter() {
        const float v = effect->getParameter(effect, 0);
        if (!((v >= 0.0f && v <= 1.0f) || (v == 0.0f && std::signbit(v)))) fail("stored value out of range");
    }
};

void dispatch(Instance& in, Bytes& bytes, vst2::EntryProc entry) {
    const std::uint8_t pick = bytes.byte();
    // Picks below 224 give opcodes 0..79, past the last defined one; the rest read a full 32-bit
    // opcode, e.g. 230 takes the next four bytes.
    std::int32_t opcode = pick < 224 ? pick % 80 : bytes.value<std::int32_t>();
    const std::uint8_t indexKind = bytes.byte();
    const std::int32_t index = indexKind < 192 ? indexKind % 4 - 1 : bytes.value<std::int32_t>();
    // Two bytes are read here: the first decides, the second gives -1..2.
    const vst2::IntPtr value = bytes.byte() < 192 ? bytes.byte() % 4 - 1 : bytes.value<vst2::IntPtr>();
    const float opt = bytes.value<float>();
    const std::uint8_t ptrKind = bytes.byte() % 4;

    if (opcode == vst2::effClose) {
        in.close();
        in.load(entry);
        return;
    }
    static unsigned char buffer[kBufferBytes];
    std::memset(buffer, kFill, sizeof buffer);
    void* ptr = nullptr;
    vst2::VstEvents events{};
    vst2::VstMidiEvent midi{};
    if (ptrKind == 1) {
        ptr = buffer;
    } else if (ptrKind == 2) {
        // A text: as long as the input says, terminated or not (the rest of the buffer holds no zero).
        const std::size_t length = bytes.byte();
        // Setting bit 0 keeps every text byte nonzero, and the buffer's fill is nonzero too, so
        // the text ends only where the next line puts a zero.
        for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(bytes.byte() | 1);
        if (bytes.byte() & 1) buffer[length] = '\0';
        ptr = buffer;
    } else if (ptrKind == 3) {
        // The window only for the request that takes one: a text request would write over it.
        ptr = opcode == vst2::effEditOpen ? static_cast<void*>(&in.display) : static_cast<void*>(buffer);
    }
    // Requests whose ptr is a structure of pointers get a well-formed one; a host passes nothing else.
    if (opcode == vst2::effProcessEvents && ptr != nullptr) {
        midi.type = vst2::kVstMidiType;
        midi.byteSize = vst2::kVstMidiEventByteSize;
        // Zero or one event; the event is a zeroed MIDI record with its type and size set.
        events.numEvents = bytes.byte() % 2;
        events.events[0] = reinterpret_cast<vst2::VstEvent*>(&midi);
        ptr = &events;
    }
    if ((opcode == vst2::effEditOpen && ptr == buffer) || opcode == vst2::effSetSpeakerArrangement ||
        opcode == vst2::effGetSpeakerArrangement || opcode == vst2::effSetChunk || opcode == vst2::effVendorSpecific)
        ptr = ptr == nullptr ? nullptr : buffer;
    in.effect->dispatcher(in.effect, opcode, index, value, ptr, opt);

    // Only a buffer that went in untouched (ptrKind 1) is checked, and requests that write records
    // rather than text are left out. Any changed byte means a text was written, and its zero must
    // then lie in the first 256 bytes.
    if (ptrKind == 1 && ptr == buffer && opcode != vst2::effEditGetRect && opcode != vst2::effGetChunk &&
        opcode != vst2::effGetInputProperties && opcode != vst2::effGetOutputProperties) {
        bool written = false;
        for (unsigned char b : buffer) written = written || b != kFill;
        if (written && std::memchr(buffer, 0, 256) == nullptr) fail("text not terminated within 256 bytes");
    }
    in.checkParameter();
}

void processAudio(Instance& in, Bytes& bytes) {
    const bool accumulate = bytes.byte() & 1;
    // 0..8192 frames; a 0xFF byte makes the count negative, in which case the loops below do
    // nothing and fed stays put.
    int frames = bytes.value<std::uint16_t>() % (kMaxFrames + 1);
    if (bytes.byte() == 0xFF) frames = -frames;
    // Static, so the buffers are allocated once for the whole fuzz run.
    static std::vector<float> l(kMaxFrames), r(kMaxFrames), ol(kMaxFrames), orr(kMaxFrames);
    for (int i = 0; i < frames; ++i) {
        l[static_cast<std::size_t>(i)] = signalLeft(in.fed + static_cast<std::uint64_t>(i));
        r[static_cast<std::size_t>(i)] = signalRight(in.fed + static_cast<std::uint64_t>(i));
        // Outputs start at zero so the accumulating entry is held to the same expected output as
        // the replacing one.
        ol[static_cast<std::size_t>(i)] = 0.0f;
        orr[static_cast<std::size_t>(i)] = 0.0f;
    }
    float* ins[] = {l.data(), r.data()};
    float* outs[] = {ol.data(), orr.data()};
    if (accumulate)
        in.effect->process(in.effect, ins, outs, frames);
    else
        in.effect->processReplacing(in.effect, ins, outs, frames);
    for (int i = 0; i < frames; ++i) {
        const std::uint64_t g = in.fed + static_cast<std::uint64_t>(i);
        const float a = ol[static_cast<std::size_t>(i)];
        const float b = orr[static_cast<std::size_t>(i)];
        // Frames are numbered across calls by fed, so the expected output does not depend on how
        // the input was split into process calls.
        if (g < kBlockFrames) {
            if (a != 0.0f || b != 0.0f) fail("output before the first block is not silent");
            continue;
        }
        const std::uint64_t s = g - kBlockFrames;
        // Each frame must be either the input s frames back on both channels or its fold on both.
        if (!((a == signalLeft(s) && b == signalRight(s)) || (a == foldOf(s) && b == foldOf(s))))
            fail("audio not the input 2048 frames late");
    }
    if (frames > 0) in.fed += static_cast<std::uint64_t>(frames);
}

void editor(Instance& in, Bytes& bytes) {
    vst2::AEffect* e = in.effect;
    // Cases 3 and 4 both fall to the default, so a pump is twice as likely as any other editor
    // action.
    switch (bytes.byte() % 5) {
        case 0: e->dispatcher(e, vst2::effEditOpen, 0, 0, &in.display, 0.0f); break;
        case 1: e->dispatcher(e, vst2::effEditClose, 0, 0, nullptr, 0.0f); break;
        case 2: {
            vst2::ERect* rect = nullptr;
            if (e->dispatcher(e, vst2::effEditGetRect, 0, 0, &rect, 0.0f) != 1 || rect == nullptr)
                fail("effEditGetRect");
            break;
        }
        default: {
            const int inputs = bytes.byte() % 6;
            for (int i = 0; i < inputs && in.display.inputCount < HEADLESS_MAX_INPUT; ++i)
                in.display.input[in.display.inputCount++] = {1 + bytes.byte() % 3, bytes.byte() % 140,
                                                             bytes.byte() % 40};
            // The clock moves 0..1020 ms per pump (255 × 4 at most) before the idle request.
            in.display.nowMs += bytes.byte() * 4;
            e->dispatcher(e, vst2::effEditIdle, 0, 0, nullptr, 0.0f);
        }
    }
    in.checkParameter();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Loaded once per process and shared by every input.
    static PluginLibrary library(headlessPluginPath());
    if (library.entry() == nullptr) fail("the plug-in did not load");
    Bytes bytes(data, size);
    Instance instances[2];
    for (Instance& in : instances) in.load(library.entry());
    for (int step = 0; step < 256 && !bytes.empty(); ++step) {
        // The low bit picks the instance, so both instances' calls can interleave in any order.
        Instance& in = instances[bytes.byte() & 1];
        switch (bytes.byte() % 6) {
            case 0: dispatch(in, bytes, library.entry()); break;
            case 1:
                in.effect->setParameter(in.effect, kIndexes[bytes.byte() % std::size(kIndexes)], bytes.value<float>());
                in.checkParameter();
                break;
            case 2: (void)in.effect->getParameter(in.effect, bytes.value<std::int32_t>()); break;
            case 3: processAudio(in, bytes); break;
            default: editor(in, bytes); break;
        }
    }
    for (Instance& in : instances) in.close();
    return 0;
}
