#!/usr/bin/env bash
# The life of a drive, on an emulated 8 GiB drive: listed, divided with a
# 2 GiB Protected Area, given a password and a hint, locked, refused a wrong
# password, unlocked, both areas formatted, and the two file systems checked
# with fsck.fat and mtools. No hardware and no questions; passwords come from
# files and standard input, never from the command line.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QV_BUILD_DIR:-$ROOT/build}
EMU="$BUILD/emulator/quenvault-emu"
CLI="$BUILD/cli/quenvault-cli"
export QUENVAULT_CONFIG=${QUENVAULT_CONFIG:-$ROOT/config/quenvault.conf}
export MTOOLS_SKIP_CHECK=1

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
DRIVES="$WORK/drives"
mkdir -p "$DRIVES" "$WORK/config"
export XDG_CONFIG_HOME="$WORK/config"   # the demo leaves the user's settings alone
mkdir -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime"  # and the user's counts of failed passwords
unset QUENVAULT_PROGRAM_FILE

bold=$(tput bold 2>/dev/null || true)
plain=$(tput sgr0 2>/dev/null || true)
step() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }
# Each command is shown as it can be pasted into a shell: every argument quoted as the shell needs.
quoted() { local out="" a; for a in "$@"; do out+=" $(printf '%q' "$a")"; done; printf '%s' "${out# }"; }
cli() {
  printf '%s$ %s%s\n' "$bold" "$(quoted quenvault-cli --emulator "$DRIVES" "$@")" "$plain"
  "$CLI" --emulator "$DRIVES" "$@"
}

PASSWORD_FILE="$WORK/password.txt"
(umask 077; printf 'Lantern-42\n' > "$PASSWORD_FILE")

step "A fresh 8 GiB drive is plugged in"
"$EMU" create "$DRIVES/drive1.img" --size 8G
cli list

step "Divide it: a 2 GiB Protected Area, the rest stays the Free Area"
cli setup --protected 2G --yes

step "Set a password (read from a file) and a hint"
cli passwd --new-password-file "$PASSWORD_FILE" --hint "the lamp by the door"

step "Lock the Protected Area; the status says so"
cli lock --yes
cli status

step "A wrong password (from standard input) is refused"
set +e
printf 'lantern-42\n' | cli unlock --password-file -
code=$?
set -e
echo "exit code $code (4: wrong password)"
[ "$code" -eq 4 ] || { echo "demo: the wrong password was not refused" >&2; exit 1; }
cli hint

step "Unlock with the right password"
cli unlock --password-file "$PASSWORD_FILE"

step "Format both areas"
cli format --yes
cli status --json

step "Check the two file systems with fsck.fat and mtools"
# fsck.fat reads the boot sectors, the FATs and the folders, all near the start
# of an area: a copy of the first 64 MiB, grown to the area's size, is enough.
check_area() {  # check_area free|protected
  local off len copy
  read -r off len < <("$EMU" area "$DRIVES/drive1.img" "$1")
  copy="$WORK/$1.img"
  dd if="$DRIVES/drive1.img" of="$copy" bs=1M iflag=skip_bytes skip="$off" count=64 status=none
  truncate -s "$len" "$copy"
  printf '%s-- %s area: %s bytes at offset %s%s\n' "$bold" "$1" "$len" "$off" "$plain"
  fsck.fat -n "$copy" | grep -v "label in boot sector\|Auto-copying volume label" || true
  mdir -i "$DRIVES/drive1.img@@$off" ::
}
check_area protected
check_area free

label_of() { mdir -i "$DRIVES/drive1.img@@$1" :: | sed -n 's/^ Volume in drive : is \(.*[^ ]\) *$/\1/p'; }
read -r pOff _ < <("$EMU" area "$DRIVES/drive1.img" protected)
read -r fOff _ < <("$EMU" area "$DRIVES/drive1.img" free)
[ "$(label_of "$pOff")" = "Protected" ] || { echo "demo: the Protected Area has the wrong label" >&2; exit 1; }
[ "$(label_of "$fOff")" = "Free Area" ] || { echo "demo: the Free Area has the wrong label" >&2; exit 1; }
if mdir -i "$DRIVES/drive1.img@@$fOff" "::/Dravik Quenvault.exe" >/dev/null 2>&1; then
  echo "The Free Area carries the program file \"Dravik Quenvault.exe\"."
else
  echo "demo: no Windows desktop program is at hand (build/share/quenvault/), so the Free Area carries no program file" >&2
  [ -f "$BUILD/share/quenvault/Dravik Quenvault.exe" ] && exit 1
fi
step "Done"
