#!/usr/bin/env bash
# Renders every page of the desktop program and both progress dialogs in the
# four languages (offscreen, on an emulated drive) into docs/screenshots/.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
OUT=${1:-$ROOT/docs/screenshots}
cmake --build "$BUILD" --target ui_screenshots -j "${JOBS:-2}"
export QT_QPA_PLATFORM=offscreen
export QUENVAULT_CONFIG=${QUENVAULT_CONFIG:-$ROOT/config/quenvault.conf}
"$BUILD/tests/ui/ui_screenshots" "$OUT"
echo "screenshots: $(ls "$OUT"/*.png | wc -l) pictures in $OUT"
