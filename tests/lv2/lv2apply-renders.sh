#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lilv's lv2apply, as a user runs it, renders the demo tone through the bundle on LV2_PATH exactly as
# the VST 2 edition does through vst2-host: the same samples, 2048 frames late, since neither tool
# compensates the lag (vst2-host renders without --tail and --skip here).
#   lv2apply-renders.sh VST2_HOST VST2_PLUGIN DEMO_AUDIO
set -euo pipefail
host=$1 plugin=$2 demo_audio=$3
uri=https://tavrin-audio.org/lv2/tavrin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$demo_audio" signal "$work/tone.wav" >/dev/null
status=0
# switch: the value lv2apply sets the control to ("" for its default) and the VST 2 parameter's.
for switch in ":1" "1:1" "0:0"; do
  control=${switch%%:*} parameter=${switch#*:}
  lv2apply -i "$work/tone.wav" -o "$work/lv2.wav" ${control:+-c mono_pressed "$control"} "$uri"
  "$host" render "$plugin" "$work/tone.wav" "$work/vst2.wav" --set "0=$parameter" >/dev/null
  if sndfile-cmp "$work/vst2.wav" "$work/lv2.wav"; then
    echo "lv2apply${control:+ -c mono_pressed $control}: the VST 2 edition's samples, frame for frame"
  else
    status=1
  fi
done
# The pass-through is the tone moved 2048 frames later, not the tone itself.
if sndfile-cmp "$work/tone.wav" "$work/lv2.wav" >/dev/null; then
  echo "lv2apply -c mono_pressed 0: the output is the input itself, not 2048 frames late" >&2
  status=1
fi
exit $status
