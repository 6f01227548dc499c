// SPDX-License-Identifier: MIT
// The plug-in's block as a host sees it: the output is the input this many frames later. One constant
// for the black-box tests, the fuzzer, the benchmark and the tests that run the bundled host.
#pragma once

#include <cstdint>

namespace testhost {

constexpr std::int32_t kBlockFrames = 2048;

}  // namespace testhost
