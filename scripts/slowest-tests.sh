#!/usr/bin/env bash
# The slowest test programs and tests of the last ctest run in a build folder.
#   scripts/slowest-tests.sh [BUILD_DIR] [COUNT]    (default: build, 15)
# Reads BUILD_DIR/Testing/Temporary/LastTest.log, which ctest writes on every
# run; each test's time is its wall time, so tests that ran side by side add
# up to more than the run took.
set -euo pipefail
dir=${1:-build}
count=${2:-15}
log="$dir/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "slowest-tests: no $log (run the tests first)" >&2; exit 1; }

# One line per test: seconds, program, test name.
table=$(awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3 }
  /^Command: / { prog = $2; gsub(/"/, "", prog); n = split(prog, parts, "/"); prog = parts[n] }
  /^Test time = / { printf "%.2f\t%s\t%s\n", $4, prog, name }
' "$log")
[ -n "$table" ] || { echo "slowest-tests: no test times in $log" >&2; exit 1; }

echo "Test programs, by the sum of their tests' times:"
printf '%s\n' "$table" | awk -F'\t' '{ sum[$2] += $1; n[$2]++ } END { for (p in sum) printf "%9.1f s  %4d tests  %s\n", sum[p], n[p], p }' |
  sort -rn | head -n "$count"
echo
echo "Tests:"
printf '%s\n' "$table" | sort -t$'\t' -k1,1 -rn | head -n "$count" |
  awk -F'\t' '{ printf "%9.2f s  %s (%s)\n", $1, $3, $2 }'
