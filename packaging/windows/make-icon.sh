#!/usr/bin/env bash
# Makes quenvault.ico (16 to 256 pixels) from the program's artwork icon with
# netpbm; run by hand when ui/resources/artwork/icon.png changes.
set -euo pipefail
cd "$(dirname "$0")"
src=../../ui/resources/artwork/icon.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 64 256; do
  pngtopam -alphapam "$src" | pamscale -width "$size" -height "$size" -filter sinc >"$work/$size.pam"
done
# The 256-pixel image is kept as PNG inside the icon, the others as bitmaps.
cat "$work"/16.pam "$work"/24.pam "$work"/32.pam "$work"/48.pam "$work"/64.pam "$work"/256.pam |
  pamtowinicon -pngthreshold 255 >quenvault.ico
