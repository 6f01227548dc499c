#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine for CTest: one prefix per build tree, made on first use, and
# Wine's output gathered in a file, since Wine's helper processes keep a pipe open after the program.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-${TAVRIN_WINEPREFIX:-/tmp/tavrin-wine-$(id -u)}}"
if [ ! -d "$WINEPREFIX" ]; then
  wineboot -i >/dev/null 2>&1 </dev/null
  # Without a window manager, a managed top-level window takes 2 s to destroy.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null
fi
out=$(mktemp) || exit 125
wine "$@" >"$out" 2>&1 </dev/null
rc=$?
tr -d '\r' <"$out"
rm -f "$out"
exit $rc
