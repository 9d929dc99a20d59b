#!/usr/bin/env bash
# Renders the Windows desktop program's six pages and both progress dialogs
# in the four languages, and the keyboard's focus ring once, under wine on a
# virtual X display, into
# docs/screenshots/windows/ (or the folder given). Its own wine prefix in the
# Windows build folder, with wine's X11 driver; a machine without wine or
# Xvfb fails here.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_WINDOWS:-$ROOT/build-windows}
OUT=${1:-$ROOT/docs/screenshots/windows}

find_tool() {  # find_tool NAME... : the first one found on PATH or in wine's own folder
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    if [ -x "/usr/lib/wine/$name" ]; then echo "/usr/lib/wine/$name"; return 0; fi
  done
  return 1
}
WINE=$(find_tool wine64 wine) || { echo "windows-screenshots: wine is not installed (Debian package wine64)" >&2; exit 1; }
WINESERVER=$(find_tool wineserver wineserver64) || { echo "windows-screenshots: wineserver is missing" >&2; exit 1; }
XVFB=$(find_tool Xvfb) || { echo "windows-screenshots: Xvfb is not installed (Debian package xvfb)" >&2; exit 1; }

cmake --build "$BUILD" --target winui_screenshots -j "${JOBS:-2}"

export WINEPREFIX="$BUILD/wine-screens"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# A free display number of our own.
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
"$XVFB" ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap '"$WINESERVER" -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "windows-screenshots: Xvfb did not start" >&2; exit 1; }

mkdir -p "$WINEPREFIX" "$OUT"
if [ ! -f "$WINEPREFIX/system.reg" ]; then "$WINE" wineboot --init </dev/null >/dev/null 2>&1 || true; fi
rm -f "$OUT"/*.png
QUENVAULT_CONFIG="Z:${QUENVAULT_CONFIG:-$ROOT/config/quenvault.conf}" \
  "$WINE" "$BUILD/tests/windows/winui_screenshots.exe" "Z:$OUT"
count=$(ls "$OUT"/*.png 2>/dev/null | wc -l)
[ "$count" -eq 33 ] || { echo "windows-screenshots: $count pictures instead of 33" >&2; exit 1; }
echo "windows-screenshots: $count pictures in $OUT"
