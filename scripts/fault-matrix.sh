#!/bin/bash
# The fault matrix: each command-line workflow on an emulated drive, with a
# failure injected at every command it sends, every command of one operation
# refused (one run per operation the workflow sends), the drive pulled out at
# every command (volume locks included), and every write the drive
# acknowledges but does not carry out (a lost write). Damaged area tables
# (a signature byte, an entry type, a zeroed half) are run through status and
# setup. Each run is judged by oracles that do not trust the program: the
# emulator's own view (inspect --json), fsck.fat -n and mtools on both areas'
# bytes, the files written before the run, and which password opens the
# Protected Area after a replug:
#   clean  - the exit code and message say what happened (1 with a message
#            for a device error, 1 or 3 with a message for a drive that went
#            away), and the drive agrees: it reads as needing setup or its
#            table matches the controller's areas; files outside the area
#            being written are still there; after exit 0 the areas the
#            workflow formatted pass fsck.fat, and exactly the password the
#            workflow leaves in force opens the Protected Area; a failed
#            password run after which the new password opens says that the
#            new password may be in force (or is saved);
#   wrong  - anything else: a usage, password, in-use or cancel code for a
#            fault, a failure without a message, or a success the drive
#            contradicts.
# Prints one line per workflow and fault kind (runs, clean, wrong) and, with
# -v, each wrong run and why. Exits 1 when any run is wrong.
# Usage: [KINDS="failure refused pull-out lost"] [DAMAGE=0] [EVERY=2] [SHARDS=8]
#        scripts/fault-matrix.sh [-v] [BUILD_DIR] [WORKFLOW...]
# EVERY=n faults only every nth command of an operation sent many times (and
# its first and last), for a shorter run; the default 1 faults every one.
# SHARDS=n runs the matrix as n shards side by side (most of a run's time is the
# drive's mandated waits, not the processor) and prints their sum.
set -u
verbose=0
if [ "${1:-}" = "-v" ]; then verbose=1; shift; fi

if [ "${SHARDS:-1}" -gt 1 ] && [ -z "${SHARD:-}" ]; then
    shards=$(mktemp -d)
    trap 'rm -rf "$shards"' EXIT
    flag=()
    [ $verbose = 1 ] && flag=(-v)
    pids=()
    for ((i = 0; i < SHARDS; i++)); do
        SHARD="$i/$SHARDS" "$0" "${flag[@]}" "$@" >"$shards/$i" 2>&1 &
        pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    printf '%-14s %-9s %5s %6s %6s\n' workflow fault runs clean wrong
    # Each shard prints its wrong runs (with -v) and a line per workflow and kind.
    cat "$shards"/* | grep -v '^workflow ' | awk '
        /^ / { print; next }
        NF == 5 && $3 ~ /^[0-9]+$/ {
            key = $1 " " $2
            if (!(key in runs)) order[++n] = key
            runs[key] += $3; clean[key] += $4; wrong[key] += $5; next }
        { print }
        END { for (i = 1; i <= n; i++) { split(order[i], k, " ")
              printf "%-14s %-9s %5d %6d %6d\n", k[1], k[2], runs[order[i]], clean[order[i]], wrong[order[i]] } }'
    exit $status
fi
shard=${SHARD:-0/1}
shard_index=${shard%/*}
shard_count=${shard#*/}
slot=0
build=$(realpath "${1:-build}")
shift || true
cli="$build/cli/quenvault-cli"
emu="$build/emulator/quenvault-emu"
export QUENVAULT_CONFIG="$build/cli/quenvault.conf"
[ -x "$cli" ] && [ -x "$emu" ] || { echo "build quenvault-cli and quenvault-emu first" >&2; exit 2; }
for tool in jq fsck.fat mtype mcopy python3; do
    command -v "$tool" >/dev/null || { echo "the fault matrix needs $tool (./run faults installs it)" >&2; exit 2; }
