#!/usr/bin/env bash
# SIGTERM sent to `razereze --set` at a chosen system call (strace's signal injection):
# until the step that gives the target its new content (the final rename, or the exchange
# of names where there are no hard links) the run ends with 128 + 15 and the file
# untouched, the backup made so far taken back; once that step is done the run ends as it
# would have, with status 0 and its whole last line, since the status of a signal says
# that the file is untouched.
#
#   signal_over_replacement.sh RAZEREZE
#
# Exit status 77 (a skip) when strace cannot trace here.
set -uo pipefail
(($# == 1)) || { echo "usage: $0 RAZEREZE" >&2; exit 64; }
if ! strace -qq -o /dev/null true 2>/dev/null; then
  echo "signal_over_replacement: skipped, strace cannot trace processes here"
  exit 77
fi
binary=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/razereze-signal-replace.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
bash "$here/../../scripts/sample_image.sh" original
# LeakSanitizer cannot run under a tracer; the other sanitizers can.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
failures=0

# Which write puts out the last line feed: counted in a clean traced run, since a build's
# runtime (a sanitizer's) may write before the program does.
cp original ZOD.COM
strace -f -qq -y -o trace -e trace=write "$binary" --set --hotkey ALT-W ZOD.COM </dev/null >out 2>err
last_line_feed=$(awk '/^[0-9]+ +write\(1</ { n = NR } END { print n }' trace)
last_line_feed=$(awk -v last="$last_line_feed" 'NR <= last && /^[0-9]+ +write\(/ { n++ } END { print n }' trace)
[[ -n $last_line_feed ]] || { echo "signal_over_replacement: no write to standard output in a clean run" >&2; exit 1; }
fail() { echo "signal_over_replacement: $*" >&2; ((++failures)); }

# call occurrence | status | what ZOD.COM holds afterwards | strace options of the case
nolinks="-e inject=linkat:error=EPERM"
noexchange="$nolinks -e inject=renameat2:error=EINVAL"
cases=(
  "fsync 1|143|old|"    # the copy is written and flushed, nothing replaced yet
  "linkat 1|143|old|"   # the backup link is made: it is taken back before the final rename
  "rename 1|0|new|"     # the final rename
  "write $last_line_feed|0|new|"  # the line feed after the last line
  # No hard links: the intent record is written, the names are not yet exchanged.
  "linkat 1|143|old|-e inject=linkat:error=EPERM:signal=TERM"
  "renameat2 1|0|new|$nolinks"   # the exchange of the names
  # Nor an exchange: the target is renamed to ZOD.BAK and renamed back.
  "rename 1|143|old|$noexchange"
  "rename 2|0|new|$noexchange"   # the final rename
)
for case in "${cases[@]}"; do
  IFS='|' read -r at want_status want_file options <<<"$case"
  read -r call occurrence <<<"$at"
  # shellcheck disable=SC2206  # the options are words
  extra=($options)
  inject=(-e inject="$call:signal=TERM:when=$occurrence")
  [[ $options == *signal=TERM* ]] && inject=()
  want_out=
  [[ $want_file == new ]] && want_out=$'\nOriginal file ZOD.COM has been renamed to ZOD.BAK\n'
  rm -f ZOD.COM ZOD.BAK '$$ZOD.TMP' '$$ZOD.RPL'
  cp original ZOD.COM
  status=0
  strace -f -qq -o /dev/null -e trace="$call,linkat,renameat2" "${extra[@]}" "${inject[@]}" \
    "$binary" --set --hotkey ALT-W ZOD.COM </dev/null >out 2>err || status=$?
  ((status == want_status)) || fail "SIGTERM at $at${options:+ ($options)}: status $status, expected $want_status: $(cat err)"
  [[ $(cat out; echo .) == "$want_out." ]] ||
    fail "SIGTERM at $at: standard output $(od -c out | head -n 4), expected '$want_out'"
  [[ ! -e '$$ZOD.TMP' ]] || fail "SIGTERM at $at: the working copy was left"
  [[ ! -e '$$ZOD.RPL' ]] || fail "SIGTERM at $at${options:+ ($options)}: the intent record was left"
  shown=$("$binary" --show ZOD.COM | grep '^Stands for:')
  case $want_file in
    old)
      cmp -s ZOD.COM original || fail "SIGTERM at $at: ZOD.COM changed ($shown)"
      [[ ! -e ZOD.BAK ]] || fail "SIGTERM at $at: a ZOD.BAK was made" ;;
    new)
      [[ $shown == *ALT-W ]] || fail "SIGTERM at $at: ZOD.COM does not hold ALT-W ($shown)"
      cmp -s ZOD.BAK original || fail "SIGTERM at $at: ZOD.BAK is not the previous file" ;;
  esac
done
# The disk-image edit: SIGTERM at the copy's mode (the replacement has begun: the copy is
# being finished) ends the run with the image as it was and nothing beside it; at the final
# rename the edit is done.
if command -v mformat >/dev/null && command -v mcopy >/dev/null; then
  bash "$here/../../scripts/sample_image.sh" ZOD.COM
  mformat -i start.img -C -f 1440 :: && mcopy -i start.img ZOD.COM ::ZOD.COM ||
    { echo "signal_over_replacement: no floppy image could be made" >&2; exit 1; }
  for case in "fchmod 1|143|old" "rename 1|0|new"; do
    IFS='|' read -r at want_status want_image <<<"$case"
    read -r call occurrence <<<"$at"
    rm -rf image && mkdir image && cp start.img image/d.img
    status=0
    (cd image && strace -f -qq -o /dev/null -e trace="$call" \
      -e inject="$call:signal=TERM:when=$occurrence" \
      "$binary" --image d.img --set --hotkey ALT-W ZOD.COM </dev/null >../out 2>../err) ||
      status=$?
    ((status == want_status)) ||
      fail "image, SIGTERM at $at: status $status, expected $want_status: $(cat err)"
    [[ $(ls -A image) == d.img ]] || fail "image, SIGTERM at $at: left beside it: $(ls -A image)"
    if [[ $want_image == old ]]; then
      cmp -s image/d.img start.img || fail "image, SIGTERM at $at: the image changed"
    else
      shown=$("$binary" --image image/d.img --show ZOD.COM | grep '^Stands for:')
      [[ $shown == *ALT-W ]] || fail "image, SIGTERM at $at: ZOD.COM does not hold ALT-W ($shown)"
    fi
  done
else
  echo "signal_over_replacement: the image cases are skipped, mtools is not installed"
fi
((failures == 0)) || exit 1
echo "signal_over_replacement: a signal before the final step ends the run untouched, one after it changes no status"
