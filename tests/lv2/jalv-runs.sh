#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# jalv, as a user runs it, loads the bundle on LV2_PATH and runs it on a JACK server of this test's
# own (the dummy driver, not real-time, under a name of its own, so that no other server is touched):
# the latency port says 2048 and jalv passes that to JACK as the output ports' latency (the dummy
# driver's own periods are 256 frames, so 2048 can come only from the plug-in).
set -euo pipefail
uri=https://tavrin-audio.org/lv2/tavrin
export JACK_DEFAULT_SERVER=tavrin-lv2-test-$$
work=$(mktemp -d)
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2>/dev/null || true; wait "$jackd_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
jack_wait -w -t 10 >/dev/null 2>&1 || { cat "$work/jackd.log"; exit 1; }

# jalv reads commands until its standard input ends; the ports are listed while it runs.
{
  sleep 1
  echo monitors
  jack_lsp -l >"$work/ports"
  sleep 0.5
} | timeout 30 jalv -n tavrin-jalv "$uri" >"$work/jalv.log" 2>&1 || { cat "$work/jalv.log"; exit 1; }

status=0
grep -q "^Plugin: *$uri" "$work/jalv.log" || { echo "jalv did not load $uri" >&2; status=1; }
if ! grep -q "latency = 2048.000000" "$work/jalv.log"; then
  echo "jalv's monitors do not show latency = 2048:" >&2
  status=1
fi
for port in out_left out_right; do
  latency=$(awk -v port="tavrin-jalv:$port" '$0 == port { found = 1; next }
    found && /playback latency/ { print; exit }' "$work/ports")
  if [[ $latency != *"[ 2048 2048 ]"* ]]; then
    echo "JACK's playback latency of $port: '$latency', not 2048" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "jalv ran $uri; the latency port and JACK's output ports say 2048 frames"
[ $status -eq 0 ] || cat "$work/jalv.log" "$work/ports" >&2
exit $status
