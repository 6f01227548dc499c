#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the plug-in and the bundled host, installs the plug-in where Linux hosts look (~/.vst, and the
# LV2 bundle in ~/.lv2), and runs a demo into out/demo: a stereo tone rendered with "Mono Pressed" at 1
# and at 0, the same through the LV2 edition with lilv's lv2apply, and a picture of the editor with
# its button down.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DTAVRIN_VST_INSTALL_DIR=.vst -DTAVRIN_LV2_INSTALL_DIR=.lv2 >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build --prefix "$HOME" --component plugin >/dev/null
echo "plug-in: build/vst/Tavrin.so, installed as $HOME/.vst/Tavrin.so"
echo "LV2 bundle: build/lv2/Tavrin.lv2, installed as $HOME/.lv2/Tavrin.lv2"

host=build/host/vst2-host
out=out/demo
mkdir -p "$out"
build/tools/demo_audio signal "$out/tone.wav"
"$host" render build/vst/Tavrin.so "$out/tone.wav" "$out/mono.wav" --set 0=1 --tail 2048 --skip 2048
"$host" render build/vst/Tavrin.so "$out/tone.wav" "$out/passthrough.wav" --set 0=0 --tail 2048 --skip 2048
build/tools/demo_audio check "$out/tone.wav" "$out/mono.wav" "$out/passthrough.wav"

# The LV2 edition through lilv, from the build tree's bundle. lv2apply writes as many frames as it
# reads and does not compensate the lag, so its files equal the VST 2 edition's rendered without
# --tail and --skip: the same samples, 2048 frames late.
for setting in "mono 1" "passthrough 0"; do
  read -r name value <<<"$setting"
  "$host" render build/vst/Tavrin.so "$out/tone.wav" "$out/$name-late.wav" --set "0=$value" >/dev/null
  LV2_PATH="$PWD/build/lv2" lv2apply -i "$out/tone.wav" -o "$out/$name-lv2.wav" -c mono_pressed "$value" \
    https://tavrin-audio.org/lv2/tavrin
  sndfile-cmp "$out/$name-late.wav" "$out/$name-lv2.wav"
  echo "lv2: $out/$name-lv2.wav (Mono Pressed $value) holds the VST 2 edition's samples, 2048 frames late"
done

if tests/with-display.sh true 2>/dev/null; then
  tests/with-display.sh "$host" gui build/vst/Tavrin.so --set 0=0 --clicks 66,18 --screenshot "$out/editor.png"
  echo "editor: $out/editor.png shows the button down after one click"
else
  echo "editor: skipped the screenshot, no X server could be started here"
fi
