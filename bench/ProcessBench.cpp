// SPDX-License-Identifier: MIT
// Cost of both process entries at typical host frame counts, each as a ratio to a plain copy of the
// same host buffers timed in the same iterations, and the cost of the call that completes a block
// beside an ordinary call.
//   build/bench/process_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// Every iteration times a batch of plug-in calls and a batch of plain copies of the same frames; a
// repetition's counters come from the fastest batch of each kind, which a busy machine's
// interruptions do not reach:
//   x_copy       the plug-in's batch over the plain copy's
//   ns/frame     the plug-in's batch per frame; copy_ns/frame the plain copy's
//   ns           the call that completes a block (one clock reading, about 20 ns, included)
//   ordinary_ns  an ordinary 64-frame call, the mean of the block's other 31
//   x_ordinary   the one over the other
#include <benchmark/benchmark.h>

#include <cstring>

#include "BatchTiming.h"

using namespace bench;
using namespace testhost;

namespace {

// Each timed batch of calls spans about 8 blocks, so it holds its share of calls that complete one.
constexpr int kBatchFrames = 8 * kBlockFrames;
constexpr int kCallsPerBlockAt64 = kBlockFrames / 64;

struct Session {
    PluginLibrary library{pluginPath()};
    float** ins = hostBuffers().ins;
    float** outs = hostBuffers().outs;
    vst2::AEffect* effect;

    explicit Session(bool mono) {
        effect = library.entry()(&silentHost);
        effect->setParameter(effect, 0, mono ? 1.0f : 0.0f);
    }
    ~Session() { effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f); }

    void plainCopy(int frames) {
        std::memcpy(outs[0], ins[0], sizeof(float) * static_cast<std::size_t>(frames));
        std::memcpy(outs[1], ins[1], sizeof(float) * static_cast<std::size_t>(frames));
    }
};

// Each iteration times a batch of plug-in calls of about 8 blocks, then plain copies of the same
// frames. At 5000 frames a batch of 3 calls spans 7.3 blocks; its fastest holds 7 block routines.
template <bool Replacing>
void BM_Process(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    Session s(state.range(1) != 0);
    const int calls = std::max(1, kBatchFrames / frames);
    const auto pluginCall = [&] {
        if constexpr (Replacing)
            s.effect->processReplacing(s.effect, s.ins, s.outs, frames);
        else
            s.effect->process(s.effect, s.ins, s.outs, frames);
    };
    const auto [plugin, copy] =
        timeBatches(state, Timed::First, batchOf(calls, pluginCall), batchOf(calls, [&] { s.plainCopy(frames); }));
    state.counters["x_copy"] = plugin / copy;
    state.counters["ns/frame"] = plugin * 1e9 / (calls * frames);
    state.counters["copy_ns/frame"] = copy * 1e9 / (calls * frames);
}

// 64-frame calls: 31 of every 32 only move frames; the 32nd completes a block and runs the block
// routine. The iteration's time is that call's.
void BM_CompletingCallAt64(benchmark::State& state) {
    Session s(state.range(0) != 0);
    const auto call64 = [&s] { s.effect->processReplacing(s.effect, s.ins, s.outs, 64); };
    const auto [ordinary, completing] =
        timeBatches(state, Timed::Second, batchOf(kCallsPerBlockAt64 - 1, call64), batchOf(1, call64));
    const double ordinaryCall = ordinary / (kCallsPerBlockAt64 - 1);
    state.counters["ns"] = completing * 1e9;
    state.counters["ordinary_ns"] = ordinaryCall * 1e9;
    state.counters["x_ordinary"] = completing / ordinaryCall;
}

// The host frame counts and modes each process entry is measured at.
void hostCallSizes(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{1, 64, 512, 2048, 5000}, {0, 1}})
        ->ArgNames({"frames", "mono"})
        ->UseManualTime()
        ->ComputeStatistics("min", smallest);
}

}  // namespace

BENCHMARK(BM_Process<true>)->Name("BM_ProcessReplacing")->Apply(hostCallSizes);
BENCHMARK(BM_Process<false>)->Name("BM_ProcessAccumulating")->Apply(hostCallSizes);
BENCHMARK(BM_CompletingCallAt64)->ArgName("mono")->Arg(0)->Arg(1)->UseManualTime()->ComputeStatistics("min", smallest);

BENCHMARK_MAIN();