done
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
# A file on each area, written before the runs: what a workflow does not
# format must keep it.
printf 'kept on the free area\n' >"$work/free.txt"
printf 'kept on the protected area\n' >"$work/protected.txt"
area_offset() {  # inspect.json, free|protected -> byte offset and sectors of the area
    jq -r --arg a "$2" '(if $a == "free" then .freeArea else .protectedArea end) | "\(.start * 512) \(.size)"' "$1"
}
inspect_json() { "$emu" inspect "$1" --json >"$work/inspect.json"; }
inspect_json "$work/d/d.img"
read -r off _ < <(area_offset "$work/inspect.json" free)
MTOOLS_SKIP_CHECK=1 mcopy -i "$work/d/d.img@@$off" "$work/free.txt" ::KEPT.TXT
read -r off _ < <(area_offset "$work/inspect.json" protected)
MTOOLS_SKIP_CHECK=1 mcopy -i "$work/d/d.img@@$off" "$work/protected.txt" ::KEPT.TXT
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
# Setup starts from a drive with a split, a password and files.
template[setup]=locked; command[setup]="setup --protected 64M --yes"
template[format]=open; command[format]="format --yes"
workflows=${*:-"status unlock lock passwd-set passwd-change setup format"}

restore() {
    rm -f "$work/d/"*
    cp "$work/t/$1/"* "$work/d/"
}

lock_state() { "$emu" inspect "$work/d/d.img" | sed -n 's/^lock state: *//p'; }

# Which password opens the Protected Area after a replug: old, new, none.
opens() {
    "$emu" fault "$work/d/d.img" --clear >/dev/null
    "$emu" replug "$work/d/d.img" >/dev/null 2>&1
    rm -rf "$work/runtime/"*
    local p
    for p in old new; do
        if "$cli" --emulator "$work/d" unlock --password-file "$work/$p" </dev/null >/dev/null 2>&1; then
            "$emu" replug "$work/d/d.img" >/dev/null 2>&1
            echo "$p"
            return
        fi
        "$emu" replug "$work/d/d.img" >/dev/null 2>&1
        rm -rf "$work/runtime/"*
    done
    echo none
}

# fsck.fat -n on an area's bytes: 0 when clean.
area_clean() {  # free|protected
    local off size
    read -r off size < <(area_offset "$work/inspect.json" "$1")
    [ "$size" -gt 0 ] || return 0
    dd if="$work/d/d.img" of="$work/area.img" bs=512 skip=$((off / 512)) count="$size" status=none
    fsck.fat -n "$work/area.img" >"$work/fsck" 2>&1
    local rc=$?
    rm -f "$work/area.img"
    [ $rc -le 1 ] || return 1
    # The boot sector names no label while the root folder holds one (the
    # volumes are built so); fsck.fat notes it and exits 1. Anything else is a fault.
    ! grep -v -e '^fsck.fat ' -e 'There is no label in boot sector' -e 'Auto-copying volume label' \
        -e '^Leaving filesystem unchanged' -e '^$' -e ': [0-9]* files, ' "$work/fsck" | grep -q .
}

# The file written before the run is still in the area's root folder.
area_kept() {  # free|protected
    local off size
    read -r off size < <(area_offset "$work/inspect.json" "$1")
    [ "$size" -gt 0 ] || return 1
    MTOOLS_SKIP_CHECK=1 mtype -i "$work/d/d.img@@$off" ::KEPT.TXT 2>/dev/null | cmp -s - "$work/$1.txt"
}

