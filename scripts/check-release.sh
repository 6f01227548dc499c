#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tests what a user downloads, in dist/ (made by scripts/release.sh): each Debian package unpacked
# into a temporary root, its control data, its files and lintian, and its plug-in loaded from there
# by the bundled host and run through the black-box suite, its LV2 bundle found by the LV2 suite
# (x86_64 and i686); the exact file lists
# of the archives; the Windows DLLs' export tables, and the black-box suite under Wine against each
# DLL unzipped from its package; every Tavrin.clap's exports, and the CLAP suite against it beside
# the VST 2 plug-in of its package. The test programs come from the build trees of scripts/test.sh,
# configured and brought up to date here by the same presets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --release
# One X server for the whole run, as for the Windows tests of scripts/test.sh.
if ! { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
  exec tests/with-display.sh bash "$0" "$@"
fi
[ -d dist ] || { echo "check-release: no dist/; make it with: bash scripts/release.sh" >&2; exit 1; }

export LC_ALL=C TAVRIN_WINEPREFIX="$PWD/build-wine-prefix" WINEPREFIX="$PWD/build-wine-prefix"
unpacked=$(mktemp -d /tmp/tavrin-check-release.XXXXXX)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$unpacked"' EXIT

# need PRESET TARGET...: the build tree of a configuration of scripts/test.sh, with TARGETs built.
need() {
  local preset=$1 log="$unpacked/build-$1.log"
  shift
  { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$(nproc)" --target "$@"; } >"$log" 2>&1 ||
    { tail -n 40 "$log"; exit 1; }
}
need native vst2-host blackbox_tests lv2_tests clap_tests
need linux-i686 blackbox_tests lv2_tests clap_tests
need win-i686 blackbox_tests clap_tests
need win-x86_64 blackbox_tests clap_tests

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)

passed=0
failed=0
# check DESCRIPTION COMMAND...: runs COMMAND, and shows its output when it fails.
check() {
  local description=$1 output
  shift
  if output=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "ok      $description"
  else
    failed=$((failed + 1))
    echo "FAILED  $description"
    printf '%s\n' "$output" | tail -n 40 | sed 's/^/        /'
  fi
}
# same EXPECTED ACTUAL: two texts, shown side by side when they differ.
same() { [ "$1" = "$2" ] || { diff <(printf '%s\n' "$1") <(printf '%s\n' "$2"); return 1; }; }

packages=("tavrin_${version}_amd64.deb" "tavrin_${version}_i386.deb"
          "Tavrin-$version-linux-x86_64.tar.gz" "Tavrin-$version-linux-i686.tar.gz"
          "Tavrin-$version-windows-x86_64.zip" "Tavrin-$version-windows-i686.zip")
check "dist/ holds the six packages of version $version and SHA256SUMS" \
  same "$(printf '%s\n' "${packages[@]}" SHA256SUMS | sort)" "$(ls dist)"
sums_cover_packages() {
  same "$(printf '%s\n' "${packages[@]}" | sort)" "$(awk '{ print $2 }' dist/SHA256SUMS | sort)" &&
    (cd dist && sha256sum --strict -c SHA256SUMS)
}
check "SHA256SUMS covers every package and matches it" sums_cover_packages

control_data() {  # DEB ARCH
  local fields
  fields=$(dpkg-deb -f "dist/$1" Package Version Architecture Section)
  same "$(printf 'Package: tavrin\nVersion: %s\nArchitecture: %s\nSection: sound' "$version" "$2")" "$fields" || return 1
  local depends
  depends=$(dpkg-deb -f "dist/$1" Depends)
  echo "Depends: $depends"
  for library in libc6 libxcb1; do
    [[ ", $depends," =~ ,\ $library[\ ,] ]] || { echo "Depends does not name $library"; return 1; }
  done
  [ -n "$(dpkg-deb -f "dist/$1" Maintainer)" ] && [ -n "$(dpkg-deb -f "dist/$1" Description)" ]
}
lv2_bundle_files=(Tavrin.lv2/manifest.ttl Tavrin.lv2/tavrin-dsp.so Tavrin.lv2/tavrin-ui.so Tavrin.lv2/tavrin.ttl)
unpacked_files() {  # DEB ROOT
  same "$(printf '%s\n' ./usr/lib/clap/Tavrin.clap "${lv2_bundle_files[@]/#/./usr/lib/lv2/}" ./usr/lib/vst/Tavrin.so \
            ./usr/share/doc/tavrin/changelog.gz ./usr/share/doc/tavrin/copyright)" \
       "$(dpkg-deb -c "dist/$1" | awk '$1 !~ /^d/ { print $6 }' | sort)" &&
    dpkg-deb -x "dist/$1" "$2" &&
    cmp LICENSE "$2/usr/share/doc/tavrin/copyright" &&
    [ "$(gzip -dc "$2/usr/share/doc/tavrin/changelog.gz" | head -n 1)" = "tavrin ($version) unstable; urgency=medium" ]
}
host_info() {  # PLUGIN
  local info
  info=$(build/host/vst2-host info "$1") || return 1
  printf '%s\n' "$info" | head -n 3
  [ "$(printf '%s\n' "$info" | head -n 1)" = "$1" ] && printf '%s\n' "$info" | grep -q "unique id  *'TvRk'"
}
blackbox() {  # TEST-PROGRAM PLUGIN [RUNNER]
  local program=$1 plugin=$2
  shift 2
  TAVRIN_PLUGIN_PATH=$plugin "$@" "$program" --gtest_brief=1
}
clap_suite() {  # TEST-PROGRAM CLAP-PLUGIN VST2-PLUGIN [RUNNER]: the VST 2 plug-in is the audio's reference
  local program=$1 clap=$2 plugin=$3
  shift 3
  TAVRIN_CLAP_PLUGIN_PATH=$clap TAVRIN_PLUGIN_PATH=$plugin "$@" "$program" --gtest_brief=1
}
clap_exports() {  # CLAP-PLUGIN OBJDUMP [WINDOWS]
  cmake -DLIBRARY="$1" -DEXPORT=clap_entry -DOBJDUMP="$2" -DWINDOWS="${3:-OFF}" -P tests/CheckPluginLibrary.cmake
}

tarball_files() {  # NAME DEB-ARCH
  same "$(printf '%s\n' "$1/" "$1/LICENSE" "$1/README.md" "$1/Tavrin.clap" "$1/Tavrin.lv2/" "${lv2_bundle_files[@]/#/$1/}" \
            "$1/Tavrin.so")" \
       "$(tar -tzf "dist/$1.tar.gz" | sort)" &&
    tar -xzf "dist/$1.tar.gz" -C "$unpacked" &&
    cmp "$unpacked/$1/Tavrin.so" "$unpacked/$2/usr/lib/vst/Tavrin.so" &&
    cmp "$unpacked/$1/Tavrin.clap" "$unpacked/$2/usr/lib/clap/Tavrin.clap" &&
    diff -r "$unpacked/$1/Tavrin.lv2" "$unpacked/$2/usr/lib/lv2/Tavrin.lv2"
}
zip_files() {  # NAME
  same "$(printf '%s\n' Tavrin.dll Tavrin.clap README.txt LICENSE.txt)" "$(unzip -Z1 "dist/$1.zip")" &&
    unzip -q "dist/$1.zip" -d "$unpacked/$1"
}

for arch in amd64 i386; do
  deb="tavrin_${version}_$arch.deb"
  root="$unpacked/$arch"
  test_tree=$([ "$arch" = amd64 ] && echo build || echo build-linux-i686)
  check "$deb: control data (tavrin, $version, $arch, sound, Depends naming libc6 and libxcb1)" control_data "$deb" "$arch"
  check "$deb: the plug-in, the LV2 bundle, Tavrin.clap, copyright (the licence) and changelog.gz, nothing else" \
    unpacked_files "$deb" "$root"
  if [ "$arch" = amd64 ]; then
    check "$deb: the bundled host loads the plug-in from the unpacked root" host_info "$root/usr/lib/vst/Tavrin.so"
  fi
  check "$deb: the black-box suite of $test_tree/ passes against the unpacked plug-in" \
    blackbox "$test_tree/tests/blackbox_tests" "$root/usr/lib/vst/Tavrin.so"
  check "$deb: the LV2 suite of $test_tree/ finds the unpacked bundle on LV2_PATH and passes" \
    env LV2_PATH="$root/usr/lib/lv2" "$test_tree/tests/lv2/lv2_tests" --gtest_brief=1
  check "$deb: the unpacked Tavrin.clap exports clap_entry alone and needs only system libraries" \
    clap_exports "$root/usr/lib/clap/Tavrin.clap" objdump
  check "$deb: the CLAP suite of $test_tree/ passes against the unpacked Tavrin.clap" \
    clap_suite "$test_tree/tests/clap/clap_tests" "$root/usr/lib/clap/Tavrin.clap" "$root/usr/lib/vst/Tavrin.so"
done
check "lintian finds no error in the Debian packages" \
  lintian --fail-on error "dist/tavrin_${version}_amd64.deb" "dist/tavrin_${version}_i386.deb"

for arch in x86_64 i686; do
  name="Tavrin-$version-linux-$arch"
  check "$name.tar.gz: Tavrin.so, Tavrin.lv2/ and Tavrin.clap (those of the .deb), README.md and LICENSE in $name/" \
    tarball_files "$name" "$([ "$arch" = x86_64 ] && echo amd64 || echo i386)"
done

for arch in x86_64 i686; do
  name="Tavrin-$version-windows-$arch"
  check "$name.zip: Tavrin.dll, Tavrin.clap, README.txt and LICENSE.txt" zip_files "$name"
  check "$name.zip: the DLL exports main alone and imports only system DLLs" \
    cmake -DOBJDUMP="$arch-w64-mingw32-objdump" -DLIBRARY="$unpacked/$name/Tavrin.dll" -DEXPORT=main -DWINDOWS=ON \
      -P tests/CheckPluginLibrary.cmake
  check "$name.zip: the black-box suite of build-win-$arch/ passes under Wine against the unzipped DLL" \
    blackbox "build-win-$arch/tests/blackbox_tests.exe" "$unpacked/$name/Tavrin.dll" cmake/wine-run.sh
  check "$name.zip: Tavrin.clap exports clap_entry alone and imports only system DLLs" \
    clap_exports "$unpacked/$name/Tavrin.clap" "$arch-w64-mingw32-objdump" ON
  check "$name.zip: the CLAP suite of build-win-$arch/ passes under Wine against the unzipped Tavrin.clap" \
    clap_suite "build-win-$arch/tests/clap/clap_tests.exe" "$unpacked/$name/Tavrin.clap" "$unpacked/$name/Tavrin.dll" \
    cmake/wine-run.sh
done

echo "release: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
