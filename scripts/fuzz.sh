#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the host-call fuzzer with clang (libFuzzer, ASan, UBSan: the preset fuzz) and runs it for the
# given number of seconds (default 60), starting from the seeds in fuzz/corpus. New inputs go to
# build-fuzz/corpus; a crash is written to build-fuzz/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build-fuzz/corpus
ASAN_OPTIONS=detect_leaks=1 build-fuzz/fuzz/host_calls_fuzzer build-fuzz/corpus fuzz/corpus \
  -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build-fuzz/ 2>build-fuzz/fuzz.log || {
  tail -n 40 build-fuzz/fuzz.log
  exit 1
}
grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' build-fuzz/fuzz.log
echo "fuzz: $seconds s, 0 crashes"
