// SPDX-License-Identifier: MIT
// The LV2 edition's run beside the VST 2 edition's processReplacing, at the frame counts hosts
// typically call with, as a ratio measured in the same iterations:
//   build/bench/process_bench --benchmark_filter=Lv2 --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// Every iteration times a batch of processReplacing calls on the VST 2 library, then a batch of run
// calls on the LV2 DSP library, each instance on the same host buffers; a repetition's counters come
// from the fastest batch of each kind:
//   x_replacing    the LV2 batch over the VST 2 batch (1.05 is 5 % slower)
//   ns/frame       the LV2 batch per frame; replacing_ns/frame the VST 2 batch's
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include "BatchTiming.h"

using namespace bench;
using namespace testhost;

namespace {

// The ports by index, as the bundle describes them.
enum Port : std::uint32_t { kInLeft, kInRight, kOutLeft, kOutRight, kMonoPressed, kLatency };

constexpr int kBatchFrames = 8 * kBlockFrames;  // about 8 blocks, as the process entries' batches
constexpr double kSampleRate = 48000.0;

// One instance of each edition on the host buffers, the switch set the same in both.
struct Editions {
    PluginLibrary vst2Library{pluginPath()};
    void* lv2Library = dlopen(TAVRIN_LV2_DSP_PATH, RTLD_NOW | RTLD_LOCAL);
    float** ins = hostBuffers().ins;
    float** outs = hostBuffers().outs;
    vst2::AEffect* effect = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    float control;
    float latency = 0.0f;

    explicit Editions(bool mono) : control(mono ? 1.0f : 0.0f) {
        effect = vst2Library.entry()(&silentHost);
        effect->setParameter(effect, 0, control);
        effect->dispatcher(effect, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
        const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(lv2Library, "lv2_descriptor"));
        descriptor = entry(0);
        handle = descriptor->instantiate(descriptor, kSampleRate, "", nullptr);
        void* data[] = {ins[0], ins[1], outs[0], outs[1], &control, &latency};
        for (std::uint32_t port = kInLeft; port <= kLatency; ++port) descriptor->connect_port(handle, port, data[port]);
        descriptor->activate(handle);
    }
    ~Editions() {
        descriptor->deactivate(handle);
        descriptor->cleanup(handle);
        dlclose(lv2Library);
        effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    }
};

void BM_Lv2RunOverProcessReplacing(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    Editions e(state.range(1) != 0);
    const int calls = std::max(1, kBatchFrames / frames);
    const auto [vst2, lv2] = timeBatches(
        state, Timed::Second, batchOf(calls, [&] { e.effect->processReplacing(e.effect, e.ins, e.outs, frames); }),
        batchOf(calls, [&] { e.descriptor->run(e.handle, static_cast<std::uint32_t>(frames)); }));
    state.counters["x_replacing"] = lv2 / vst2;
    state.counters["ns/frame"] = lv2 * 1e9 / (calls * frames);
    state.counters["replacing_ns/frame"] = vst2 * 1e9 / (calls * frames);
}

}  // namespace

BENCHMARK(BM_Lv2RunOverProcessReplacing)
    ->ArgsProduct({{64, 512, 2048}, {0, 1}})
    ->ArgNames({"frames", "mono"})
    ->UseManualTime()
    ->ComputeStatistics("min", smallest);
