#!/usr/bin/env bash
# Demo: an emulated 8 GiB drive, fresh from the factory, and what it holds.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
EMU="$ROOT/build/emulator/quenvault-emu"
export QUENVAULT_CONFIG=${QUENVAULT_CONFIG:-$ROOT/config/quenvault.conf}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$EMU" create "$WORK/drive.img" --size 8G
echo "Emulated drive $WORK/drive.img:"
"$EMU" inspect "$WORK/drive.img"
