#!/usr/bin/env bash
# Builds the Debian package: a release build of the installed programs under
# /usr, packed by CPack. The package lands in build-package/.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QV_PACKAGE_BUILD_DIR:-$ROOT/build-package}
JOBS=${JOBS:-$(nproc)}

# Only the installed programs are built; the install step does not wait for
# the whole tree (tests, tools) to be built first. -O2, as every other build
# of the project: GCC 12 warns falsely at -O3 (-Wrestrict), and warnings are errors.
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
fi
# windows_program takes the Windows desktop program from build-windows/ (./run
# package builds it first), which the package carries under share/quenvault.
targets=(quenvault-cli quenvault-helper windows_program)
grep -q '^QV_BUILD_UI:BOOL=ON' "$BUILD/CMakeCache.txt" && targets+=(quenvault)
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"
(cd "$BUILD" && cpack -G DEB)
ls -1 "$BUILD"/*.deb
