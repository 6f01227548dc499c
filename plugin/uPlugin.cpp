// SPDX-License-Identifier: MIT
#include "uPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Text.h"
#include "uEditor.h"
#include "uParameters.h"

namespace {

// The float nearest (left + right) / 2, in float arithmetic so that it runs several frames to a vector
// instruction. Where the float sum is rounded it is at least 2^-125, so halving it is exact and the
// one rounding is the sum's; where the sum is exact, halving rounds once. A sum that overflows is
// replaced by the sum of the halves, each exact at that size.
inline float fold(float left, float right) {
    const float sum = left + right;
    const float halves = 0.5f * left + 0.5f * right;
    return std::fabs(sum) <= std::numeric_limits<float>::max() ? 0.5f * sum : halves;
}

// Hands out frames of one decision, mono through the fold, else as they came; written over the host's
// samples, or added to them when accumulate. The inputs are the plug-in's own block buffer, which
// the host's outputs never overlap.
__attribute__((always_inline)) inline void handOutLoops(bool mono, bool accumulate, const float* __restrict left,
                                                        const float* __restrict right, float* outLeft, float* outRight,
                                                        std::int32_t frames) {
    if (mono && accumulate) {
        for (std::int32_t i = 0; i < frames; ++i) {
            const float m = fold(left[i], right[i]);
            outLeft[i] += m;
            outRight[i] += m;
        }
    } else if (mono) {
        for (std::int32_t i = 0; i < frames; ++i) {
            const float m = fold(left[i], right[i]);
            outLeft[i] = m;
            outRight[i] = m;
        }
    } else if (accumulate) {
        // Unrolled: loads bound these loops, and fewer loop instructions leave them more room.
#pragma GCC unroll 4
        for (std::int32_t i = 0; i < frames; ++i) outLeft[i] += left[i];
#pragma GCC unroll 4
        for (std::int32_t i = 0; i < frames; ++i) outRight[i] += right[i];
    } else {
        std::memcpy(outLeft, left, sizeof(float) * static_cast<std::size_t>(frames));
        std::memcpy(outRight, right, sizeof(float) * static_cast<std::size_t>(frames));
    }
}

// The loops built for the baseline processor and, on x86_64, again for AVX2 (32-byte vectors) and for
// 64-byte vectors, each taken where the processor has it, as found when the library is loaded.
// 64-byte vectors only where AVX-512 comes with VBMI2 (Ice Lake and later, Zen 4): the first AVX-512
// processors lower their clock for 64-byte float work, which would slow the host's other threads on
// that core. The accumulating entry gains most, since it reads the host's samples too and the C
// library's copy already moves 64 bytes at a time.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void handOutLoopsAvx2(bool mono, bool accumulate, const float* left, const float* right,
                                                      float* outLeft, float* outRight, std::int32_t frames) {
    handOutLoops(mono, accumulate, left, right, outLeft, outRight, frames);
}
__attribute__((target("avx512vbmi2"))) void handOutLoopsWide(bool mono, bool accumulate, const float* left,
                                                             const float* right, float* outLeft, float* outRight,
                                                             std::int32_t frames) {
    handOutLoops(mono, accumulate, left, right, outLeft, outRight, frames);
}
enum class VectorLoops { Baseline, Avx2, Wide };
const VectorLoops processorLoops = (__builtin_cpu_init(), __builtin_cpu_supports("avx512vbmi2") ? VectorLoops::Wide
                                                          : __builtin_cpu_supports("avx2")      ? VectorLoops::Avx2
                                                                                           : VectorLoops::Baseline);
void handOutRun(bool mono, bool accumulate, const float* left, const float* right, float* outLeft, float* outRight,
                std::int32_t frames) {
    switch (processorLoops) {
        case VectorLoops::Wide: handOutLoopsWide(mono, accumulate, left, right, outLeft, outRight, frames); break;
        case VectorLoops::Avx2: handOutLoopsAvx2(mono, accumulate, left, right, outLeft, outRight, frames); break;
        case VectorLoops::Baseline: handOutLoops(mono, accumulate, left, right, outLeft, outRight, frames); break;
    }
}
#else
void handOutRun(bool mono, bool accumulate, const float* left, const float* right, float* outLeft, float* outRight,
                std::int32_t frames) {
    handOutLoops(mono, accumulate, left, right, outLeft, outRight, frames);
}
#endif

