#!/bin/sh
# The manual pages as a reader gets them: rendered by man(1) for a terminal
# of 80 columns, with groff's warnings on. Each page must render without a
# warning, fit in 80 columns, hold the standard sections and no build notes.
# Arguments: the built pages (PAGE.SECTION.gz).
set -u
[ $# -gt 0 ] || { echo "man-pages-test: no pages given" >&2; exit 1; }
command -v man >/dev/null 2>&1 || { echo "man-pages-test: man is not installed (Debian: man-db)" >&2; exit 1; }
failed=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for page in "$@"; do
  name=$(basename "$page" .gz)
  if [ ! -f "$page" ]; then
    echo "$name: not built" >&2; failed=1; continue
  fi
  MANWIDTH=80 MAN_KEEP_FORMATTING= LC_ALL=C.UTF-8 man --warnings -l "$page" >"$out" 2>"$err"
  if [ -s "$err" ]; then
    echo "$name: man warns:" >&2; sed 's/^/  /' "$err" >&2; failed=1
  fi
  wide=$(sed 's/.\x08//g' "$out" | awk 'length > 80 { n++ } END { print n + 0 }')
  if [ "$wide" -ne 0 ]; then
    echo "$name: $wide line(s) wider than 80 columns" >&2; failed=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -q "^$section\$" "$out" || { echo "$name: no $section section" >&2; failed=1; }
  done
  if grep -qi '^installing' "$out"; then
    echo "$name: an Installing section belongs in the guide, not the page" >&2; failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "man-pages-test: $# page(s) render cleanly in 80 columns"
exit "$failed"
