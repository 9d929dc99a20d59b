#!/bin/bash
# The helper's polkit action and rule as the polkit daemon itself decides
# them: the user of the active local session is allowed without a password, as
# is a program of the user's own service manager (what the desktop starts)
# while the user has no remote session; an inactive or remote session, a
# process of the user's service manager while the user is also logged in over
# ssh (systemd-run --user) and a process outside any session need an
# administrator, also while the same user is active at the screen.
#
# Runs a private system bus and polkitd in a mount namespace of its own, with
# the action installed over /usr/share/polkit-1/actions there, the rule alone
# in the rules folders and the login sessions described in
# /run/systemd/{sessions,users} (as systemd-logind writes them); subjects are
# put into session scopes and the user's service manager in the cgroup tree,
# which is where the daemon looks a process's session up. Needs root, unshare,
# dbus-daemon, polkitd, pkcheck, pkaction, setpriv and a writable cgroup2 tree;
# exits 77 (skipped) naming what is missing.
#
#   polkit_policy_test.sh POLICY_FILE RULES_FILE
set -euo pipefail

policy=${1:?policy file}
rules=${2:?rules file}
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
  # The cgroups the subjects were put in, deepest first.
  [ -d "$slice" ] && find "$slice" -depth -type d -exec rmdir {} + 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The action as the package installs it, beside the system's own actions; the
# package's rule alone in the rules folders, so that no rule of this machine
# answers first.
mkdir -p "$work/actions" "$work/rules" "$work/no-rules" "$work/sessions" "$work/users"
cp /usr/share/polkit-1/actions/* "$work/actions/" 2>/dev/null || true
cp "$policy" "$work/actions/"
cp "$rules" "$work/rules/"
chmod 755 "$work/rules" "$work/no-rules"
chmod 644 "$work/rules/"*
mount --bind "$work/actions" /usr/share/polkit-1/actions
mkdir -p /usr/share/polkit-1/rules.d /etc/polkit-1/rules.d
mount --bind "$work/rules" /usr/share/polkit-1/rules.d
mount --bind "$work/no-rules" /etc/polkit-1/rules.d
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
expect_line "implicit any: *auth_admin_keep$"
expect_line "implicit inactive: *auth_admin_keep$"
expect_line "implicit active: *yes$"

uid=65534
subject_pid=
# A subject: a process of the user in cgroup CGROUP under the user's slice,
# as systemd places them: session-ID.scope for a login session,
# user@UID.service/... for the user's own service manager ("" for none).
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
    mkdir -p "$slice/user-$uid.slice/$1"
    echo "$subject_pid" >"$slice/user-$uid.slice/$1/cgroup.procs"
  fi
}
# A login session as logind describes it: session ID ACTIVE(1|0) SEAT("" for none) REMOTE(1|0).
session() {
  local state=online
  [ "$2" = 1 ] && state=active
  {
    printf 'UID=%s\nUSER=nobody\nACTIVE=%s\nSTATE=%s\nREMOTE=%s\nCLASS=user\n' $uid "$2" $state "$4"
    if [ -n "$3" ]; then printf 'SEAT=%s\nTYPE=x11\n' "$3"; else printf 'TYPE=tty\nREMOTE_HOST=192.0.2.1\n' ; fi
  } >"$work/sessions/$1"
}
# The user as logind describes it: user STATE "SESSIONS" DISPLAY(the graphical session, "" for none).
user() {
  {
    printf 'NAME=nobody\nSTATE=%s\nSESSIONS=%s\n' "$1" "$2"
    if [ -n "$3" ]; then printf 'DISPLAY=%s\n' "$3"; fi
  } >"$work/users/$uid"
}
# check NAME EXPECTED(yes|challenge|kept), for the last subject: kept is a
# challenge whose answer polkit keeps for a while (auth_admin_keep).
check() {
  local rc=0 out got=other
  out=$(pkcheck --action-id "$action" --process "$subject_pid" 2>&1) || rc=$?
  [ $rc -eq 0 ] && got=yes
  if [ $rc -eq 2 ]; then  # "Authorization requires authentication"
    got=challenge
    if grep -q 'retains_authorization_after_challenge=1' <<<"$out"; then got=kept; fi
  fi
  if [ "$got" = "$2" ]; then echo "ok: $1: $got"; else echo "FAIL: $1: $got (rc $rc: $out), wanted $2"; failed=1; fi
}

d="qv$$d" i="qv$$i" r="qv$$r"
session "$d" 1 seat0 0
user active "$d" "$d"
subject "session-$d.scope"
check "user of the active local session" yes
session "$i" 0 seat0 0
user online "$i" "$i"
subject "session-$i.scope"
check "user of an inactive local session" kept
session "$r" 1 "" 1
user active "$r" ""
subject "session-$r.scope"
check "user of a remote session" kept

# A program the desktop started through the user's service manager lies in no
# session: polkitd judges it by the user's graphical session.
user active "$d" "$d"
subject "user@$uid.service/app.slice/app-qv$$.scope"
check "process of the user's service manager, the user at the screen alone" yes

# The same user at the screen and over ssh at once: logind calls the user
# active and names the screen's session as the user's display.
user active "$d $r" "$d"
subject "session-$r.scope"
check "process of the ssh session while the user's local session is active" kept
subject "user@$uid.service/app.slice/run-qv$$.service"
check "process of the user's service manager while the user's local session is active" kept
# The user may make cgroups below the service manager and name them as he likes.
subject "user@$uid.service/app.slice/session-$d.scope"
check "process of the user's service manager in a cgroup named like the local session" kept
subject "session-$d.scope"
check "user of the active local session, logged in over ssh as well" yes

rm -f "$work/users/$uid"
subject ""
check "process outside any session" kept

if [ $failed -ne 0 ]; then cat "$work/polkitd.log"; fi
exit $failed