constexpr std::uint32_t kCapabilities =
    vst2fw::canDoBit(vst2::PlugCanDo::kSendVstEvents) | vst2fw::canDoBit(vst2::PlugCanDo::kReceiveVstEvents);
constexpr std::uint16_t kEffectOptions = vst2fw::kOptionCanMono | vst2fw::kOptionCanReplacing;
constexpr std::int32_t kChannelCount = 2;
constexpr std::int32_t kProgramCount = 1;

// Every parameter's name and units fit the description's texts with their terminating zero.
constexpr bool parameterTextsFit() {
    for (const tavrin::ParameterFacts& row : tavrin::kParameters) {
        if (std::char_traits<char>::length(row.name) >= vst2fw::kParameterNameBytes) return false;
        if (std::char_traits<char>::length(row.units) >= vst2fw::kParameterUnitsBytes) return false;
    }
    return true;
}
static_assert(parameterTextsFit(), "a parameter's name or units are longer than a host is told");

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
    : TVstTemplate(host, Settings(), kProgramCount, tavrin::kParameterCount, &TPluginEditorWindow::Create),
      decision_(blockSizeFrames()) {
    finishConstruction();
    OnParameterChange.attach<APlugin, &APlugin::ParameterChange>(this);
    OnEditorIdle.attach<APlugin, &APlugin::EditorIdle>(this);
}

void APlugin::parameterInitialisation() {
    for (const tavrin::ParameterFacts& row : tavrin::kParameters) {
        vst2fw::TVstParameterProperty& p = parameterProperty(row.index);
        p.minimum = row.minimum;
        p.maximum = row.maximum;
        vst2fw::copyText(p.name, sizeof p.name, row.name);
        vst2fw::copyText(p.units, sizeof p.units, row.units);
        // Every parameter maps linearly onto its range.
        p.curve = vst2fw::CurveKind::Linear;
        p.curveFactor = 1.0f;
        setParameter(row.index, row.initial);
    }
}

void APlugin::ParameterChange(std::int32_t index) {
    if (index < 0 || index >= tavrin::kParameterCount) return;
    if (tavrin::kParameters[index].derived != tavrin::Derived::MonoFlag) return;
    // Two threads storing at once could otherwise interleave as value A, value B, flag of B, flag of
    // A, and the sound would disagree with the stored value until the next store. So the flag is
    // derived from a value read beforehand, and derived again while another store came in between.
    // With every access here sequentially consistent, the thread whose flag store comes last read the
    // last value stored, so the flag always ends as the final value says. No lock; the audio thread
    // keeps its relaxed load.
    float stored = getParameter(index);
    for (;;) {
        monoFlag_.store(realParameterOf(index, stored) == 1.0f ? 1 : 0, std::memory_order_seq_cst);
        const float now = getParameter(index);
        if (now == stored) return;  // equal values give equal flags, signed zeros included
        stored = now;
    }
}

void APlugin::EditorIdle(vst2fw::ui::TForm* window) { (void)dynamic_cast<TPluginEditorWindow*>(window); }

void APlugin::processBlock(const vst2fw::TArrayOfSingleArray&, std::int32_t frames) {
    // The one place the audio thread reads the flag: once for every frame, in frame order, each read a
    // relaxed load of its own. The reader holds the flag's own address, so that each read is one short
    // load. The fold waits until the frames are handed out.
    decision_.decide(frames, [&flag = monoFlag_] { return flag.load(std::memory_order_relaxed); });
}

void APlugin::handOutFrames(const vst2fw::TArrayOfSingleArray& block, std::int32_t first, std::int32_t frames,
                            float* const* outputs, std::int32_t outputOffset, bool accumulate) {
    const auto handOut = [&](bool mono, std::int32_t from, std::int32_t to) {
        const std::int32_t at = outputOffset + (from - first);
        handOutRun(mono, accumulate, block[0].data() + from, block[1].data() + from, outputs[0] + at, outputs[1] + at,
                   to - from);
    };
    const std::int32_t end = first + frames;
    if (decision_.whole() != TBlockDecision::Whole::Mixed) {
        handOut(decision_.whole() == TBlockDecision::Whole::Mono, first, end);
        return;
    }
    // The flag changed while the block was read: runs of frames of one decision each.
    for (std::int32_t from = first; from < end;) {
        const bool mono = decision_.mono(from);
        const std::int32_t to = decision_.endOfRun(from, end);
        handOut(mono, from, to);
        from = to;
    }
}

vst2fw::AudioEffect* vst2fw::createEffectInstance(vst2::HostCallback host) { return new APlugin(host); }
