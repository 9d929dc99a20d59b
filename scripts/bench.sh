#!/usr/bin/env bash
# Format benchmarks: the builder through both sector writers on sparse
# emulated drives of 1, 8 and 64 GiB, against mkfs.fat on images of the same
# size. Expects the build in build/ (./run bench builds it first).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
BENCH="$BUILD/bench/quenvault-bench"
if [ ! -x "$BENCH" ]; then
  echo "bench: $BENCH is missing; build it with: cmake --build $BUILD --target quenvault-bench" >&2
  exit 1
fi
export QUENVAULT_CONFIG=${QUENVAULT_CONFIG:-$PWD/config/quenvault.conf}
exec "$BENCH" "$@"
