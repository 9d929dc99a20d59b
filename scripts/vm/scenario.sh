#!/bin/bash
# The life of a drive on the test machine, as its user goes through it: the
# installed programs run as an unprivileged user, and the command line starts
# the helper through pkexec. Each step is checked where the user or the system
# would see it (the command's exit code and output, udev, the kernel's view of
# the two units, mounting) and reported as one line in /vmshare/results.
set -u
# shellcheck source=scripts/vm/scenario-lib.sh
. "$(dirname "$0")/scenario-lib.sh"

echo "block layer media polling: $(cat /sys/module/block/parameters/events_dfl_poll_msecs) ms"

# ---- the scenario ---------------------------------------------------------------
step "the drive is listed"
check "two disks with the drive's USB IDs appear" plugged
check "the Free Area unit is LUN 0, the secured unit LUN 1, both on one USB device" \
  test -n "$USB_DEVICE" -a "$(usb_parent "$FREE")" = "$(usb_parent "$SECURED")"
for unit in "$FREE" "$SECURED"; do
  for property in ID_BUS=usb "ID_MODEL_ID=$USB_PRODUCT" "ID_SERIAL_SHORT=$USB_SERIAL" DEVTYPE=disk; do
    check "udev: $unit $property" udev_says "$unit" "$property"
  done
  check "the kernel calls $unit removable" test "$(cat "/sys/block/$unit/removable")" = 1
done
check "the secured unit has no medium" no_medium "$SECURED"
cli list
check "quenvault-cli list names both units" says "($FREE) ($SECURED)"
# Root opens the drive itself: the helper starts without pkexec, so a system
# bus that cannot be reached (where pkexec would fail) changes nothing.
root_list() {
  local out
  out=$(env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent quenvault-cli list 2>&1)
  printf '%s\n' "$out" | sed 's/^/     root: /'
  printf '%s' "$out" | grep -q -- "($FREE) ($SECURED)"
}
check "root lists both units without pkexec and without the system bus" root_list
finish "$FREE and $SECURED on $(basename "$USB_DEVICE")"

step "SG_IO through the kernel's USB storage stack"
kernel_errors_expected=yes  # the phase error makes the USB driver reset the device
check "direction, length, sense and a phase error as the program reads them" sgio_tests
check "the drive is still there" find_units
finish

step "setup divides the drive and ejects it"
cli setup --protected "$PROTECTED_SIZE" --yes
check "setup succeeds" exits 0
check "the drive leaves the machine" wait_until 30 drive_gone
check "no unit stays mounted" not_mounted
finish

step "plugged again, the drive has a Protected Area and no password"
host replug
check "the drive comes back" plugged
check "no password" status_is password "not set"
check "the Protected Area is locked" test "$(json_field protected_area)" = locked
PROTECTED_MB=$(json_field protected_mb)
FREE_MB=$(json_field free_mb)
check "a Protected Area of about $PROTECTED_SIZE" test "${PROTECTED_MB:-0}" -gt 0
finish "Protected Area ${PROTECTED_MB} MiB, Free Area ${FREE_MB} MiB"

step "set the password"
cli --json passwd --new-password-file "$PASSWORD_FILE" --hint "the lamp by the door"
check "passwd succeeds" exits 0
check "the password is set" shows password set
check "saving opened the Protected Area" shows protected_area unlocked
check "the kernel sees the secured unit's medium" wait_until 15 has_medium "$SECURED"
finish

step "lock"
cli --json lock --yes
check "lock succeeds" exits 0
check "the status says locked" shows protected_area locked
check "the secured unit reports no medium" wait_until 15 no_medium "$SECURED"
finish

step "unlock, mount the Protected Area, write a file, unmount"
cli unlock --password-file "$PASSWORD_FILE"
check "unlock succeeds" exits 0
check "the kernel sees the medium" wait_until 15 has_medium "$SECURED"
check "udev knows the file system" wait_until 15 udev_says "$SECURED" ID_FS_TYPE=vfat
check "mount, write, unmount" write_note
check "nothing stays mounted" not_mounted
finish "$(medium_bytes "$SECURED") bytes"

step "lock and unlock again: the file is still there"
cli lock --yes
check "lock succeeds" exits 0
check "the medium goes" wait_until 15 no_medium "$SECURED"
cli unlock --password-file "$PASSWORD_FILE"
check "unlock succeeds" exits 0
check "the medium comes back" wait_until 15 has_medium "$SECURED"
check "the file reads back" note_is_there
finish

step "unlock --mount through udisks2, a shell in the mount folder keeps lock off, lock unmounts"
cli lock --yes
check "lock succeeds" exits 0
check "the medium goes" wait_until 15 no_medium "$SECURED"
cli -v --json unlock --mount --password-file "$PASSWORD_FILE"
check "unlock --mount succeeds" exits 0
check "-v says the mount went through udisks2" says "mounts: udisks2"
MOUNT_POINT=$(json_field mount_point)
check "a mount point in the user's media folder ($MOUNT_POINT)" \
  test "${MOUNT_POINT#/media/$TEST_USER/}" != "$MOUNT_POINT" -a "$MOUNT_POINT" != null
check "the kernel mounted the secured unit there" mounted_at "$MOUNT_POINT"
check "udisksctl status lists the drive" udisks_lists_drive
check "udisksctl info agrees" udisks_mount_point_is "$MOUNT_POINT"
check "a file written by the user through the mount point" \
  as_user sh -c "printf '%s' 'through udisks2' > '$MOUNT_POINT/UDISKS.TXT' && sync"
