#!/usr/bin/env bash
# The program on a real kernel: an emulated drive, served as a USB device over
# usbredir (quenvault-emu serve-usb), plugged into a QEMU virtual machine that
# runs Debian's kernel (unpacked here, never installed) on this machine's own
# root file system (read-only over 9p, under a writable overlay). Inside, udev,
# the system bus and polkit run, the Debian package is installed, and an
# unprivileged user goes through the drive's life with the installed programs
# (scripts/vm/scenario.sh). Each step's result is printed as it comes; the
# image is checked afterwards with fsck.fat and mtools.
#
# Needs: qemu-system-x86 busybox-static cpio kmod udev dbus polkitd pkexec
# dosfstools mtools libusbredirparser-dev go-md2man (./run vmtest installs them).
# With --shell the machine gives a root shell on this terminal instead, the
# drive plugged and the package installed, to try the programs by hand (as
# the test user: runuser -u quenvault-user -- quenvault-cli list); the drive
# image is kept.
#
# Software emulation only: no KVM is needed. QV_VM_KEEP=1 keeps the work folder
# (image, logs, console); QV_VM_SCENARIO=FILE runs another guest script and
# QV_VM_IMAGE=IMAGE starts from a copy of that drive (both for debugging).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QV_VM_BUILD_DIR:-$ROOT/build-vm}
JOBS=${JOBS:-$(nproc)}
TIMEOUT=${QV_VM_TIMEOUT:-900}
export QUENVAULT_CONFIG=${QUENVAULT_CONFIG:-$ROOT/config/quenvault.conf}
export MTOOLS_SKIP_CHECK=1
SHELL_MODE=0
[ "${1:-}" = --shell ] && SHELL_MODE=1
[ "$SHELL_MODE" = 1 ] && QV_VM_KEEP=1
started=$(date +%s)
say() { printf 'vmtest: %s\n' "$*"; }
elapsed() { echo $(( $(date +%s) - started ))s; }

# ---- the programs, as the Debian package installs them -----------------------------
say "building the programs and the Debian package ($BUILD)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DQV_BUILD_TESTS=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target quenvault quenvault-cli quenvault-helper quenvault-emu \
      linux_sgio_device_tests windows_program qv_package_docs
