#!/bin/sh
# Runs the example against a fresh emulated drive: divided and given a
# password by the command line, locked, then opened by the example alone.
# The drive's own state says whether it opened.
# Usage: run-example.sh EXAMPLE QUENVAULT-CLI QUENVAULT-EMU
set -eu
example=$1 cli=$2 emu=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUENVAULT_EMULATOR_DIR="$work/drives" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$work/drives" "$work/config" "$work/run"
chmod 700 "$work/run"
"$emu" create "$work/drives/a.img" --size 256M
"$cli" setup --yes --quiet --protected 100M
printf 'Opens4Me\n' >"$work/new"
chmod 600 "$work/new"
"$cli" passwd --new-password-file "$work/new" --hint "example" --quiet
"$cli" lock --yes --quiet
"$emu" inspect "$work/drives/a.img" | grep -q "^lock state: *locked"

if printf 'wrong\n' | "$example" "$work/drives" >"$work/out" 2>"$work/err"; then
  echo "the example opened the area with a wrong password" >&2; exit 1
fi
grep -q "wrong password" "$work/err" || { cat "$work/err" >&2; exit 1; }

printf 'Opens4Me\n' | "$example" "$work/drives" >"$work/out"
cat "$work/out"
grep -q "unlocked" "$work/out"
"$emu" inspect "$work/drives/a.img" | grep -q '^lock state: *unlocked' || {
  echo "the drive does not say its Protected Area is open:" >&2
  "$emu" inspect "$work/drives/a.img" >&2
  exit 1
}
