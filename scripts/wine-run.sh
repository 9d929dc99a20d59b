#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine, headless, in the
# prefix WINEPREFIX names (the build folder's own; CTest sets it).
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]   run it; its exit code is ours
#   scripts/wine-run.sh --start                 make the prefix and keep a wineserver running for it
#   scripts/wine-run.sh --stop                  end that wineserver
# A machine without wine fails here: a test that cannot run never passes.
set -euo pipefail

find_tool() {  # find_tool NAME... : the first one found on PATH or in wine's own folder
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    if [ -x "/usr/lib/wine/$name" ]; then echo "/usr/lib/wine/$name"; return 0; fi
  done
  return 1
}

WINE=$(find_tool wine64 wine) || { echo "wine-run: wine is not installed (Debian package wine64)" >&2; exit 1; }
WINESERVER=$(find_tool wineserver wineserver64) || { echo "wine-run: wineserver is not installed (Debian package wine64)" >&2; exit 1; }
: "${WINEPREFIX:?wine-run: WINEPREFIX must name the prefix folder}"
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}  # no runtime installers asked for
unset DISPLAY                                                 # console programs only; no window appears

case "${1:-}" in
  --start)
    mkdir -p "$WINEPREFIX"
    # Persistent for a while after the last program ends, so an interrupted
    # run leaves nothing behind for long; --stop ends it at once. The server
    # and wine's own services outlive this script: they must not hold its
    # output open, or whoever waits for that output waits for them.
    "$WINESERVER" -p 120 </dev/null >/dev/null 2>&1 || true  # one may run already
    if [ ! -f "$WINEPREFIX/system.reg" ]; then  # a new prefix: 15-25 s once
      "$WINE" wineboot --init </dev/null >/dev/null 2>&1 || true
    fi
    # No display: wine's null graphics driver still gives windows and their
    # messages (the platform's event window), just nothing on a screen.
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 || true
    # The prefix must work now: a program that cannot start here fails the run.
    "$WINE" cmd /c exit 0 </dev/null >/dev/null 2>&1 || { echo "wine-run: wine cannot run programs in $WINEPREFIX" >&2; exit 1; }
    ;;
  --stop)
    "$WINESERVER" -k 2>/dev/null || true ;;
  "")
    echo "usage: wine-run.sh PROGRAM.exe [ARGS...] | --start | --stop" >&2; exit 2 ;;
  *)
    exec "$WINE" "$@" ;;
esac
