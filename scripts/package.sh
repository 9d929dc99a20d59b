#!/usr/bin/env bash
# Builds the Debian package: a release build installed under /usr, packed by
# CPack. The package lands in build-package/.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QV_PACKAGE_BUILD_DIR:-$ROOT/build-package}
JOBS=${JOBS:-$(nproc)}

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DQV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS"
(cd "$BUILD" && cpack -G DEB)
ls -1 "$BUILD"/*.deb
