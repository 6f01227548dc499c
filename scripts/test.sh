#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the house style (clang-format, licence lines), builds everything with warnings as errors and
# runs every test (memcheck sessions included); then
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the three-thread stress test
# and two editors on two threads under ThreadSanitizer, the host-call fuzzer for 60 seconds, and the
# other three targets: Linux i686, and Windows i686 and x86_64 under Wine. Last, the release: made
# twice from clean copies of the last commit and compared byte for byte, then its packages tested.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --all-targets
bash scripts/check-style.sh

jobs=$(nproc)
# build DIR [cmake options...] [--target T]...
build() {
  local dir=$1; shift
  local target=()
  local options=()
  while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then target+=(--target "$2"); shift 2; else options+=("$1"); shift; fi
  done
  cmake -S . -B "$dir" -G Ninja -DTAVRIN_WERROR=ON "${options[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" "${target[@]}"
}

build build
ctest --test-dir build -j "$jobs" --output-on-failure

build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_SANITIZE=address,undefined -DTAVRIN_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_SANITIZE=thread -DTAVRIN_BENCHMARKS=OFF -DTAVRIN_HOST=OFF \
  --target stress_tests --target x11_editor_thread_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R 'StressTests|X11EditorThreadTests' --output-on-failure

bash scripts/fuzz.sh 60

build build-linux-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake -DTAVRIN_HOST=OFF -DTAVRIN_BENCHMARKS=OFF
ctest --test-dir build-linux-i686 -j "$jobs" --output-on-failure

for arch in i686 x86_64; do
  build "build-win-$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" -DTAVRIN_HOST=OFF -DTAVRIN_BENCHMARKS=OFF
done
# One Wine prefix and one X server for both: a wineserver started without a display cannot make
# windows later. The first Wine call starts the session, whose helper processes keep its environment:
# under the C locale, as every test but the comma-locale one (which has a session of its own) expects.
export TAVRIN_WINEPREFIX="$PWD/build-wine-prefix" WINEPREFIX="$PWD/build-wine-prefix"
tests/with-display.sh bash -c '
  LC_ALL=C cmake/wine-run.sh cmd /c exit >/dev/null
  status=0
  for arch in i686 x86_64; do
    ctest --test-dir "build-win-$arch" -j 2 --output-on-failure || status=1
  done
  wineserver -k 2>/dev/null || true
  exit $status'

bash scripts/release.sh --check-reproducible
bash scripts/check-release.sh