# The table against the controller's areas, from the emulator's own view:
# "split" when they agree, "needs-setup" when the program says so.
table_state() {
    jq -r '
        .areaTable as $t
        | ($t.entries | map({key: (.type | tostring), value: .}) | from_entries) as $e
        | if $t.signatureOk and ($t.entries | length) == ($e | length)
             and ($e | keys - ["3", "5"] | length) == 0 and ($e | has("5")) then
              ($e["3"] // {start: 0, size: 0}) as $p
              | if $e["5"].start == .securityArea.start and $p.size == .protectedArea.size
                   and ($p.size == 0 or $p.start == .protectedArea.start)
                   and .freeArea.size == $e["5"].start - $p.size then "split" else "bad" end
          else "bad" end' "$work/inspect.json"
}

why=""
# After any run: the drive is a healthy split the table describes, or the
# program says it needs setup; never a drive it calls healthy while the table
# and the controller disagree.
drive_sound() {
    inspect_json "$work/d/d.img"
    local table needs
    table=$(table_state)
    "$emu" fault "$work/d/d.img" --clear >/dev/null
    "$emu" replug "$work/d/d.img" >/dev/null 2>&1
    needs=$("$cli" --emulator "$work/d" status --json </dev/null 2>/dev/null | sed -n 's/.*"needs_setup":\([a-z]*\).*/\1/p')
    if [ "$table" = split ] && [ "$needs" = true ]; then why="a sound split called needing setup"; return 1; fi
    if [ "$table" != split ] && [ "$needs" != true ]; then why="table and controller disagree, status says healthy"; return 1; fi
    return 0
}

# Whether the drive holds a password record, from the emulator's own view of
# its security slots: set, not set.
password_state() {
    jq -r 'if (.securitySlots | all(. == null)) then "not set" else "set" end' "$work/inspect.json"
}

# After exit 0, does the drive agree with the command?
agrees() {
    local opened
    case $1 in
    unlock) [ "$(lock_state)" = unlocked ] || { why="not unlocked"; return 1; } ;;
    lock) [ "$(lock_state)" = locked ] || { why="not locked"; return 1; } ;;
    esac
    drive_sound || return 1
    case $1 in
    setup)
        area_clean free || { why="free area: $(tail -1 "$work/fsck")"; return 1; }
        area_clean protected || { why="protected area: $(tail -1 "$work/fsck")"; return 1; } ;;
    format)
        area_clean free || { why="free area: $(tail -1 "$work/fsck")"; return 1; }
        area_clean protected || { why="protected area: $(tail -1 "$work/fsck")"; return 1; } ;;
    *)
        area_kept free || { why="the free area lost its file"; return 1; }
        area_kept protected || { why="the protected area lost its file"; return 1; } ;;
    esac
    opened=$(opens)
    case $1 in
    setup) [ "$opened" = none ] || { why="the $opened password opens the new protected area"; return 1; } ;;
    passwd-*) [ "$opened" = new ] || { why="the $opened password opens after a password change"; return 1; } ;;
    status | lock | unlock | format)
        [ "$opened" = old ] || { why="the $opened password opens"; return 1; } ;;
    esac
    return 0
}

# After a failure: the drive is sound, and nothing outside the workflow's
# own areas was lost. A password change may have left either password.
sound_after_failure() {
    drive_sound || return 1
    local table
    table=$(table_state)
    case $1 in
    setup | format) ;;
    *)
        if [ "$table" = split ]; then
            area_kept free || { why="the free area lost its file"; return 1; }
            area_kept protected || { why="the protected area lost its file"; return 1; }
        fi ;;
    esac
    local opened
    opened=$(opens)
    case $1 in
    # A first password that was not saved leaves the drive as it was: without one.
    passwd-set)
        [ "$opened" != none ] || [ "$(password_state)" = "not set" ] ||
            { why="no password opens the drive, yet one is set"; return 1; } ;;
    passwd-change) [ "$opened" != none ] || { why="no password opens the drive"; return 1; } ;;
    status | lock | unlock | format) [ "$opened" = old ] || { why="the $opened password opens"; return 1; } ;;
    esac
    # A failed password run after which the new password opens must say that it
    # may be in force (or is saved): else the user spends attempts on the old one.
    case $1 in
    passwd-*)
        if [ "$opened" = new ] && ! grep -q -e 'new password may be in force' -e 'new password is saved' \
            "$work/out" "$work/err"; then
            why="the new password opens, but the failure did not say it may be in force"
            return 1
        fi ;;
    esac
    return 0
}