rm -f "$BUILD"/*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
PACKAGE=$(ls "$BUILD"/quenvault_*.deb)  # the programs and the helper; the emulator's package stays here
EMU=$BUILD/emulator/quenvault-emu
# The Free Areas receive the Windows desktop program when the package carries
# one (a Windows build was at hand: ./run windows); else setup and format say so.
PROGRAM_FILE=no
# The listing is read whole: grep -q would close the pipe early, and with
# pipefail dpkg-deb's broken pipe would count as "no program".
contents=$(dpkg-deb -c "$PACKAGE")
grep -q "share/quenvault/Dravik Quenvault.exe" <<<"$contents" && PROGRAM_FILE=yes
say "package $(basename "$PACKAGE"), with the Windows program: $PROGRAM_FILE ($(elapsed))"

# ---- the kernel: Debian's, unpacked -------------------------------------------------
KERNEL_DIR=$BUILD/vm/kernel
release=$(apt-cache depends linux-image-amd64 | sed -n 's/.*Depends: linux-image-\(.*\)/\1/p' | head -1)
[ -n "$release" ] || { say "cannot tell the current Debian kernel (apt-cache depends linux-image-amd64)"; exit 1; }
if [ ! -f "$KERNEL_DIR/boot/vmlinuz-$release" ]; then
  say "unpacking linux-image-$release"
  rm -rf "$KERNEL_DIR" && mkdir -p "$KERNEL_DIR"
  (cd "$BUILD/vm" && rm -f linux-image-*.deb && apt-get download "linux-image-$release" >/dev/null 2>&1 &&
   dpkg -x linux-image-"$release"_*.deb "$KERNEL_DIR" && rm -f linux-image-*.deb) ||
    { say "could not fetch and unpack linux-image-$release (apt-get download, dpkg -x)"; rm -rf "$KERNEL_DIR"; exit 1; }
  /sbin/depmod -b "$KERNEL_DIR" "$release"
fi
MODULES=$KERNEL_DIR/lib/modules/$release

# ---- the initramfs: busybox and the modules that reach the root over 9p -------------------
INITRD=$BUILD/vm/initrd.gz
if [ ! -f "$INITRD" ] || [ "$ROOT/scripts/vm/initramfs-init" -nt "$INITRD" ] || [ "$MODULES/modules.dep" -nt "$INITRD" ]; then
  staging=$(mktemp -d)
  mkdir -p "$staging"/{bin,dev,proc,sys,lib/modules/"$release"}
  cp /bin/busybox "$staging/bin/busybox"
  cp "$ROOT/scripts/vm/initramfs-init" "$staging/init"
  wanted=(virtio_pci 9pnet_virtio 9p overlay)
  printf '%s\n' "${wanted[@]}" > "$staging/modules.list"
  cp "$MODULES/modules.dep" "$staging/lib/modules/$release/"
  for m in "${wanted[@]}"; do
    line=$(grep -E "/$m\.ko(\.[a-z]+)?:" "$MODULES/modules.dep")
    for f in ${line/:/ }; do
      mkdir -p "$staging/lib/modules/$release/$(dirname "$f")"
      cp "$MODULES/$f" "$staging/lib/modules/$release/$f"
    done
  done
  (cd "$staging" && find . | cpio -o -H newc 2>/dev/null | gzip -1) > "$INITRD"
  rm -rf "$staging"
fi

# ---- the drive, the share and the USB server ---------------------------------------
WORK=$(mktemp -d /tmp/qv-vmtest.XXXXXX)
SHARE=$WORK/share
mkdir -p "$SHARE"
# The guest reaches the host's files through its root, but puts file systems
# of its own over some of its folders (/tmp, /run): a checkout or build tree
# there is hidden from it. So everything the guest needs from this checkout
# goes into the share, whatever the checkout's path: the package, the guest's
# scripts and the pass-through tests. The kernel's modules come through a
# read-only share of their own. Only the first script (qv.init) is taken from
# the checkout, before the guest covers any folder.
mkdir -p "$SHARE/vm"
cp "$ROOT"/scripts/vm/*.sh "$SHARE/vm/"
scenario=${QV_VM_SCENARIO:-$ROOT/scripts/vm/scenario.sh}
[ "$scenario" -ef "$SHARE/vm/$(basename "$scenario")" ] || cp "$scenario" "$SHARE/vm/$(basename "$scenario")"
cp "$PACKAGE" "$SHARE/"
cp "$BUILD/tests/linux/linux_sgio_device_tests" "$SHARE/"
IMAGE=$WORK/drive.img
SOCKET=$WORK/usb.sock
SERVER=
QEMU=
cleanup() {
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
  [ -n "$QEMU" ] && kill "$QEMU" 2>/dev/null && wait "$QEMU" 2>/dev/null
  if [ "${QV_VM_KEEP:-0}" = 1 ]; then say "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

if [ -n "${QV_VM_IMAGE:-}" ]; then
  cp --sparse=always "$QV_VM_IMAGE" "$IMAGE" && cp "$QV_VM_IMAGE.state" "$IMAGE.state"
else
  "$EMU" create "$IMAGE" --size 256M --log --serial QV17VMTEST
fi
read -r vendor product serial < <("$EMU" inspect "$IMAGE" --json |
  sed -n 's/.*"usbVendorId": "\([^"]*\)".*/\1/p;s/.*"usbProductId": "\([^"]*\)".*/\1/p;s/.*"serial": "\([^"]*\)".*/\1/p' | tr '\n' ' '; echo)
cat > "$SHARE/vm.env" <<EOF
PACKAGE=/vmshare/$(basename "$PACKAGE")
TEST_USER=quenvault-user
USB_VENDOR=${vendor,,}
USB_PRODUCT=${product,,}
USB_SERIAL=$serial
SGIO_TESTS=/vmshare/linux_sgio_device_tests
PROGRAM_FILE=$PROGRAM_FILE
PROTECTED_SIZE=96M
VANISH_AT_WRITE=6
SCENARIO=/vmshare/vm/$(basename "$scenario")
SHELL_MODE=$SHELL_MODE
EOF
: > "$SHARE/results"

start_server() {
  "$EMU" serve-usb "$IMAGE" --listen "unix:$SOCKET" >> "$WORK/serve-usb.log" 2>&1 &
  SERVER=$!
  local i
  for i in $(seq 50); do [ -S "$SOCKET" ] && return 0; sleep 0.1; done
  say "serve-usb did not start"; cat "$WORK/serve-usb.log"; return 1
}
stop_server() {
  [ -n "$SERVER" ] || return 0
  kill "$SERVER" 2>/dev/null || true
  wait "$SERVER" 2>/dev/null || true
  SERVER=
}
start_server

# ---- the virtual machine -----------------------------------------------------------
machine=(-no-reboot -nic none -kernel "$KERNEL_DIR/boot/vmlinuz-$release" -initrd "$INITRD"
  -append "console=ttyS0 panic=-1 quiet qv.init=$ROOT/scripts/vm/guest-boot.sh"
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap
  -virtfs "local,path=$SHARE,mount_tag=vmshare,security_model=none,multidevs=remap"
  -virtfs "local,path=$MODULES,mount_tag=vmmodules,security_model=none,readonly=on,multidevs=remap"
  -device qemu-xhci -chardev "socket,id=drive,path=$SOCKET,reconnect=1" -device usb-redir,chardev=drive)
if [ "$SHELL_MODE" = 1 ]; then
  say "the drive image: $IMAGE (serve-usb log: $WORK/serve-usb.log)"
  say "a root shell comes on this terminal; 'exit' powers the machine off"
  qemu-system-x86_64 -nodefaults -m 1024 -smp 2 -display none -monitor none -serial stdio "${machine[@]}"
  exit 0
fi
qemu-system-x86_64 -nodefaults -m 1024 -smp 2 -display none -monitor none -serial "file:$WORK/console.log" \
  "${machine[@]}" > "$WORK/qemu.log" 2>&1 &
QEMU=$!
say "virtual machine started ($(elapsed))"

# Answers the guest's requests and prints its results until it powers off.
answer() {  # answer N REQUEST...
  local n=$1; shift
  case "$1" in
    replug) stop_server; start_server ;;
    unplug) stop_server ;;
    plug) start_server ;;
    vanish-at) "$EMU" fault "$IMAGE" --vanish-at-op "$2" "$3" ;;
    *) echo "unknown request" > "$SHARE/reply.$n"; return ;;
  esac
  echo done > "$SHARE/reply.$n"
}
shown=0
handled=0
deadline=$(( $(date +%s) + TIMEOUT ))
while kill -0 "$QEMU" 2>/dev/null; do
  next=$((handled + 1))
  if [ -e "$SHARE/request.$next" ]; then
    # shellcheck disable=SC2046
    answer "$next" $(cat "$SHARE/request.$next")
    handled=$next
  fi
  lines=$(wc -l < "$SHARE/results")
  if [ "$lines" -gt "$shown" ]; then
    sed -n "$((shown + 1)),${lines}p" "$SHARE/results" | sed 's/^/vmtest: step /'
    shown=$lines
  fi
  if [ "$(date +%s)" -gt "$deadline" ]; then say "timed out after ${TIMEOUT}s"; kill "$QEMU"; break; fi
  sleep 0.2