cli --json status
check "status shows the mount point" test "$(json_field protected_mount_point)" = "$MOUNT_POINT" -a "$MOUNT_POINT" != null
rm -f /tmp/holder && mkfifo -m 666 /tmp/holder
as_user bash -c "cd '$MOUNT_POINT' && read -r _ < /tmp/holder" &
check "a shell sits in the mount folder" wait_until 10 holder_started
holder=$(pgrep -u "$TEST_USER" -x bash | head -1)
cli --json lock --yes
check "lock is refused while the shell is there (exit 6)" exits 6
check "the refusal names the shell and its pid" says "bash (pid $holder)"
check "the JSON names it" says "{\"name\":\"bash\",\"pid\":$holder}"
check "the area stays mounted" mounted_at "$MOUNT_POINT"
check "and open" status_is protected_area unlocked
# The shell reads a line from the FIFO and ends (a writer would wait for ever for a reader that is gone).
timeout 5 sh -c 'echo > /tmp/holder' || pkill -u "$TEST_USER" -x bash
check "the shell leaves" wait_until 10 holder_gone
cli lock --yes
check "lock succeeds" exits 0
check "and says it unmounted the area first" says "Unmounted the Protected Area from $MOUNT_POINT"
check "nothing stays mounted" not_mounted
check "udisksctl info shows no mount point" udisks_mount_point_is ""
check "the medium goes" wait_until 15 no_medium "$SECURED"
cli unlock --password-file "$PASSWORD_FILE"
check "unlock succeeds" exits 0
check "the medium comes back" wait_until 15 has_medium "$SECURED"
check "the file written through udisks2's mount reads back" \
  sh -c "[ \"\$(mtype -i /dev/$SECURED ::UDISKS.TXT)\" = 'through udisks2' ]"
finish "mounted at $MOUNT_POINT"

step "format keeps the split and the password"
free_before=$(udev_value "$FREE" ID_FS_UUID)
secured_before=$(udev_value "$SECURED" ID_FS_UUID)
cli format --yes
check "format succeeds" exits 0
format_output=$OUT
check "udev reads the new file system of the Free Area" wait_until 15 udev_changed "$FREE" ID_FS_UUID "$free_before"
check "udev reads the new file system of the Protected Area" \
  wait_until 15 udev_changed "$SECURED" ID_FS_UUID "$secured_before"
check "the password stays" status_is password set
check "the Protected Area keeps its size" test "$(json_field protected_mb)" = "$PROTECTED_MB"
check "the Free Area keeps its size" test "$(json_field free_mb)" = "$FREE_MB"
check "the Free Area holds the Windows program when the package has one ($PROGRAM_FILE)" program_file_as_packaged "$format_output"
check "the Protected Area was emptied" sh -c "! mdir -b -i /dev/$SECURED :: 2>/dev/null | grep -q NOTE.TXT"
check "nothing stays mounted" not_mounted
finish

step "unplugged in the middle of a format"
kernel_errors_expected=yes  # the write the drive vanished at fails in the kernel too
check "a file on the Protected Area" write_note
cli lock --yes
check "lock succeeds" exits 0
before=$(cat "$USB_DEVICE/devnum")
host vanish-at write10 "$VANISH_AT_WRITE"
cli format --yes
check "format reports that the drive went away (exit 3)" exits 3
check "and says so" says "the drive went away"
check "the drive comes back as a new USB device" wait_until 60 replugged "$before"
check "it comes up locked" no_medium "$SECURED"
cli --json unlock --password-file "$PASSWORD_FILE"
check "unlock succeeds" exits 0
check "the password stays" shows password set
check "the split stays" test "$(json_field protected_mb)/$(json_field free_mb)" = "$PROTECTED_MB/$FREE_MB"
check "the medium comes" wait_until 15 has_medium "$SECURED"
check "the Protected Area's file is intact" note_is_there
cli lock --yes
check "lock succeeds" exits 0
cli format --yes
check "a new format of the Free Area succeeds" exits 0
check "nothing stays mounted" not_mounted
finish "format stopped at the drive's write $VANISH_AT_WRITE"

step "the desktop program sees a drive plugged after it started and locks it at SIGTERM"
host unplug
check "the drive leaves the machine" wait_until 30 drive_gone
as_user env QT_QPA_PLATFORM=offscreen quenvault > /tmp/desktop.log 2>&1 &
desktop_pid() { pgrep -u "$TEST_USER" -x quenvault | head -1; }
check "the desktop program runs" wait_until 60 sh -c "pgrep -u $TEST_USER -x quenvault >/dev/null"
check "an installed program runs in place, never from a copy" sh -c "! pgrep -u $TEST_USER -f RUNASTMP >/dev/null"
sleep 5
host plug
check "the drive comes back" plugged
cli unlock --password-file "$PASSWORD_FILE"
check "unlock succeeds" exits 0
check "the medium comes" wait_until 15 has_medium "$SECURED"
sleep 3  # the program takes the arrival of the opened unit
pid=$(desktop_pid)
check "SIGTERM reaches the program" kill -TERM "${pid:-0}"
check "the program ends" wait_until 60 sh -c "! kill -0 ${pid:-0} 2>/dev/null"
check "it locked the drive" status_is protected_area locked
check "the secured unit has no medium" wait_until 15 no_medium "$SECURED"
sed 's/^/   desktop: /' /tmp/desktop.log
finish

step "nothing left behind"
check "no unit mounted" not_mounted
check "no helper running" wait_until 15 no_helper_left
finish

echo "done" >> "$RESULTS"
