// Cost of both process entries at typical host frame counts, each as a ratio to a plain copy of the
// same host buffers timed in the same iterations, and the cost of the call that completes a block
// beside an ordinary call.
//   build/bench/process_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// Counters: x_copy is the plug-in's time over the plain copy's; ns/frame is the plug-in's time per
// frame. The ratios hold still on a busy machine far better than the times do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "HostHarness.h"

using namespace testhost;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLargestCall = 5000;
// Each timed batch of calls spans about 8 blocks, so it holds its share of calls that complete one.
constexpr int kBatchFrames = 8 * kBlockFrames;
constexpr int kCallsPerBlockAt64 = kBlockFrames / 64;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The recording host keeps every request; the tempo requests of a long run are not wanted here.
vst2::IntPtr VST2_CALL quietHost(vst2::AEffect*, std::int32_t opcode, std::int32_t, vst2::IntPtr, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

struct Session {
    PluginLibrary library{pluginPath()};
    Stereo in{kLargestCall};
    Stereo out{kLargestCall};
    float* ins[2];
    float* outs[2];
    vst2::AEffect* effect;

    explicit Session(bool mono) {
        for (int i = 0; i < kLargestCall; ++i) {
            in.left[static_cast<std::size_t>(i)] = static_cast<float>(i) * 1e-4f;
            in.right[static_cast<std::size_t>(i)] = -static_cast<float>(i) * 3e-5f;
        }
        ins[0] = in.left.data();
        ins[1] = in.right.data();
        outs[0] = out.left.data();
        outs[1] = out.right.data();
        effect = library.entry()(&quietHost);
        effect->setParameter(effect, 0, mono ? 1.0f : 0.0f);
    }
    ~Session() { effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f); }

    void plainCopy(int frames) {
        std::memcpy(outs[0], ins[0], sizeof(float) * static_cast<std::size_t>(frames));
        std::memcpy(outs[1], ins[1], sizeof(float) * static_cast<std::size_t>(frames));
        benchmark::ClobberMemory();
    }
};

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Times a batch of plug-in calls, then a batch of plain copies of the same frames, in every iteration;
// the iteration's time is the plug-in's.
template <bool Replacing>
void BM_Process(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    Session s(state.range(1) != 0);
    const int calls = std::max(1, kBatchFrames / frames);
    Clock::duration plugin{}, copy{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int call = 0; call < calls; ++call) {
            if constexpr (Replacing)
                s.effect->processReplacing(s.effect, s.ins, s.outs, frames);
            else
                s.effect->process(s.effect, s.ins, s.outs, frames);
            benchmark::ClobberMemory();
        }
        const Clock::time_point pluginDone = Clock::now();
        for (int call = 0; call < calls; ++call) s.plainCopy(frames);
        const Clock::time_point copyDone = Clock::now();
        plugin += pluginDone - start;
        copy += copyDone - pluginDone;
        state.SetIterationTime(seconds(pluginDone - start));
    }
    const double framesDone = static_cast<double>(state.iterations()) * calls * frames;
    state.counters["x_copy"] = seconds(plugin) / seconds(copy);
    state.counters["ns/frame"] = seconds(plugin) * 1e9 / framesDone;
}

// 64-frame calls: 31 of every 32 only move frames; the 32nd completes a block and runs the block
// routine. The iteration's time is that call's; x_ordinary sets it beside the mean of the other 31.
void BM_CompletingCallAt64(benchmark::State& state) {
    Session s(state.range(0) != 0);
    Clock::duration ordinary{}, completing{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int call = 0; call < kCallsPerBlockAt64 - 1; ++call) {
            s.effect->processReplacing(s.effect, s.ins, s.outs, 64);
            benchmark::ClobberMemory();
        }
        const Clock::time_point ordinaryDone = Clock::now();
        s.effect->processReplacing(s.effect, s.ins, s.outs, 64);
        benchmark::ClobberMemory();
        const Clock::time_point completingDone = Clock::now();
        ordinary += ordinaryDone - start;
        completing += completingDone - ordinaryDone;
        state.SetIterationTime(seconds(completingDone - ordinaryDone));
    }
    state.counters["x_ordinary"] = seconds(completing) * (kCallsPerBlockAt64 - 1) / seconds(ordinary);
    state.counters["ordinary_ns"] = seconds(ordinary) * 1e9 / (kCallsPerBlockAt64 - 1) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_Process<true>)
    ->Name("BM_ProcessReplacing")
    ->ArgsProduct({{1, 64, 512, 2048, 5000}, {0, 1}})
    ->ArgNames({"frames", "mono"})
    ->UseManualTime()
    ->ComputeStatistics("min", smallest);
BENCHMARK(BM_Process<false>)
    ->Name("BM_ProcessAccumulating")
    ->ArgsProduct({{1, 64, 512, 2048, 5000}, {0, 1}})
    ->ArgNames({"frames", "mono"})
    ->UseManualTime()
    ->ComputeStatistics("min", smallest);
BENCHMARK(BM_CompletingCallAt64)->ArgName("mono")->Arg(0)->Arg(1)->UseManualTime()->ComputeStatistics("min", smallest);

BENCHMARK_MAIN();
