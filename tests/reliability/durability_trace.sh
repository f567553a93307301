#!/usr/bin/env bash
# Checks in a system-call trace of `razereze --set` that the edited copy reaches the disk
# before it takes the target's name, and that both directories whose entries changed (the
# target's, which got the new file, and the current one, which got the backup) are flushed
# after that rename. A crash at any moment then finds the old or the new file whole.
#
#   durability_trace.sh RAZEREZE
#
# The exit status is 0 when the order holds, 1 when not (77: strace cannot trace here).
set -uo pipefail

if ! strace -qq -o /dev/null true 2>/dev/null; then
  echo "durability_trace: skipped, strace cannot trace processes here" >&2
  exit 77
fi

binary=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/razereze-durability-XXXXXX")
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
mkdir -p "$work/run/sub"
head -c 1083 /dev/urandom >"$work/run/sub/ZOD.COM"

(cd "$work/run" && strace -f -qq -yy -o "$work/trace" -e trace=fsync,fdatasync,rename,renameat,renameat2 \
  "$binary" --set --hotkey ALT-Q sub/ZOD.COM >"$work/console" 2>&1)
status=$?
if [[ $status != 0 ]]; then
  echo "durability_trace: the run failed with status $status: $(cat "$work/console")" >&2
  exit 1
fi

# One word per call of interest, in the order made.
mapfile -t steps < <(awk -v dir="$work/run" '
  /f(data)?sync\(/ {
    if (index($0, "<" dir "/$$ZOD.TMP>")) print "sync-copy"
    else if (index($0, "<" dir "/sub>")) print "sync-target-directory"
    else if (index($0, "<" dir ">")) print "sync-current-directory"
  }
  /rename(at2?)?\(/ && index($0, "$$ZOD.TMP") && index($0, "sub/ZOD.COM") { print "rename" }
' "$work/trace")

echo "durability_trace: ${steps[*]}"
position() {  # step: its first index, or -1
  local i
  for i in "${!steps[@]}"; do [[ ${steps[$i]} == "$1" ]] && { echo "$i"; return; }; done
  echo -1
}
failures=0
require_before() {  # earlier later
  local a b
  a=$(position "$1") b=$(position "$2")
  if ((a < 0 || b < 0 || a > b)); then
    echo "durability_trace: $1 must come before $2" >&2
    ((failures++))
  fi
}
require_before sync-copy rename
require_before rename sync-target-directory
require_before rename sync-current-directory
((failures == 0))
