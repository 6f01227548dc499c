#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the build, the demo and the tests need on Debian 12, as root (or through sudo).
# With --all-targets, also the toolchains of the other three targets (Linux i686, and Windows i686
# and x86_64 with Wine to run them); with --release, those and the packaging tools of
# scripts/release.sh. Quick when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libbenchmark-dev
  libxcb1-dev libx11-dev libxtst-dev
  libsndfile1-dev libpng-dev
  nlohmann-json3-dev
  xvfb xauth x11-utils
  locales
  valgrind clang libclang-rt-14-dev clang-format
  dpf-plugins-vst
  lv2-dev liblilv-dev lilv-utils sordi jalv jackd2 sndfile-programs
  dpf-source
)
command_line="bash $0${*:+ $*}"
all_targets=false
release=false
for option in "$@"; do
  case $option in
    --all-targets) all_targets=true ;;
    --release) all_targets=true release=true ;;
    *) echo "usage: $0 [--all-targets] [--release]" >&2; exit 64 ;;
  esac
done
if $all_targets; then
  packages+=(
    gcc-multilib g++-multilib libxcb1-dev:i386 libx11-dev:i386 libxtst-dev:i386 libgtest-dev:i386 libbenchmark-dev:i386
    liblilv-dev:i386
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386
  )
fi
if $release; then
  # The Debian packages' Depends come from dpkg-shlibdeps (dpkg-dev).
  packages+=(git dpkg-dev lintian zip unzip)
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "$0: installing Debian packages needs root; run: su -c \"$command_line\" (or install sudo)" >&2
    exit 1
  fi
}

# Linux i686 and 32-bit Wine come from the i386 architecture.
if $all_targets && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root true
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A comma locale for the display-text test.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  as_root sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  as_root locale-gen >/dev/null
fi
