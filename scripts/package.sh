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
targets=(quenvault-cli quenvault-helper quenvault-emu qv_package_docs windows_program)
grep -q '^QV_BUILD_UI:BOOL=ON' "$BUILD/CMakeCache.txt" && targets+=(quenvault)
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"
(cd "$BUILD" && cpack -G DEB)
ls -1 "$BUILD"/*.deb

# lintian checks the package as Debian's archive would. Each finding left is
# explained in packaging/debian/lintian-explained.txt (tags we keep on purpose);
# any other warning or error fails the run.
deb=$(ls -1t "$BUILD"/*.deb | head -1)
command -v lintian >/dev/null || { echo "package: lintian is missing (apt install lintian)" >&2; exit 1; }
findings=$(lintian --no-tag-display-limit "$deb" 2>&1 || true)
printf '%s\n' "$findings"
explained=$(grep -v '^#' "$ROOT/packaging/debian/lintian-explained.txt" | awk '{print $1}' | grep -v '^$' || true)
unexplained=$(printf '%s\n' "$findings" | grep -E '^[EW]: ' | awk '{print $3}' | grep -vxF -f <(printf '%s\n' "$explained") || true)
if [ -n "$unexplained" ]; then
  echo "package: lintian findings without an explanation:" >&2
  printf '  %s\n' $unexplained >&2
  exit 1
fi
echo "package: lintian: no unexplained warning or error"
