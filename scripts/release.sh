#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the release into dist/, from a clean copy of the last commit (HEAD), in Release:
#   tavrin_<version>_amd64.deb, tavrin_<version>_i386.deb   the Linux plug-in as a Debian package
#   Tavrin-<version>-linux-<arch>.tar.gz                     Tavrin.so, Tavrin.lv2/, Tavrin.clap, README.md, LICENSE
#   Tavrin-<version>-windows-<arch>.zip                      Tavrin.dll, Tavrin.clap, README.txt, LICENSE.txt
#   SHA256SUMS                                               over all of them
# The version is the one of project() in CMakeLists.txt; every time stamp is the commit's
# (SOURCE_DATE_EPOCH). With --check-reproducible, it makes everything a second time from another
# clean copy in another folder and fails unless the four plug-ins and every package are the same
# byte for byte. scripts/check-release.sh tests what is in dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
case ${1:-} in
  "") ;;
  --check-reproducible) check=true ;;
  *) echo "usage: $0 [--check-reproducible]" >&2; exit 64 ;;
esac
bash scripts/install-deps.sh --release

commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: the working tree has uncommitted changes; the release is made of the last commit, ${commit:0:12}" >&2
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
jobs=$(nproc)
work=$(mktemp -d /tmp/tavrin-release.XXXXXX)
trap 'rm -rf "$work"' EXIT

targets=(linux-x86_64 linux-i686 windows-i686 windows-x86_64)
declare -A deb_arch_of=([linux-x86_64]=amd64 [linux-i686]=i386)

plugin_of() { case $1 in linux-*) echo "$2/build-$1/vst/Tavrin.so" ;; *) echo "$2/build-$1/vst/Tavrin.dll" ;; esac; }
lv2_bundle_of() { echo "$2/build-$1/lv2/Tavrin.lv2"; }
clap_of() { echo "$2/build-$1/clap/Tavrin.clap"; }

# build SOURCE: the plug-ins of every target, in SOURCE/build-<target>, by the preset release-<target>,
# which names them.
build() {
  local source=$1 target log
  for target in "${targets[@]}"; do
    log=$source/build-$target.log
    if ! (cd "$source" && cmake --preset "release-$target" && cmake --build --preset "release-$target" -j "$jobs") \
          >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "release: building the plug-ins for $target failed" >&2
      exit 1
    fi
  done
}

# package SOURCE OUT: the packages of the plug-ins built in SOURCE, into OUT.
package() {
  local source=$1 out=$2 version target stage name
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$source/build-linux-x86_64/CMakeCache.txt")
  mkdir -p "$out"
  for target in "${targets[@]}"; do
    name=Tavrin-$version-$target
    stage=$source/stage/$name
    mkdir -p "$stage"
    case $target in
      linux-*)
        (cd "$source/build-$target" && cpack -G DEB -B "$source/cpack-$target") \
          >"$source/cpack-$target.log" 2>&1 || { cat "$source/cpack-$target.log"; exit 1; }
        cp "$source/cpack-$target/tavrin_${version}_${deb_arch_of[$target]}.deb" "$out/"
        cp "$(plugin_of "$target" "$source")" "$(clap_of "$target" "$source")" "$source/README.md" "$source/LICENSE" "$stage/"
        cp -R "$(lv2_bundle_of "$target" "$source")" "$stage/"
        find "$stage" -type f -exec chmod 0644 {} +
        find "$stage" -type d -exec chmod 0755 {} +
        find "$stage" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
        tar -C "$source/stage" --sort=name --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX -cf - "$name" | gzip -9n >"$out/$name.tar.gz"
        ;;
      windows-*)
        # Text files with Windows line ends, so that every editor there shows them as written.
        cp "$(plugin_of "$target" "$source")" "$(clap_of "$target" "$source")" "$stage/"
        sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/${target#windows-}/" \
            -e "s/@HOSTS@/$([ "$target" = windows-i686 ] && echo "32-bit hosts and bridges" || echo "64-bit hosts")/" \
            -e 's/$/\r/' "$source/packaging/README-windows.txt" >"$stage/README.txt"
        sed -e 's/$/\r/' "$source/LICENSE" >"$stage/LICENSE.txt"
        chmod 0644 "$stage"/*
        touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
        (cd "$stage" && zip -q -X -9 "$out/$name.zip" Tavrin.dll Tavrin.clap README.txt LICENSE.txt)
        ;;
    esac
  done
  (cd "$out" && sha256sum tavrin_*.deb Tavrin-*.tar.gz Tavrin-*.zip >SHA256SUMS)
}

# release SOURCE OUT: a clean copy of the commit in SOURCE, built and packaged into OUT.
release() {
  local start=$SECONDS
  mkdir -p "$1"
  git archive "$commit" | tar -x -C "$1"
  build "$1"
  package "$1" "$2"
  echo "release: built and packaged in $1 in $((SECONDS - start)) s"
}

rm -rf dist
release "$work/first" "$PWD/dist"
ls -l dist

if $check; then
  # Another folder, with a path of another length.
  release "$work/second/clean-copy" "$work/second-dist"
  status=0
  for target in "${targets[@]}"; do
    if cmp "$(plugin_of "$target" "$work/first")" "$(plugin_of "$target" "$work/second/clean-copy")"; then
      echo "reproducible: $target plug-in, $(sha256sum <"$(plugin_of "$target" "$work/first")" | cut -c1-16)..."
    else
      status=1
    fi
    if cmp "$(clap_of "$target" "$work/first")" "$(clap_of "$target" "$work/second/clean-copy")"; then
      echo "reproducible: $target CLAP plug-in, $(sha256sum <"$(clap_of "$target" "$work/first")" | cut -c1-16)..."
    else
      status=1
    fi
    if [[ $target == linux-* ]]; then
      if diff -r "$(lv2_bundle_of "$target" "$work/first")" "$(lv2_bundle_of "$target" "$work/second/clean-copy")"; then
        echo "reproducible: $target LV2 bundle"
      else
        status=1
      fi
    fi
  done
  diff dist/SHA256SUMS "$work/second-dist/SHA256SUMS" && echo "reproducible: every package in dist/" || status=1
  [ $status -eq 0 ] || { echo "release: two builds of $commit differ" >&2; exit 1; }
fi
