# What the test machine's scenario is made of (sourced): reporting a step and
# its checks, running the installed programs as the test user, asking the host
# to plug or unplug the drive (/vmshare/request.N, answered in reply.N), and
# reading what udev and the kernel show of the drive's two units.
SHARE=/vmshare
# shellcheck source=/dev/null
. "$SHARE/vm.env"   # TEST_USER USB_VENDOR USB_PRODUCT USB_SERIAL SGIO_TESTS PROGRAM_FILE PROTECTED_SIZE VANISH_AT_WRITE
RESULTS=$SHARE/results
USER_HOME=/home/$TEST_USER
USER_UID=$(id -u "$TEST_USER")
PASSWORD_FILE=$USER_HOME/password.txt
NOTE="written inside the virtual machine"
export MTOOLS_SKIP_CHECK=1

(umask 077; printf 'Lantern-42\n' > "$PASSWORD_FILE")
chown "$TEST_USER:" "$PASSWORD_FILE"
mkdir -p /mnt/protected

# ---- reporting --------------------------------------------------------------
number=0
title=
problems=()
started=0
now() { cut -d' ' -f1 /proc/uptime; }
kernel_mark=0
kernel_errors_expected=no
step() {
  number=$((number + 1)); title=$1; problems=(); started=$(now); echo "== $number $title"
  kernel_mark=$(dmesg | wc -l); kernel_errors_expected=no
}
kernel_quiet() {  # no I/O error, target error or USB reset in the kernel log since the step began
  ! dmesg | tail -n +"$((kernel_mark + 1))" | grep -E "I/O error|critical target error|reset high-speed USB|Medium Error"
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "   ok: $what"; else echo "   FAILED: $what"; problems+=("$what"); fi
}
finish() {  # finish [SUMMARY]: reports the step; ends the scenario when it failed
  [ "$kernel_errors_expected" = yes ] || check "the kernel logged no I/O error" kernel_quiet
  local took; took=$(awk -v a="$started" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok $number $title (${took}s)${1:+: $1}" >> "$RESULTS"
  else
    local IFS=';'
    echo "FAIL $number $title (${took}s): ${problems[*]}" >> "$RESULTS"
    exit 1
  fi
}

# ---- the user's programs ----------------------------------------------------
as_user() {
  runuser -u "$TEST_USER" -- env -i HOME="$USER_HOME" USER="$TEST_USER" LOGNAME="$TEST_USER" \
    PATH=/usr/bin:/bin SHELL=/bin/bash LANG=C.UTF-8 XDG_RUNTIME_DIR="/run/user/$USER_UID" "$@"
}
OUT=
RC=0
cli() {  # cli ARGS...: runs quenvault-cli as the user; output in OUT, status in RC
  echo "   \$ quenvault-cli $*"
  local from; from=$(now)
  OUT=$(as_user quenvault-cli "$@" 2>&1)
  RC=$?
  printf '%s\n' "$OUT" | sed 's/^/     /'
  echo "     (exit $RC, $(awk -v a="$from" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }') s)"
}
exits() { [ "$RC" -eq "$1" ]; }
says() { printf '%s' "$OUT" | grep -q -- "$1"; }
json_field() {  # json_field NAME: the value of NAME in the JSON object in OUT
  printf '%s' "$OUT" | grep -o "\"$1\":[^,}]*" | head -1 | cut -d: -f2- | tr -d '"'
}

# ---- the host ----------------------------------------------------------------
requests=0
host() {  # host REQUEST...: asks the host to act on the drive and waits for its answer
  requests=$((requests + 1))
  echo "$*" > "$SHARE/request.$requests.new"
  mv "$SHARE/request.$requests.new" "$SHARE/request.$requests"
  local waited=0
  while [ ! -e "$SHARE/reply.$requests" ]; do
    sleep 0.2; waited=$((waited + 1))
    [ "$waited" -lt 600 ] || { echo "   no answer from the host to: $*"; return 1; }
  done
  echo "   host: $* -> $(cat "$SHARE/reply.$requests")"
}

# ---- what the system shows ----------------------------------------------------
FREE=
SECURED=
USB_DEVICE=
usb_parent() {  # the sysfs path of the USB device a disk hangs on
  local p; p=$(readlink -f "/sys/block/$1/device")
  while [ "$p" != / ] && [ ! -e "$p/idVendor" ]; do p=$(dirname "$p"); done
  [ "$p" != / ] && echo "$p"
}
find_units() {  # sets FREE and SECURED from the disks udev shows with the drive's IDs
  FREE=; SECURED=; USB_DEVICE=
  local d name lun
  for d in /sys/block/sd*; do
    [ -e "$d" ] || continue
    name=${d##*/}
    udevadm info -q property -n "/dev/$name" 2>/dev/null | grep -qx "ID_VENDOR_ID=$USB_VENDOR" || continue
    lun=$(readlink -f "$d/device"); lun=${lun##*:}
    if [ "$lun" = 0 ]; then FREE=$name; else SECURED=$name; fi
    USB_DEVICE=$(usb_parent "$name")
  done
  [ -n "$FREE" ] && [ -n "$SECURED" ]
}
drive_gone() { ! grep -qsx "$USB_VENDOR" /sys/bus/usb/devices/*/idVendor; }
replugged() {  # replugged DEVNUM: the drive is back with another USB device number
  find_units && [ "$(cat "$USB_DEVICE/devnum" 2>/dev/null)" != "$1" ] && udevadm settle --timeout=30
}
wait_until() {  # wait_until SECONDS COMMAND...
  local limit=$(( $1 * 5 )); shift
  local i=0
  until "$@"; do
    i=$((i + 1)); [ "$i" -lt "$limit" ] || return 1
    sleep 0.2
  done
}
plugged() { wait_until 60 find_units && udevadm settle --timeout=30; }
medium_bytes() { echo $(( $(cat "/sys/block/$1/size" 2>/dev/null || echo 0) * 512 )); }
has_medium() { [ "$(medium_bytes "$1")" -gt 0 ]; }
no_medium() { [ "$(medium_bytes "$1")" -eq 0 ] && ! blockdev --getsize64 "/dev/$1" >/dev/null 2>&1; }
udev_says() { udevadm info -q property -n "/dev/$1" | grep -qx "$2"; }
udev_value() { udevadm info -q property -n "/dev/$1" | sed -n "s/^$2=//p"; }
udev_changed() {  # udev_changed UNIT PROPERTY OLD: udev has a value, and another one
  local value; value=$(udev_value "$1" "$2")
  [ -n "$value" ] && [ "$value" != "$3" ]
}
not_mounted() { ! grep -q "^/dev/sd" /proc/mounts; }
no_helper_left() { ! pgrep -x quenvault-helpe >/dev/null; }
note_is_there() {
  mount -t vfat -o ro "/dev/$SECURED" /mnt/protected || return 1
  local got; got=$(cat /mnt/protected/NOTE.TXT 2>/dev/null)
  umount /mnt/protected
  [ "$got" = "$NOTE" ]
}
write_note() {
  mount -t vfat "/dev/$SECURED" /mnt/protected || return 1
  printf '%s' "$NOTE" > /mnt/protected/NOTE.TXT && sync
  umount /mnt/protected
}
# udisks2's view: udisksctl lists the drive, and the secured unit's mount point is the one given ("" for none).
udisks_lists_drive() { udisksctl status | grep -q -- "$SECURED"; }
udisks_mount_point_is() {
  local points; points=$(udisksctl info -b "/dev/$SECURED" | sed -n 's/^ *MountPoints: *//p')
  [ "$points" = "$1" ]
}
mounted_at() { [ "$(findmnt -n -o TARGET "/dev/$SECURED")" = "$1" ]; }
holder_started() { pgrep -u "$TEST_USER" -x bash >/dev/null; }
holder_gone() { ! pgrep -u "$TEST_USER" -x bash >/dev/null; }
sgio_tests() {  # the pass-through tests on the two units, as root
  QUENVAULT_CONFIG=/etc/quenvault/quenvault.conf QV_SGIO_FREE_UNIT=$FREE QV_SGIO_SECURED_UNIT=$SECURED \
    "$SGIO_TESTS" > /tmp/sgio.log 2>&1
  local status=$?
  grep -E "^\[ +(OK|FAILED|SKIPPED) +\]|Failure|Expected|Which is|actual" /tmp/sgio.log | sed 's/^/     /'
  return $status
}
program_file_as_packaged() {  # program_file_as_packaged OUTPUT: the Free Area holds the Windows
  # program exactly when the package has one; without, the command's OUTPUT says so
  local placed=no
  mdir -b -i "/dev/$FREE" :: 2>/dev/null | grep -q 'Dravik Quenvault.exe' && placed=yes
  [ "$placed" = "$PROGRAM_FILE" ] || return 1
  [ "$PROGRAM_FILE" = yes ] || printf '%s' "$1" | grep -q "was not placed on the Free Area"
}
shows() { [ "$(json_field "$1")" = "$2" ]; }  # shows FIELD VALUE: in the JSON the last command printed
status_is() {  # status_is FIELD VALUE: asks for the status first
  cli --json status
  exits 0 && shows "$1" "$2"
}

