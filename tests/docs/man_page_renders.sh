#!/usr/bin/env bash
# Checks that the man page renders without a single warning: groff with every warning on,
# and man as it shows the page to a user (its own preprocessing and line breaking).
#
#   man_page_renders.sh MAN_PAGE
#
# Exit status 77 (a skip) when man or groff is not installed.
set -uo pipefail
(($# == 1)) || { echo "usage: $0 MAN_PAGE" >&2; exit 64; }
page=$1
for tool in man groff; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "man_page_renders: skipped, as $tool is not installed (Debian package man-db)"
    exit 77
  fi
done
[[ -r $page ]] || { echo "man_page_renders: cannot read $page" >&2; exit 1; }

failures=0
# Each renderer's output is thrown away; anything on standard error is a warning.
check() {  # name command...
  local name=$1 warnings status=0; shift
  warnings=$("$@" 2>&1 >/dev/null) || status=$?
  if ((status != 0)) || [[ -n $warnings ]]; then
    echo "man_page_renders: $name (status $status):" >&2
    printf '%s\n' "$warnings" >&2
    ((++failures))
  fi
}
check "groff -ww -z -man" groff -ww -z -man "$page"
# At the width of a small terminal and of a wide one, where lines break differently.
for width in 80 132; do
  check "man --warnings at $width columns" env MANWIDTH=$width \
    man --warnings -l "$page"
done
((failures == 0)) || exit 1
echo "man_page_renders: $page renders without warnings"
