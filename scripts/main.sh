#!/usr/bin/env bash
# Builds the plug-in and installs it where Linux hosts look for a user's VST 2 plug-ins (~/.vst).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build --prefix "$HOME"
echo "Built build/vst/Tavrin.so and installed it as $HOME/.vst/Tavrin.so"
