#!/usr/bin/env bash
# The whole life of an emulated drive under wine: quenvault-cli.exe lists it,
# sets it up, sets a password, locks, unlocks and formats it. The Linux
# build then reads the same drive back, and fsck.fat and mtools check both
# file systems the Windows build wrote; the Free Area holds the desktop
# program the cross build made (found beside the command line's folder, in
# share/quenvault), byte for byte, as "Dravik Quenvault.exe", with the drive
# configuration the run used beside it as quenvault.conf; that copy starts
# under wine without QUENVAULT_CONFIG, reading the configuration beside it,
# shows its window and ends when the window is closed.
#   cli-end-to-end.sh WINE_RUN CLI.exe EMU.exe LINUX_BUILD_DIR CONFIG WORK_DIR DESKTOP.exe
# A missing tool or Linux build fails the test; it is never skipped.
set -euo pipefail
WINE_RUN=$1 CLI=$2 EMU=$3 LINUX_BUILD=$4 CONFIG=$5 WORK=$6 PROGRAM=$7
export PATH="$PATH:/usr/sbin:/sbin"

fail() { echo "cli-end-to-end: $*" >&2; exit 1; }
for tool in fsck.fat mdir mcopy; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (dosfstools, mtools)"
done
LINUX_CLI=$LINUX_BUILD/cli/quenvault-cli
LINUX_EMU=$LINUX_BUILD/emulator/quenvault-emu
[ -x "$LINUX_CLI" ] && [ -x "$LINUX_EMU" ] || fail "no Linux build in $LINUX_BUILD (./run build makes it)"

rm -rf "$WORK"
mkdir -p "$WORK/drives"
win() { printf 'Z:%s' "${1//\//\\}"; }  # the path as the Windows programs see it
wcli() {
  QUENVAULT_CONFIG=$(win "$CONFIG") "$WINE_RUN" "$CLI" --emulator "$(win "$WORK/drives")" "$@" </dev/null
}
step() { echo "== $* ($SECONDS s)"; }
expect() {  # expect TEXT OUTPUT
  grep -qF -- "$1" <<<"$2" || fail "expected \"$1\" in:
$2"
}

step "create the drive with quenvault-emu.exe"
"$WINE_RUN" "$EMU" create "$(win "$WORK/drives/stick.img")" --size 1G </dev/null

step "list"
out=$(wcli list)
expect "Disk (stick)" "$out"

step "setup"
out=$(wcli setup --protected 256M --yes)
expect "Setup complete" "$out"

step "set a password"
printf 'Lamp4Door\n' >"$WORK/new.txt"
out=$(wcli --json passwd --new-password-file "$(win "$WORK/new.txt")" --hint "by the door")
expect '"password":"set"' "$out"

step "lock"
out=$(wcli --json lock --yes)
expect '"protected_area":"locked"' "$out"

step "unlock"
printf 'Lamp4Door\n' >"$WORK/pw.txt"
out=$(wcli --json unlock --password-file "$(win "$WORK/pw.txt")")
expect '"protected_area":"unlocked"' "$out"

step "format"
out=$(wcli format --yes)
expect "Format complete: the Protected Area and the Free Area were formatted." "$out"
if grep -qF "was not placed" <<<"$out"; then fail "the program file was not placed:
$out"; fi

step "the Linux build reads the drive back"
out=$(QUENVAULT_CONFIG=$CONFIG "$LINUX_CLI" --emulator "$WORK/drives" --json status)
expect '"password":"set"' "$out"
expect '"protected_area":"unlocked"' "$out"
expect '"protected_mb":256' "$out"

step "fsck.fat and mtools on both areas"
image=$WORK/drives/stick.img
for area in free protected; do
  read -r offset length < <(QUENVAULT_CONFIG=$CONFIG "$LINUX_EMU" area "$image" "$area")
  dd if="$image" of="$WORK/$area.img" bs=512 skip=$((offset / 512)) count=$((length / 512)) status=none
  fsck.fat -n "$WORK/$area.img" >"$WORK/$area.fsck" 2>&1 || [ $? -eq 1 ] || fail "fsck.fat: $(cat "$WORK/$area.fsck")"
  if grep -v -e '^fsck.fat ' -e 'volume label' -e 'Auto-copying' -e 'Leaving filesystem unchanged' \
       -e "$WORK/$area.img:" -e '^$' "$WORK/$area.fsck"; then
    fail "fsck.fat found faults in the $area area"
  fi
done
export MTOOLS_SKIP_CHECK=1
expect "Free Area" "$(mdir -i "$WORK/free.img" ::)"
expect "Protected" "$(mdir -i "$WORK/protected.img" ::)"
mkdir -p "$WORK/placed"
placed="$WORK/placed/Dravik Quenvault.exe"
mcopy -n -i "$WORK/free.img" "::/Dravik Quenvault.exe" "$placed"
cmp "$placed" "$PROGRAM" || fail "the placed program differs from the build's file"
mcopy -n -i "$WORK/free.img" "::/quenvault.conf" "$WORK/placed/quenvault.conf" ||
  fail "no quenvault.conf beside the placed program"
cmp "$WORK/placed/quenvault.conf" "$CONFIG" || fail "the placed configuration differs from the one the run used"

step "start the placed program and close its window"
# The placed program reads the drive configuration beside it, as on a user's
# computer: nothing names it in the environment. Wine shows this folder as a
# fixed disk, and a program on a fixed disk runs in place: it makes no copy of
# itself in the user's work folder (only a program on a removable drive
# does, which the platform tests cover).
: "${WINEPREFIX:?cli-end-to-end: WINEPREFIX must name the prefix}"
# The user's Templates folder (wine may link it to the home folder).
copy_folders() {
  local folder
  for folder in "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Templates/KLVHollowmarkTmp; do
    [ -d "$folder" ] && echo "$folder"
  done
  return 0
}
while read -r folder; do rm -f "$folder/quenvault.conf"; done < <(copy_folders)
env -u QUENVAULT_CONFIG "$WINE_RUN" "$(win "$placed")" </dev/null >/dev/null 2>&1 &
started=$!
# taskkill without /F asks the top-level windows of every program of that
# name to close, as a user would; it is asked again until none is left, since
# a request may come before a window exists.
asked=""
left=yes
for _ in $(seq 1 60); do
  if "$WINE_RUN" taskkill /IM "Dravik Quenvault.exe" </dev/null >/dev/null 2>&1; then
    asked=yes
  elif [ -n "$asked" ] && ! kill -0 "$started" 2>/dev/null; then
    left=""
    break
  fi
  sleep 1
done
if [ -n "$left" ]; then
  kill "$started" 2>/dev/null || true
  "$WINE_RUN" taskkill /F /IM "Dravik Quenvault.exe" </dev/null >/dev/null 2>&1 || true
  fail "the placed program did not end when asked to close its window"
fi
status=0
wait "$started" || status=$?
[ "$status" -eq 0 ] || fail "the placed program ended with $status"
copy_folder=$(copy_folders | head -n 1)
if [ -n "$copy_folder" ] && [ -e "$copy_folder/quenvault.conf" ]; then
  fail "the program on a fixed disk made a copy of itself in the user's work folder"
fi
echo "cli-end-to-end: all steps passed"
