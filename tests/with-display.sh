#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command with an X display: the one set, if it answers, or a private Xvfb for this command.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" "$@"