done
wait "$QEMU" 2>/dev/null || true
QEMU=
stop_server
sed -n "$((shown + 1)),\$p" "$SHARE/results" | sed 's/^/vmtest: step /'
say "virtual machine ended ($(elapsed))"

failed=0
if ! grep -qx done "$SHARE/results" || grep -q '^FAIL' "$SHARE/results"; then
  failed=1
  say "the scenario did not pass; its log:"
  sed 's/^/  | /' "$SHARE/scenario.log" 2>/dev/null | tail -80
  say "console:"; tail -40 "$WORK/console.log" | sed 's/^/  | /'
fi

# ---- the image, checked on the host ------------------------------------------------
AREA_OFFSET=
check_area() {  # check_area free|protected: fsck.fat on a copy of the area
  local len copy
  read -r AREA_OFFSET len < <("$EMU" area "$IMAGE" "$1")
  copy=$WORK/$1.img
  dd if="$IMAGE" of="$copy" bs=1M iflag=skip_bytes,count_bytes skip="$AREA_OFFSET" count="$len" conv=sparse status=none
  # The program writes the label into the root folder only; fsck.fat points
  # that out (exit 1). Any other remark is a fault.
  local status=0
  fsck.fat -n "$copy" > "$WORK/fsck-$1.log" 2>&1 || status=$?
  local remarks
  remarks=$(grep -vE "^fsck\.fat |^There is no label in boot sector, but there is volume label '.*' stored in root directory\$|^ *Auto-copying volume label from root directory to boot sector\.\$|^Leaving filesystem unchanged\.\$|^$copy: [0-9]+ files, [0-9]+/[0-9]+ clusters\$|^\$" "$WORK/fsck-$1.log" || true)
  if [ "$status" -le 1 ] && [ -z "$remarks" ]; then
    say "host: fsck.fat -n on the $1 area: clean ($(tail -1 "$WORK/fsck-$1.log" | sed 's/.*: //'))"
  else
    say "host: fsck.fat -n on the $1 area FAILED (exit $status)"; sed 's/^/  | /' "$WORK/fsck-$1.log"; failed=1
  fi
}
if [ "$failed" = 0 ]; then
  check_area protected
  note=$(mtype -i "$IMAGE@@$AREA_OFFSET" ::NOTE.TXT 2>/dev/null || true)
  if [ "$note" = "written inside the virtual machine" ]; then say "host: mtools reads NOTE.TXT on the Protected Area"
  else say "host: NOTE.TXT missing or changed on the Protected Area"; failed=1; fi
  check_area free
  placed=no
  mdir -b -i "$IMAGE@@$AREA_OFFSET" :: | grep -q "Dravik Quenvault.exe" && placed=yes
  if [ "$placed" = "$PROGRAM_FILE" ]; then
    say "host: mtools finds the program file on the Free Area: $placed, as the package has it"
  else say "host: the program file on the Free Area: $placed, but in the package: $PROGRAM_FILE"; failed=1; fi
  if grep -q "op=write10 unit=free.*refused (drive vanished)" "$IMAGE.log"; then
    say "host: the command log shows the drive vanishing at a write to the Free Area"
  else say "host: the command log shows no vanishing write"; failed=1; fi
fi

if [ "$failed" = 0 ]; then say "all steps passed ($(elapsed))"; else say "FAILED ($(elapsed))"; exit 1; fi
