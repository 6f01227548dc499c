// SPDX-License-Identifier: MIT
// The LV2 plug-in: the effect held through its C interface, as a VST 2 host holds it, with its lag
// reported on the latency port. The latency port holds the lag from the moment it is connected, and
// again after activate and every run, since hosts read it at different moments: some right after
// connecting it, some after a run of no frames.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "EffectFacts.h"
#include "EffectInstance.h"
#include "Lv2Edition.h"

namespace {

using namespace lv2edition;

constexpr float kLatencyValue = static_cast<float>(adapter::facts::kLatencyFrames);
// The replacing entry counts frames in a signed 32-bit number; a longer run goes in several calls.
constexpr std::uint32_t kLargestCallFrames = std::numeric_limits<std::int32_t>::max();
constexpr double kLargestSampleRateHz = std::numeric_limits<float>::max();

struct Plugin {
    std::unique_ptr<adapter::EffectInstance> effect;
    const float* inputs[2] = {};
    float* outputs[2] = {};
    bool audioConnected = false;  // every audio port has a buffer
    const float* control = nullptr;
    float* latency = nullptr;
    float passedOn = 0.0f;  // the switch's value the effect last received

    void reportLatency() const {
        if (latency != nullptr) *latency = kLatencyValue;
    }
};

Plugin& of(LV2_Handle handle) { return *static_cast<Plugin*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*) {
    try {
        auto plugin = std::make_unique<Plugin>();
        plugin->effect = adapter::EffectInstance::create(1);
        if (plugin->effect == nullptr || !(sampleRate > 0.0 && sampleRate <= kLargestSampleRateHz)) return nullptr;
        plugin->effect->setSampleRate(static_cast<float>(sampleRate));
        plugin->passedOn = plugin->effect->getParameter(kControlParameter);
        return plugin.release();
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    Plugin& plugin = of(handle);
    switch (port) {
        case kInputLeft:
        case kInputRight: plugin.inputs[port - kInputLeft] = static_cast<const float*>(data); break;
        case kOutputLeft:
        case kOutputRight: plugin.outputs[port - kOutputLeft] = static_cast<float*>(data); break;
        case kMonoPressed: plugin.control = static_cast<const float*>(data); break;
        case kLatency:
            plugin.latency = static_cast<float*>(data);
            plugin.reportLatency();
            break;
        default: break;
    }
    plugin.audioConnected = plugin.inputs[0] != nullptr && plugin.inputs[1] != nullptr &&
                            plugin.outputs[0] != nullptr && plugin.outputs[1] != nullptr;
}

void activate(LV2_Handle handle) {
    Plugin& plugin = of(handle);
    plugin.effect->resume();
    plugin.reportLatency();
}

// A run longer than one call of the replacing entry takes, in several calls.
[[gnu::noinline]] void processInCalls(Plugin& plugin, std::uint32_t frames) {
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t call = std::min(frames - done, kLargestCallFrames);
        const float* inputs[] = {plugin.inputs[0] + done, plugin.inputs[1] + done};
        float* outputs[] = {plugin.outputs[0] + done, plugin.outputs[1] + done};
        plugin.effect->process(inputs, outputs, static_cast<std::int32_t>(call));
        done += call;
    }
}

void run(LV2_Handle handle, std::uint32_t frames) {
    Plugin& plugin = of(handle);
    plugin.reportLatency();
    if (plugin.control != nullptr) {
        const float value = *plugin.control > 0.0f ? 1.0f : 0.0f;
        if (value != plugin.passedOn) {
            plugin.effect->setParameter(kControlParameter, value);
            plugin.passedOn = value;
        }
    }
    if (!plugin.audioConnected) return;
    if (frames > kLargestCallFrames) return processInCalls(plugin, frames);
    plugin.effect->process(plugin.inputs, plugin.outputs, static_cast<std::int32_t>(frames));
}

void deactivate(LV2_Handle handle) { of(handle).effect->suspend(); }

void cleanup(LV2_Handle handle) { delete &of(handle); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
