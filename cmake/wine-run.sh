#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine for CTest: one prefix per build tree, made on first use, and
# Wine's output gathered in a file, since Wine's helper processes keep a pipe open after the program.
# With TAVRIN_WINE_OWN_PREFIX=NAME the program runs in a prefix of its own (the shared one's path, then
# -NAME), in a Wine session that begins and ends with it. That is for a program run under another locale
# than the rest: each Wine process that starts sets the prefix's user locale settings, which GetLocaleInfo
# reads, to its own LC_ALL, and Wine starts its service processes (winedevice, rpcss ...) whenever it
# needs them, with the environment its session began with.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-${TAVRIN_WINEPREFIX:-/tmp/tavrin-wine-$(id -u)}}"
if [ -n "${TAVRIN_WINE_OWN_PREFIX:-}" ]; then
  WINEPREFIX="$WINEPREFIX-$TAVRIN_WINE_OWN_PREFIX"
  # A session of this prefix that another run left behind ends first.
  [ ! -d "$WINEPREFIX" ] || wineserver -w
fi
if [ ! -d "$WINEPREFIX" ]; then
  wineboot -i >/dev/null 2>&1 </dev/null
  # Without a window manager, a managed top-level window takes 2 s to destroy.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null
fi
out=$(mktemp) || exit 125
wine "$@" >"$out" 2>&1 </dev/null
rc=$?
if [ -n "${TAVRIN_WINE_OWN_PREFIX:-}" ]; then
  wineserver -k 2>/dev/null
  wineserver -w
fi
tr -d '\r' <"$out"
rm -f "$out"
exit $rc
