#!/bin/bash
# The fault matrix: each command-line workflow on an emulated drive, with a
# failure injected at every command it sends, every command of one operation
# refused (one run per operation the workflow sends) and the drive pulled out
# at every command (volume locks included). Each run is judged:
#   clean  - exit 0 with the drive as the command says (the fault was retried
#            or did not matter), or the exit code and message of what happened:
#            1 with a message for a device error, 1 or 3 with a message for a
#            drive that went away;
#   wrong  - anything else: a usage, password, in-use or cancel code for a
#            fault, a failure without a message, or a success the drive
#            contradicts.
# An operation sent many times (the format's sector writes) is faulted at its
# first, second and last command only. Prints one line per workflow and fault
# kind (runs, clean, wrong) and, with -v, each wrong run.
# Usage: [KINDS="failure refused pull-out"] scripts/fault-matrix.sh [-v] [BUILD_DIR] [WORKFLOW...]
set -u
verbose=0
if [ "${1:-}" = "-v" ]; then verbose=1; shift; fi
build=$(realpath "${1:-build}")
shift || true
cli="$build/cli/quenvault-cli"
emu="$build/emulator/quenvault-emu"
export QUENVAULT_CONFIG="$build/cli/quenvault.conf"
[ -x "$cli" ] && [ -x "$emu" ] || { echo "build quenvault-cli and quenvault-emu first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
# The failed password attempts stay in the run's own runtime folder.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
printf 'old-password\n' >"$work/old"
printf 'new-password\n' >"$work/new"
chmod 600 "$work/old" "$work/new"

run_cli() { "$cli" --emulator "$work/d" "$@" </dev/null >"$work/out" 2>"$work/err"; }

# Template drives: fresh, divided without a password, divided with a password (open, and locked).
mkdir -p "$work/t/fresh" "$work/t/divided" "$work/t/open" "$work/t/locked" "$work/d"
"$emu" create "$work/t/fresh/d.img" --size 256M >/dev/null
cp "$work/t/fresh/"* "$work/d/"
run_cli setup --protected 128M --yes || { echo "setup failed" >&2; exit 1; }
cp "$work/d/"* "$work/t/divided/"
run_cli passwd --new-password-file "$work/old" --hint hint || { echo "passwd failed" >&2; exit 1; }
cp "$work/d/"* "$work/t/open/"
run_cli lock --yes || { echo "lock failed" >&2; exit 1; }
cp "$work/d/"* "$work/t/locked/"

# workflow: template, then the command line.
declare -A template command
template[status]=open; command[status]="status --json"
template[unlock]=locked; command[unlock]="unlock --password-file $work/old"
template[lock]=open; command[lock]="lock --yes"
template[passwd-set]=divided; command[passwd-set]="passwd --new-password-file $work/new --hint hint"
template[passwd-change]=open
command[passwd-change]="passwd --password-file $work/old --new-password-file $work/new --hint hint"
template[setup]=fresh; command[setup]="setup --protected 128M --yes"
template[format]=open; command[format]="format --yes"
workflows=${*:-"status unlock lock passwd-set passwd-change setup format"}

restore() {
    rm -f "$work/d/"*
    cp "$work/t/$1/"* "$work/d/"
}

lock_state() { "$emu" inspect "$work/d/d.img" | sed -n 's/^lock state: *//p'; }

# After exit 0, does the drive agree with the command? unlock and passwd leave
# the area open, lock leaves it locked; the new password opens the area after a replug.
agrees() {
    local state
    state=$(lock_state)
    case $1 in
    unlock) [ "$state" = unlocked ] ;;
    lock) [ "$state" = locked ] ;;
    passwd-*)
        [ "$state" = unlocked ] || return 1
        "$emu" fault "$work/d/d.img" --clear >/dev/null
        "$emu" replug "$work/d/d.img" >/dev/null 2>&1
        run_cli unlock --password-file "$work/new" ;;
    *) true ;;
    esac
}

judge() {  # workflow, fault kind, exit code -> clean or wrong
    local code=$3
    local said
    said=$(cat "$work/out" "$work/err")
    case $code in
    0) if [ "$1" != passwd-set ] && [ "$1" != passwd-change ] && [ "$1" != unlock ] && [ "$1" != lock ]; then
           echo clean
       else
           # Check against the drive after the run (the fault is cleared first).
           if agrees "$1"; then echo clean; else echo wrong; fi
       fi ;;
    1) [ -n "$said" ] && echo clean || echo wrong ;;
    3) [ "$2" = pull-out ] && [ -n "$said" ] && echo clean || echo wrong ;;
    *) echo wrong ;;
    esac
}

# The commands a clean run sends, one "operation" per line.
clean_log() {
    restore "${template[$1]}"
    "$emu" replug "$work/d/d.img" >/dev/null
    rm -f "$work/d/d.img.log"
    # the log file is written when the drive was created with --log; turn it on here
    "$emu" fault "$work/d/d.img" --clear >/dev/null
    python3 - "$work/d/d.img.state" <<'EOF'
import sys
p = sys.argv[1]
b = bytearray(open(p, 'rb').read())
b[18] = 1
open(p, 'wb').write(b)
EOF
    # shellcheck disable=SC2086
    run_cli ${command[$1]} >/dev/null
    sed -n 's/^op=\([^ ]*\).*/\1/p' "$work/d/d.img.log"
}

printf '%-14s %-9s %5s %6s %6s\n' workflow fault runs clean wrong
for w in $workflows; do
    mapfile -t ops < <(clean_log "$w")
    declare -A total=()
    for op in "${ops[@]}"; do total[$op]=$((${total[$op]:-0} + 1)); done
    for kind in ${KINDS:-failure refused pull-out}; do
        runs=0 clean=0 wrong=0
        declare -A seen=()
        n=0
        for op in "${ops[@]}"; do
            seen[$op]=$((${seen[$op]:-0} + 1))
            [ "$op" = lock-volume ] || n=$((n + 1))
            k=${seen[$op]}
            if [ "$kind" = refused ]; then [ "$k" -eq 1 ] || continue
            else [ "$k" -le 2 ] || [ "$k" -eq "${total[$op]}" ] || continue; fi
            restore "${template[$w]}"
            "$emu" replug "$work/d/d.img" >/dev/null
            if [ "$kind" = refused ]; then
                "$emu" fault "$work/d/d.img" --fail-op "$op" >/dev/null
            elif [ "$kind" = failure ]; then
                if [ "$op" = lock-volume ]; then
                    "$emu" fault "$work/d/d.img" --fail-op lock-volume >/dev/null
                else
                    "$emu" fault "$work/d/d.img" --fail-nth "$n" >/dev/null
                fi
            else
                "$emu" fault "$work/d/d.img" --vanish-at-op "$op" "${seen[$op]}" >/dev/null
            fi
            # shellcheck disable=SC2086
            run_cli ${command[$w]}
            code=$?
            verdict=$(judge "$w" "$kind" "$code")
            runs=$((runs + 1))
            if [ "$verdict" = clean ]; then clean=$((clean + 1)); else
                wrong=$((wrong + 1))
                if [ $verbose = 1 ]; then
                    echo "  wrong: $w $kind at $op #${seen[$op]} -> exit $code: $(tr '\n' ' ' <"$work/err" | cut -c1-160)"
                fi
            fi
        done
        unset seen
        printf '%-14s %-9s %5d %6d %6d\n' "$w" "$kind" "$runs" "$clean" "$wrong"
    done
    unset total
done
