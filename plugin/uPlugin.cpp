#include "uPlugin.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Text.h"
#include "uEditor.h"

namespace {

// The float nearest (left + right) / 2, in float arithmetic so that it runs four frames to a vector
// instruction. Where the float sum is rounded it is at least 2^-125, so halving it is exact and the
// one rounding is the sum's; where the sum is exact, halving rounds once. A sum that overflows is
// replaced by the sum of the halves, each exact at that size.
inline float fold(float left, float right) {
    const float sum = left + right;
    const float halves = 0.5f * left + 0.5f * right;
    return std::fabs(sum) <= std::numeric_limits<float>::max() ? 0.5f * sum : halves;
}

inline void processFrame(bool mono, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         std::int32_t j) {
    if (mono) {
        outLeft[j] = outRight[j] = fold(inLeft[j], inRight[j]);
    } else {
        outLeft[j] = inLeft[j];
        outRight[j] = inRight[j];
    }
}

constexpr std::uint32_t kCapabilities =
    vst2fw::canDoBit(vst2::PlugCanDo::kSendVstEvents) | vst2fw::canDoBit(vst2::PlugCanDo::kReceiveVstEvents);
constexpr std::uint16_t kEffectOptions = vst2fw::kOptionCanMono | vst2fw::kOptionCanReplacing;
constexpr std::int32_t kChannelCount = 2;
constexpr std::int32_t kProgramCount = 1;
constexpr std::int32_t kParameterCount = 1;

}  // namespace

vst2fw::PluginSettings APlugin::Settings() {
    vst2fw::PluginSettings s;
    s.capabilities = kCapabilities;
    s.effectOptions = kEffectOptions;
    s.inputCount = kChannelCount;
    s.outputCount = kChannelCount;
    s.identifier = "TvRk";
    s.productName = "Tavrin";
    s.vendorString = "tavrin-audio.org";
    s.vendorVersion = 1;
    s.initialDelayFrames = 0;
    return s;
}

APlugin::APlugin(vst2::HostCallback host)
    : TVstTemplate(host, Settings(), kProgramCount, kParameterCount, &TPluginEditorWindow::Create) {
    finishConstruction();
    OnParameterChange.attach<APlugin, &APlugin::ParameterChange>(this);
    OnEditorIdle.attach<APlugin, &APlugin::EditorIdle>(this);
}

void APlugin::parameterInitialisation() {
    vst2fw::TVstParameterProperty& p = parameterProperty(kMonoParameter);
    p.minimum = 0.0f;
    p.maximum = 1.0f;
    vst2fw::copyText(p.name, sizeof p.name, "Mono Pressed");
    vst2fw::copyText(p.units, sizeof p.units, " ");
    p.curve = vst2fw::CurveKind::Linear;
    p.curveFactor = 1.0f;
    setParameter(kMonoParameter, 1.0f);
}

void APlugin::ParameterChange(std::int32_t index) {
    if (index != kMonoParameter) return;
    // Two threads storing at once could otherwise interleave as value A, value B, flag of B, flag of
    // A, and the sound would disagree with the stored value until the next store. So the flag is
    // derived from a value read beforehand, and derived again while another store came in between.
    // With every access here sequentially consistent, the thread whose flag store comes last read the
    // last value stored, so the flag always ends as the final value says. No lock; the audio thread
    // keeps its relaxed load.
    float stored = getParameter(kMonoParameter);
    for (;;) {
        monoFlag_.store(realParameterOf(kMonoParameter, stored) == 1.0f, std::memory_order_seq_cst);
        const float now = getParameter(kMonoParameter);
        if (now == stored) return;  // equal values give equal flags, signed zeros included
        stored = now;
    }
}

void APlugin::EditorIdle(vst2fw::ui::TForm* window) { (void)dynamic_cast<TPluginEditorWindow*>(window); }

void APlugin::processBlock(const vst2fw::TArrayOfSingleArray& inputs, vst2fw::TArrayOfSingleArray& outputs,
                           std::int32_t frames) {
    // Input and output blocks are separate buffers of the plug-in's own.
    const float* __restrict inLeft = inputs[0].data();
    const float* __restrict inRight = inputs[1].data();
    float* __restrict outLeft = outputs[0].data();
    float* __restrict outRight = outputs[1].data();
    // The flag is read once for every frame. Frames go in groups whose reads are taken first, so that
    // a group read the same throughout (nearly always) runs as one straight, vectorisable loop.
    constexpr std::int32_t kGroupFrames = 32;
    constexpr std::uint64_t kEveryByteOne = 0x0101010101010101u;
    std::int32_t j = 0;
    for (; j + kGroupFrames <= frames; j += kGroupFrames) {
        unsigned char mono[kGroupFrames];
        for (std::int32_t k = 0; k < kGroupFrames; ++k) mono[k] = monoFlag_.load(std::memory_order_relaxed) ? 1 : 0;
        std::uint64_t words[kGroupFrames / 8];
        std::memcpy(words, mono, sizeof words);
        std::uint64_t all = ~std::uint64_t{0};
        std::uint64_t any = 0;
        for (std::uint64_t w : words) {
            all &= w;
            any |= w;
        }
        if (all == kEveryByteOne) {
            for (std::int32_t k = j; k < j + kGroupFrames; ++k) {
                const float mono = fold(inLeft[k], inRight[k]);
                outLeft[k] = mono;
                outRight[k] = mono;
            }
        } else if (any == 0) {
            std::memcpy(outLeft + j, inLeft + j, sizeof(float) * kGroupFrames);
            std::memcpy(outRight + j, inRight + j, sizeof(float) * kGroupFrames);
        } else {
            for (std::int32_t k = 0; k < kGroupFrames; ++k)
                processFrame(mono[k] != 0, inLeft, inRight, outLeft, outRight, j + k);
        }
    }
    for (; j < frames; ++j) processFrame(monoFlag_.load(std::memory_order_relaxed), inLeft, inRight, outLeft, outRight, j);
}

vst2fw::AudioEffect* vst2fw::createEffectInstance(vst2::HostCallback host) { return new APlugin(host); }
