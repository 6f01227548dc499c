#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the tests in stages: every stage in order, or the stages named (bash scripts/test.sh native asan),
# in the order named; --help lists them. The build configurations are the presets of CMakePresets.json.
# First it installs what the chosen stages need (scripts/install-deps.sh; quick when all is there).
# The first stage that fails ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Windows suites, both built first, then run in one Wine prefix under one X server: a wineserver
# started without a display cannot make windows later. The first Wine call starts the session, whose
# helper processes keep its environment: under the C locale, as every test but the comma-locale one
# (which has a session of its own) expects.
under_wine() {
  local preset
  for preset; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
  done
  export TAVRIN_WINEPREFIX="$PWD/build-wine-prefix" WINEPREFIX="$PWD/build-wine-prefix"
  tests/with-display.sh bash -c '
    LC_ALL=C cmake/wine-run.sh cmd /c exit >/dev/null
    status=0
    for preset; do
      ctest --preset "$preset" || status=1
    done
    wineserver -k 2>/dev/null || true
    exit $status' under_wine "$@"
}

release() {
  bash scripts/release.sh --check-reproducible
  bash scripts/check-release.sh
}

stages=()
declare -A packages_of description_of command_of
# stage NAME PACKAGES DESCRIPTION COMMAND: PACKAGES is the option of scripts/install-deps.sh the stage
# needs ("" for the native toolchain, --all-targets for the cross toolchains and Wine, --release);
# COMMAND, split at its spaces, runs the stage.
stage() { stages+=("$1"); packages_of[$1]=$2; description_of[$1]=$3; command_of[$1]=$4; }
stage style "" "the house style: clang-format and the licence lines" "bash scripts/check-style.sh"
stage native "" "the whole suite in Release with -Werror, memcheck included (build/)" "cmake --workflow --preset native"
stage asan "" "the suite under ASan and UBSan (build-asan/)" "cmake --workflow --preset asan"
stage tsan "" "the stress test, editors on several threads and the CLAP edition's thread tests under TSan (build-tsan/)" "cmake --workflow --preset tsan"
stage fuzz "" "the host-call fuzzer for 60 s from fuzz/corpus (build-fuzz/)" "bash scripts/fuzz.sh 60"
stage i686 --all-targets "the suite for Linux i686 (build-linux-i686/)" "cmake --workflow --preset linux-i686"
stage windows --all-targets "the suites for Windows i686 and x86_64 under Wine (build-win-*/)" "under_wine win-i686 win-x86_64"
stage release --release "the release built twice and compared, then its packages tested (dist/)" "release"

usage() {
  echo "usage: bash scripts/test.sh [STAGE...]   (no STAGE: every stage, in this order)"
  local name
  for name in "${stages[@]}"; do
    printf '  %-8s %s\n' "$name" "${description_of[$name]}"
  done
}

chosen=()
for argument; do
  case $argument in
    -h | --help) usage; exit 0 ;;
    *)
      if [ -z "${command_of[$argument]+set}" ]; then
        echo "test: no stage '$argument'" >&2
        usage >&2
        exit 64
      fi
      chosen+=("$argument")
      ;;
  esac
done
[ ${#chosen[@]} -gt 0 ] || chosen=("${stages[@]}")

packages=""
for name in "${chosen[@]}"; do
  case ${packages_of[$name]} in
    --release) packages=--release ;;
    --all-targets) [ "$packages" = --release ] || packages=--all-targets ;;
  esac
done
bash scripts/install-deps.sh ${packages:+"$packages"}

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
current=""
trap '[ $? -eq 0 ] || [ -z "$current" ] || echo "test: stage $current failed" >&2' EXIT
for name in "${chosen[@]}"; do
  current=$name
  echo "test: stage $name: ${description_of[$name]}"
  start=$SECONDS
  read -ra command <<<"${command_of[$name]}"
  "${command[@]}"
  echo "test: stage $name passed in $((SECONDS - start)) s"
done
current=""
echo "test: ${#chosen[@]} of ${#stages[@]} stages passed: ${chosen[*]}"
