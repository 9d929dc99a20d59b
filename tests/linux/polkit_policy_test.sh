#!/bin/bash
# The helper's polkit action as the polkit daemon itself decides it: the user
# of the active local session is allowed without a password; an inactive or
# remote session and a process outside any session need an administrator.
#
# Runs a private system bus and polkitd in a mount namespace of its own, with
# the action installed over /usr/share/polkit-1/actions there and the login
# sessions described in /run/systemd/{sessions,users} (as systemd-logind
# writes them); subjects are put into session scopes in the cgroup tree, which
# is where the daemon looks a process's session up. Needs root, unshare,
# dbus-daemon, polkitd, pkcheck, pkaction, setpriv and a writable cgroup2 tree;
# exits 77 (skipped) naming what is missing.
#
#   polkit_policy_test.sh POLICY_FILE
set -euo pipefail

policy=${1:?policy file}
skip() { echo "polkit_policy_test: skipped: $*"; exit 77; }

if [ "${QV_POLKIT_INSIDE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || skip "needs root (a private mount namespace, polkitd and cgroups)"
  polkitd=
  for p in /usr/lib/polkit-1/polkitd /usr/libexec/polkitd /usr/lib/policykit-1/polkitd; do
    [ -x "$p" ] && polkitd=$p && break
  done
  [ -n "$polkitd" ] || skip "polkitd is not installed"
  for tool in unshare dbus-daemon pkcheck pkaction setpriv; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  cgroup=$(awk '$9 == "cgroup2" { print $5; exit }' /proc/self/mountinfo)
  [ -n "$cgroup" ] && [ -w "$cgroup" ] || skip "no writable cgroup2 tree"
  [ -d /run/systemd ] || mkdir -p /run/systemd 2>/dev/null || skip "no /run/systemd"
  unshare -m --propagation private true 2>/dev/null || skip "cannot make a mount namespace here"
  export QV_POLKIT_INSIDE=1 QV_POLKITD=$polkitd QV_CGROUP=$cgroup
  exec unshare -m --propagation private "$0" "$@"
fi

work=$(mktemp -d /tmp/qv-polkit-XXXXXX)
chmod 755 "$work"  # polkitd drops to its own user and must reach the bus socket
slice="$QV_CGROUP/qvtest$$.slice"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for scope in "$slice"/*/; do [ -d "$scope" ] && rmdir "$scope" 2>/dev/null || true; done
  rmdir "$slice" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The action as the package installs it, beside the system's own actions.
mkdir -p "$work/actions" "$work/sessions" "$work/users" "$work/machines"
cp /usr/share/polkit-1/actions/* "$work/actions/" 2>/dev/null || true
cp "$policy" "$work/actions/"
mount --bind "$work/actions" /usr/share/polkit-1/actions
for d in sessions users; do
  mkdir -p "/run/systemd/$d" 2>/dev/null || true
  mount --bind "$work/$d" "/run/systemd/$d"
done

cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=$work/bus</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
EOF
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus"
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/bus" ] && break; sleep 0.1; done
"$QV_POLKITD" --no-debug >"$work/polkitd.log" 2>&1 &
pids+=($!)

action=org.parvelin.quenvault.helper
for _ in $(seq 100); do pkaction --action-id "$action" >/dev/null 2>&1 && break; sleep 0.1; done
details=$(pkaction --verbose --action-id "$action") || { cat "$work/polkitd.log"; echo "FAIL: polkitd does not know $action"; exit 1; }
failed=0
expect_line() {
  if grep -q "$1" <<<"$details"; then echo "ok: $1"; else echo "FAIL: the daemon reads no '$1'"; failed=1; fi
}
expect_line "implicit any: *auth_admin$"
expect_line "implicit inactive: *auth_admin$"
expect_line "implicit active: *yes$"

uid=65534
subject_pid=
# A subject: a process of the user, in session ID's scope ("" for none).
subject() {
  setpriv --reuid=$uid --regid=$uid --clear-groups sleep 120 >/dev/null 2>&1 &
  subject_pid=$!
  pids+=("$subject_pid")
  # Until setpriv has given up root, the process would count as root's.
  for _ in $(seq 100); do
    [ "$(cat "/proc/$subject_pid/comm" 2>/dev/null)" = sleep ] && break
    sleep 0.02
  done
  if [ -n "$1" ]; then
    mkdir -p "$slice/session-$1.scope"
    echo "$subject_pid" >"$slice/session-$1.scope/cgroup.procs"
  fi
}
# A login session as logind describes it: session ID ACTIVE(1|0) SEAT("" for none) REMOTE(1|0).
session() {
  local state=online
  [ "$2" = 1 ] && state=active
  {
    printf 'UID=%s\nUSER=nobody\nACTIVE=%s\nSTATE=%s\nREMOTE=%s\nTYPE=x11\nCLASS=user\n' $uid "$2" $state "$4"
    [ -n "$3" ] && printf 'SEAT=%s\n' "$3"
  } >"$work/sessions/$1"
  printf 'NAME=nobody\nSTATE=%s\nSESSIONS=%s\n' $state "$1" >"$work/users/$uid"
}
check() {  # check NAME EXPECTED(yes|challenge), for the last subject
  local rc=0 out got=other
  out=$(pkcheck --action-id "$action" --process "$subject_pid" 2>&1) || rc=$?
  [ $rc -eq 0 ] && got=yes
  [ $rc -eq 2 ] && got=challenge  # "Authorization requires authentication"
  if [ "$got" = "$2" ]; then echo "ok: $1: $got"; else echo "FAIL: $1: $got (rc $rc: $out), wanted $2"; failed=1; fi
}

session "qv$$a" 1 seat0 0
subject "qv$$a"
check "user of the active local session" yes
session "qv$$i" 0 seat0 0
subject "qv$$i"
check "user of an inactive local session" challenge
session "qv$$r" 1 "" 1
subject "qv$$r"
check "user of a remote session" challenge
rm -f "$work/users/$uid"
subject ""
check "process outside any session" challenge

exit $failed
