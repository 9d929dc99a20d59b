#!/bin/bash
# The test machine's first process, started by the initramfs on the host's
# root file system (read-only, under a writable overlay). Brings up what a
# desktop machine has for USB drives (udev, the system bus, polkit), installs
# the Debian package as an administrator would, adds the test user and the
# polkit rule that lets that user start the helper without a password, runs
# the scenario and powers the machine off.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export LANG=C.UTF-8

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p /dev/pts /dev/shm /run/lock /vmshare
mount -t devpts -o gid=5,mode=620 devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 vmshare /vmshare

mark() { echo "vmtest-guest: $(cut -d' ' -f1 /proc/uptime)s $*" | tee -a /vmshare/boot.log; }

poweroff_now() {
  sync
  echo o > /proc/sysrq-trigger
  # Wait with the shell's own means: the root file system goes away now.
  while :; do read -r -t 1 _ < /dev/console || :; done
}
trap poweroff_now EXIT

# shellcheck source=/dev/null
. /vmshare/vm.env   # PACKAGE, TEST_USER, SCENARIO (paths in /vmshare)

mark "root file system ready"
# The kernel's modules, from the unpacked package on the host (a share of their own).
release=$(uname -r)
mkdir -p "/lib/modules/$release"
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000 vmmodules "/lib/modules/$release"

# udev, with the rules of this system. Of the devices already there only the
# kernel modules are announced (a rule of 60-block.rules switches on the block
# layer's polling for media changes of removable disks); the USB controller
# and the drive come after, announced as they appear.
/usr/lib/systemd/systemd-udevd --daemon
udevadm trigger --type=subsystems --action=add
udevadm trigger --type=devices --action=add --subsystem-match=module
for m in xhci_pci usb_storage sd_mod sg vfat nls_cp437 nls_ascii; do modprobe "$m"; done
udevadm settle --timeout=60

mark "udev settled"
# The system bus; polkit starts on demand through it.
mkdir -p /run/dbus
dbus-daemon --system --fork
# udisks2, which the desktop and udisksctl mount removable media through
# (started here: without systemd the bus cannot activate it).
mkdir -p /run/udisks2
/usr/libexec/udisks2/udisksd --no-debug > /vmshare/udisksd.log 2>&1 &

# The program's files, put in place from its Debian package as dpkg puts
# them (dpkg -i itself spends most of a minute reading its database over 9p).
dpkg-deb -x "$PACKAGE" / > /vmshare/dpkg.log 2>&1 || { echo "vmtest-guest: dpkg-deb -x failed" >> /vmshare/results; exit 1; }

mark "package installed"
useradd --create-home --shell /bin/bash "$TEST_USER"
mkdir -p "/run/user/$(id -u "$TEST_USER")"
chown "$TEST_USER:" "/run/user/$(id -u "$TEST_USER")"
chmod 700 "/run/user/$(id -u "$TEST_USER")"
cat > /etc/polkit-1/rules.d/49-quenvault-vmtest.rules <<EOF
// The test user may start the drive helper without a password.
polkit.addRule(function(action, subject) {
    if (action.id == "org.parvelin.quenvault.helper" && subject.user == "$TEST_USER")
        return polkit.Result.YES;
});
// The test user has no desktop session: it may mount removable media as a
// user logged in at the machine may.
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.udisks2.filesystem-mount") == 0 && subject.user == "$TEST_USER")
        return polkit.Result.YES;
});
EOF

if [ "${SHELL_MODE:-0}" = 1 ]; then
  printf '\nThe drive is plugged in and the programs are installed. Try, for example:\n'
  printf '  runuser -u %s -- quenvault-cli list\n' "$TEST_USER"
  printf '  runuser -u %s -- quenvault-cli setup --protected 64M --yes\n' "$TEST_USER"
  printf '(pkexec lets %s start the helper without a password.) exit powers off.\n' "$TEST_USER"
  setsid --ctty --wait /bin/bash -l < /dev/ttyS0 > /dev/ttyS0 2>&1
  exit 0
fi
mark "scenario starts"
"$SCENARIO" > /vmshare/scenario.log 2>&1
echo "vmtest-guest: scenario ended with status $?" >> /vmshare/results
