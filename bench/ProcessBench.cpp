// Cost per frame of both process entries at typical host frame counts, beside a plain copy of the
// same host buffers, and the cost of the one call in a block that runs the block routine.
//   build/bench/process_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "HostHarness.h"

using namespace testhost;

namespace {

constexpr int kLargestCall = 5000;

struct Session {
    PluginLibrary library{pluginPath()};
    RecordingHost host;
    Stereo in{kLargestCall};
    Stereo out{kLargestCall};
    float* ins[2];
    float* outs[2];

    Session() {
        host.load(library);
        for (int i = 0; i < kLargestCall; ++i) {
            in.left[static_cast<std::size_t>(i)] = static_cast<float>(i) * 1e-4f;
            in.right[static_cast<std::size_t>(i)] = -static_cast<float>(i) * 1e-4f;
        }
        ins[0] = in.left.data();
        ins[1] = in.right.data();
        outs[0] = out.left.data();
        outs[1] = out.right.data();
        host.calls.reserve(1);
    }
};

// The recording host keeps every request; the tempo requests of a long run are not wanted here.
vst2::IntPtr VST2_CALL quietHost(vst2::AEffect*, std::int32_t opcode, std::int32_t, vst2::IntPtr, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

vst2::AEffect* quietEffect(Session& s, float mono) {
    vst2::AEffect* effect = s.library.entry()(&quietHost);
    effect->setParameter(effect, 0, mono);
    return effect;
}

void perFrame(benchmark::State& state, int frames) {
    state.counters["time/frame"] = benchmark::Counter(static_cast<double>(frames),
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PlainCopy(benchmark::State& state) {
    Session s;
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::memcpy(s.outs[0], s.ins[0], sizeof(float) * static_cast<std::size_t>(frames));
        std::memcpy(s.outs[1], s.ins[1], sizeof(float) * static_cast<std::size_t>(frames));
        benchmark::ClobberMemory();
    }
    perFrame(state, frames);
}

template <bool Replacing>
void BM_Process(benchmark::State& state) {
    Session s;
    vst2::AEffect* effect = quietEffect(s, state.range(1) != 0 ? 1.0f : 0.0f);
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if constexpr (Replacing)
            effect->processReplacing(effect, s.ins, s.outs, frames);
        else
            effect->process(effect, s.ins, s.outs, frames);
        benchmark::ClobberMemory();
    }
    perFrame(state, frames);
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
}

// 64-frame calls: 31 of every 32 only move frames; the 32nd completes a block. Only that one is timed.
void BM_WorstCallAt64(benchmark::State& state) {
    Session s;
    vst2::AEffect* effect = quietEffect(s, 1.0f);
    for (auto _ : state) {
        for (int call = 0; call < kBlockFrames / 64 - 1; ++call) effect->processReplacing(effect, s.ins, s.outs, 64);
        const auto start = std::chrono::steady_clock::now();
        effect->processReplacing(effect, s.ins, s.outs, 64);
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Arg(1)->Arg(64)->Arg(512)->Arg(2048)->Arg(5000);
BENCHMARK(BM_Process<true>)->Name("BM_ProcessReplacing")->ArgsProduct({{1, 64, 512, 2048, 5000}, {0, 1}})->ArgNames({"frames", "mono"});
BENCHMARK(BM_Process<false>)->Name("BM_ProcessAccumulating")->ArgsProduct({{1, 64, 512, 2048, 5000}, {0, 1}})->ArgNames({"frames", "mono"});
BENCHMARK(BM_WorstCallAt64)->UseManualTime();

BENCHMARK_MAIN();
