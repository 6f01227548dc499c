// SPDX-License-Identifier: MIT
// Two batches of work timed one after the other in every iteration of a benchmark, and the fastest of
// each kind kept: a busy machine's interruptions lengthen some batches, never the fastest. The ratio of
// the two is the measure; both come from the same iterations, on the same host buffers.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "HostHarness.h"

namespace bench {

// The host's buffers, as std::vector hands them out (16-byte aligned, at assorted places in a cache
// line), allocated once so that every benchmark works between the same addresses.
struct HostBuffers {
    static constexpr int kLargestCall = 5000;
    testhost::Stereo in{kLargestCall};
    testhost::Stereo out{kLargestCall};
    float* ins[2] = {in.left.data(), in.right.data()};
    float* outs[2] = {out.left.data(), out.right.data()};
    HostBuffers() {
        for (std::size_t i = 0; i < in.frames(); ++i) {
            in.left[i] = static_cast<float>(i) * 1e-4f;
            in.right[i] = -static_cast<float>(i) * 3e-5f;
        }
    }
};

inline HostBuffers& hostBuffers() {
    static HostBuffers buffers;
    return buffers;
}

// A batch of `calls` calls of call, each call's writes kept from the optimiser.
template <typename Call>
auto batchOf(int calls, Call call) {
    return [calls, call] {
        for (int i = 0; i < calls; ++i) {
            call();
            benchmark::ClobberMemory();
        }
    };
}

// The fastest batch of each kind, in seconds.
struct FastestBatches {
    double first;
    double second;
};

// Which batch an iteration reports as its time.
enum class Timed { First, Second };

// Runs first(), then second(), in every iteration of state.
template <typename First, typename Second>
FastestBatches timeBatches(benchmark::State& state, Timed timed, First first, Second second) {
    using Clock = std::chrono::steady_clock;
    Clock::duration fastestFirst = Clock::duration::max();
    Clock::duration fastestSecond = Clock::duration::max();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        first();
        const Clock::time_point firstDone = Clock::now();
        second();
        const Clock::time_point secondDone = Clock::now();
        fastestFirst = std::min(fastestFirst, firstDone - start);
        fastestSecond = std::min(fastestSecond, secondDone - firstDone);
        const Clock::duration reported = timed == Timed::First ? firstDone - start : secondDone - firstDone;
        state.SetIterationTime(std::chrono::duration<double>(reported).count());
    }
    return {std::chrono::duration<double>(fastestFirst).count(), std::chrono::duration<double>(fastestSecond).count()};
}

// The statistic the benchmarks report beside the mean: the fastest repetition.
inline double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace bench
