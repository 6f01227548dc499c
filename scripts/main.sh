#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the plug-in and the bundled host, installs the plug-in where Linux hosts look (~/.vst), and
# runs a demo into out/demo: a stereo tone rendered with "Mono Pressed" at 1 and at 0, and a picture
# of the editor with its button down.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DTAVRIN_VST_INSTALL_DIR=.vst >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build --prefix "$HOME" --component plugin >/dev/null
echo "plug-in: build/vst/Tavrin.so, installed as $HOME/.vst/Tavrin.so"

host=build/host/vst2-host
out=out/demo
mkdir -p "$out"
build/tools/demo_audio signal "$out/tone.wav"
"$host" render build/vst/Tavrin.so "$out/tone.wav" "$out/mono.wav" --set 0=1 --tail 2048 --skip 2048
"$host" render build/vst/Tavrin.so "$out/tone.wav" "$out/passthrough.wav" --set 0=0 --tail 2048 --skip 2048
build/tools/demo_audio check "$out/tone.wav" "$out/mono.wav" "$out/passthrough.wav"

if tests/with-display.sh true 2>/dev/null; then
  tests/with-display.sh "$host" gui build/vst/Tavrin.so --set 0=0 --clicks 66,18 --screenshot "$out/editor.png"
  echo "editor: $out/editor.png shows the button down after one click"
else
  echo "editor: skipped the screenshot, no X server could be started here"
fi