judge() {  # workflow, fault kind, exit code -> clean or wrong (why in $why)
    local code=$3
    local said
    said=$(cat "$work/out" "$work/err")
    why=""
    case $code in
    0) if agrees "$1"; then echo clean; else echo wrong; fi ;;
    1) if [ -z "$said" ]; then why="failure without a message"; echo wrong
       elif sound_after_failure "$1"; then echo clean; else echo wrong; fi ;;
    3) if [ "$2" != pull-out ] || [ -z "$said" ]; then why="exit 3 without a pull-out or message"; echo wrong
       elif sound_after_failure "$1"; then echo clean; else echo wrong; fi ;;
    *) why="exit $code"; echo wrong ;;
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
all_wrong=0
for w in $workflows; do
    mapfile -t ops < <(clean_log "$w")
    declare -A total=()
    for op in "${ops[@]}"; do total[$op]=$((${total[$op]:-0} + 1)); done
    for kind in ${KINDS-failure refused pull-out lost}; do
        runs=0 clean=0 wrong=0
        declare -A seen=()
        n=0
        for op in "${ops[@]}"; do
            seen[$op]=$((${seen[$op]:-0} + 1))
            [ "$op" = lock-volume ] || n=$((n + 1))
            k=${seen[$op]}
            if [ "$kind" = refused ]; then [ "$k" -eq 1 ] || continue
            elif [ "$kind" = lost ]; then
                # Lost writes: the commands that write (sectors, blocks, the layout).
                case $op in write-sectors | write10 | set-area-layout) ;; *) continue ;; esac
            fi
            [ "$kind" = refused ] || [ "$k" -eq 1 ] || [ "$k" -eq "${total[$op]}" ] ||
                [ $(((k - 1) % ${EVERY:-1})) -eq 0 ] || continue
            slot=$((slot + 1))
            [ $((slot % shard_count)) -eq "$shard_index" ] || continue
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
            elif [ "$kind" = lost ]; then
                "$emu" fault "$work/d/d.img" --drop-at-op "$op" "${seen[$op]}" >/dev/null
            else
                "$emu" fault "$work/d/d.img" --vanish-at-op "$op" "${seen[$op]}" >/dev/null
            fi
            # shellcheck disable=SC2086
            run_cli ${command[$w]}
            code=$?
            judge "$w" "$kind" "$code" >"$work/verdict"
            verdict=$(head -1 "$work/verdict")
            runs=$((runs + 1))
            if [ "$verdict" = clean ]; then clean=$((clean + 1)); else
                wrong=$((wrong + 1))
                if [ $verbose = 1 ]; then
                    echo "  wrong: $w $kind at $op #${seen[$op]} -> exit $code ($why): $(tr '\n' ' ' <"$work/err" | cut -c1-160)"
                fi
            fi
        done
        unset seen
        printf '%-14s %-9s %5d %6d %6d\n' "$w" "$kind" "$runs" "$clean" "$wrong"
        all_wrong=$((all_wrong + wrong))
    done
    unset total
done

# Damaged area tables on a divided drive with a password and files: status
# must say the drive needs setup, and setup must bring it back (exit 0, a
# table that matches the controller, both areas clean, no password).
if [ "${DAMAGE:-1}" = 1 ] && [ "$shard_index" -eq 0 ]; then
    runs=0 clean=0 wrong=0
    for damage in signature-byte entry-type zeroed-half; do
        restore locked
        python3 - "$work/d/d.img.state" "$damage" <<'PY'
import sys
p, kind = sys.argv[1], sys.argv[2]
b = bytearray(open(p, 'rb').read())
t = 512  # the area table sector in the state file
if kind == 'signature-byte': b[t + 1] ^= 0x20
elif kind == 'entry-type': b[t + 16 + 16 + 8] = 4
else: b[t:t + 256] = bytes(256)
open(p, 'wb').write(b)
PY
        "$emu" replug "$work/d/d.img" >/dev/null
        why=""
        needs=$("$cli" --emulator "$work/d" status --json </dev/null 2>/dev/null | sed -n 's/.*"needs_setup":\([a-z]*\).*/\1/p')
        if [ "$needs" != true ]; then
            why="status does not say it needs setup"
        elif ! run_cli setup --protected 64M --yes; then
            why="setup failed: $(tr '\n' ' ' <"$work/err" | cut -c1-120)"
        else
            agrees setup || true
        fi
        runs=$((runs + 1))
        if [ -z "$why" ]; then clean=$((clean + 1)); else
            wrong=$((wrong + 1))
            [ $verbose = 1 ] && echo "  wrong: damaged table ($damage): $why"
        fi
    done
    printf '%-14s %-9s %5d %6d %6d\n' table damaged "$runs" "$clean" "$wrong"
    all_wrong=$((all_wrong + wrong))
fi
[ "$all_wrong" -eq 0 ]
