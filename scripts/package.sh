#!/usr/bin/env bash
# Builds the Debian packages: a release build of the installed programs under
# /usr, packed by CPack into quenvault (the programs and the helper) and
# quenvault-emu (the drive emulator). The packages land in build-package/.
# Each is checked with lintian, and every ELF file they hold with
# hardening-check (Debian's devscripts).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QV_PACKAGE_BUILD_DIR:-$ROOT/build-package}
JOBS=${JOBS:-$(nproc)}

# The compiler and linker flags are Debian's own, as dpkg-buildflags gives
# them to every package built for the distribution, with all its hardening
# (stack protector, _FORTIFY_SOURCE, format checks, full RELRO and immediate
# binding; the compiler makes PIE by default). They replace the project's own
# set of the same flags (QV_HARDENING). Asked from the checkout, so that its
# path is mapped to "." in the debugging information.
command -v dpkg-buildflags >/dev/null || { echo "package: dpkg-buildflags is missing (apt install dpkg-dev)" >&2; exit 1; }
buildflag() { (cd "$ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
CXX_FLAGS="$(buildflag CPPFLAGS) $(buildflag CXXFLAGS)"
LINK_FLAGS=$(buildflag LDFLAGS)

# Only the installed programs are built; the install step does not wait for
# the whole tree (tests, tools) to be built first. -O2 (from the flags above),
# as every other build of the project: GCC 12 warns falsely at -O3
# (-Wrestrict), and warnings are errors. The configuration is renewed on each
# run, so that a tree made before keeps no other flags.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
      -DCMAKE_CXX_FLAGS="$CXX_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LINK_FLAGS" \
      -DCMAKE_SHARED_LINKER_FLAGS="$LINK_FLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LINK_FLAGS" -DQV_HARDENING=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
# windows_program takes the Windows desktop program from build-windows/ (./run
# package builds it first), which the package carries under share/quenvault.
targets=(quenvault-cli quenvault-helper quenvault-emu qv_package_docs windows_program)
grep -q '^QV_BUILD_UI:BOOL=ON' "$BUILD/CMakeCache.txt" && targets+=(quenvault)
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"
rm -f "$BUILD"/*.deb
(cd "$BUILD" && cpack -G DEB)
debs=("$BUILD"/quenvault_*.deb "$BUILD"/quenvault-emu_*.deb)
ls -1 "${debs[@]}"

# hardening-check on every ELF file of the packages. Control flow integrity
# (the IBT and SHSTK notes of -fcf-protection) is not asked: Debian 12's
# build flags do not set it and its C library's start files do not carry the
# notes, so no program linked on it can have them.
command -v hardening-check >/dev/null || { echo "package: hardening-check is missing (apt install devscripts)" >&2; exit 1; }
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$unpacked"; done
elf_files=()
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && elf_files+=("$f")
done < <(find "$unpacked" -type f -print0)
[ ${#elf_files[@]} -gt 0 ] || { echo "package: no ELF file in the packages" >&2; exit 1; }
if ! hardening-check --nocfprotection "${elf_files[@]}" > "$unpacked/hardening.log" 2>&1; then
  sed "s|$unpacked||" "$unpacked/hardening.log"
  echo "package: hardening-check fails (above)" >&2
  exit 1
fi
echo "package: hardening-check: passed on ${#elf_files[@]} ELF files (${elf_files[*]#"$unpacked"})"

# lintian checks the packages as Debian's archive would, with its
# informational and pedantic tags. Each warning or error left is explained
# in packaging/debian/lintian-explained.txt (tags we keep on purpose); any
# other warning or error, and any hardening tag at all, fails the run.
command -v lintian >/dev/null || { echo "package: lintian is missing (apt install lintian)" >&2; exit 1; }
findings=$(lintian -I --pedantic --no-tag-display-limit "${debs[@]}" 2>&1 || true)
printf '%s\n' "$findings"
explained=$(grep -v '^#' "$ROOT/packaging/debian/lintian-explained.txt" | awk '{print $1}' | grep -v '^$' || true)
unexplained=$(printf '%s\n' "$findings" | grep -E '^[EW]: ' | awk '{print $3}' | grep -vxF -f <(printf '%s\n' "$explained") || true)
hardening=$(printf '%s\n' "$findings" | grep -E '^[EWIPX]: ' | awk '{print $3}' | grep '^hardening-' || true)
if [ -n "$unexplained$hardening" ]; then
  echo "package: lintian findings without an explanation:" >&2
  printf '  %s\n' $unexplained $hardening >&2
  exit 1
fi
echo "package: lintian: no unexplained warning or error, no hardening tag"
