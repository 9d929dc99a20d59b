#!/usr/bin/env bash
# The Windows installer under wine: a silent install (/S) puts the program,
# its uninstaller, the Start-menu entry and the entry in the list of
# installed programs in place for all users; the silent uninstall removes
# every one of them and leaves the machine's folders as they were. The drive
# configuration lies beside the installed program, and the portable zip holds
# the program and that configuration, both byte for byte. A folder outside
# Program Files (which users could write to) is refused, and nothing is put
# there.
#   installer-test.sh WINE_RUN SETUP.exe ZIP PROGRAM.exe CONFIG   (WINEPREFIX names the prefix)
set -euo pipefail
wine_run=$1 setup=$2 zip=$3 program=$4 config=$5
: "${WINEPREFIX:?installer-test: WINEPREFIX must name the prefix}"
# No menu entries and icons of the build machine's own desktop for the
# Start-menu entry (wine's menu builder would write them into the home folder,
# and keep the installed program open while it reads its icon).
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="

drive_c="$WINEPREFIX/drive_c"
install_dir="$drive_c/Program Files/Dravik Quenvault"
menu_dir="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Dravik Quenvault"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\DravikQuenvault'

fail() { echo "installer-test: $*" >&2; exit 1; }
# The machine-wide folders an installer for all users writes to.
listing() { (cd "$drive_c" && find "Program Files" ProgramData users/Public 2>/dev/null | LC_ALL=C sort); }
registered() { "$wine_run" reg query "$key" /v DisplayVersion </dev/null 2>/dev/null | grep -q DisplayVersion; }

# The zip: exactly the program and its configuration, byte for byte.
names=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' '|')
[ "$names" = "Dravik Quenvault.exe|quenvault.conf|" ] || fail "the zip holds: $names"
unzip -p "$zip" "Dravik Quenvault.exe" | cmp -s - "$program" || fail "the zip's program differs from the built one"
unzip -p "$zip" "quenvault.conf" | cmp -s - "$config" || fail "the zip's configuration differs from the build's"

# An earlier run that was interrupted may have left an installation behind.
rm -rf "$install_dir" "$menu_dir"
"$wine_run" reg delete "$key" /f </dev/null >/dev/null 2>&1 || true
before=$(listing)

# A folder for /D= goes through cmd, which hands the installer its command
# line as written: /D= is read only unquoted, spaces and all.
setup_windows="Z:$(cd "$(dirname "$setup")" && pwd | tr / '\\')\\$(basename "$setup")"
install_into() { "$wine_run" cmd /c "$setup_windows /S /D=$1" </dev/null; }

# A folder under Program Files other than the default is taken.
elsewhere="$drive_c/Program Files/Quenvault Elsewhere"
install_into 'C:\Program Files\Quenvault Elsewhere' || fail "the install into another folder under Program Files failed"
[ -f "$elsewhere/Dravik Quenvault.exe" ] || fail "the install ignored the folder it was given"
"$wine_run" "C:\\Program Files\\Quenvault Elsewhere\\uninstall.exe" /S </dev/null || fail "its uninstall failed"
for _ in $(seq 1 60); do [ -e "$elsewhere" ] || break; sleep 1; done

# Refused folders: outside Program Files, Program Files itself, and ways out of it.
for refused in 'C:\Quenvault' 'C:\Program Files' 'C:\Program Files\..\Quenvault' 'C:\Program Files/../Quenvault'; do
  rm -rf "$drive_c/Quenvault"
  if install_into "$refused"; then fail "installed into $refused"; fi
  [ ! -e "$drive_c/Quenvault" ] || fail "the refused install into $refused left $drive_c/Quenvault"
  [ ! -e "$drive_c/Program Files/Dravik Quenvault.exe" ] || fail "the refused install put the program into Program Files itself"
  ! registered || fail "the refused install into $refused registered itself"
done

"$wine_run" "$setup" /S </dev/null || fail "the silent install failed"
cmp -s "$install_dir/Dravik Quenvault.exe" "$program" || fail "the installed program differs from the built one"
cmp -s "$install_dir/quenvault.conf" "$config" || fail "no configuration beside the installed program, or another one"
[ -f "$install_dir/uninstall.exe" ] || fail "no uninstaller in $install_dir"
[ -f "$menu_dir/Dravik Quenvault.lnk" ] || fail "no Start-menu entry for all users"
registered || fail "no entry in the list of installed programs"

# The uninstaller runs from a copy of itself and returns at once: wait for its work.
"$wine_run" "C:\\Program Files\\Dravik Quenvault\\uninstall.exe" /S </dev/null || fail "the silent uninstall failed"
for _ in $(seq 1 60); do
  [ -e "$install_dir" ] || [ -e "$menu_dir" ] || break
  sleep 1
done
after=$(listing)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  fail "the uninstaller left the machine's folders changed (above)"
fi
! registered || fail "the entry in the list of installed programs is still there"
echo "installer-test: installed and removed cleanly"
