#!/usr/bin/env bash
# Opens the desktop program on a folder of emulated drives (needs a display).
# The folder is $QUENVAULT_EMULATOR_DIR, else ~/.local/share/quenvault/drives;
# when it holds no drive, a 4 GiB one is made. Drop more images in while the
# window is open and they show up two seconds later.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
DIR=${QUENVAULT_EMULATOR_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/quenvault/drives}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "gui: no display (DISPLAY or WAYLAND_DISPLAY); try ./run screenshots instead" >&2
  exit 1
fi
mkdir -p "$DIR"
export QUENVAULT_CONFIG=${QUENVAULT_CONFIG:-$ROOT/config/quenvault.conf}
if ! ls "$DIR"/*.img >/dev/null 2>&1; then
  "$BUILD/emulator/quenvault-emu" create "$DIR/drive1.img" --size 4G
  echo "gui: made an emulated drive $DIR/drive1.img"
fi
exec "$BUILD/ui/quenvault" --emulator "$DIR" DEBUG
