#!/usr/bin/env bash
# ./run from a copy of the source tree, with its real build: options and FILE go to
# razereze, the exit status is razereze's, and the sample run shows the settings before
# and after and removes its scratch directory unless --keep-scratch is given.
#
#   run_test.sh SOURCE_DIR
set -uo pipefail
(($# == 1)) || { echo "usage: $0 SOURCE_DIR" >&2; exit 64; }
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/razereze-run-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "run_test: $*" >&2; ((++failures)); }

# The copy builds in its own build/run, never in the tree under test.
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$scratch" -xf - &&
  mkdir "$scratch/tmp" "$scratch/cwd" || { echo "run_test: cannot copy $source_dir" >&2; exit 1; }
run=$scratch/run
export TMPDIR=$scratch/tmp CMAKE_BUILD_PARALLEL_LEVEL=2
cd "$scratch/cwd" || exit 1

# expect STATUS NAME COMMAND...: runs it with its output in $out and checks the status.
expect() {
  local wanted=$1 name=$2 status=0; shift 2
  out=$("$@" 2>"$scratch/stderr") || status=$?
  ((status == wanted)) ||
    fail "$name: status $status, expected $wanted; stderr: $(tail -n 5 "$scratch/stderr")"
}
has() { grep -qF -- "$2" <<<"$out" || fail "$1: the output lacks \"$2\": $out"; }
scratch_dirs() { find "$TMPDIR" -maxdepth 1 -name 'razereze-sample.*' | wc -l; }

expect 0 "--help" "$run" --help
has "--help" "--keep-scratch"
has "--help" "Usage: razereze "
expect 0 "--version" "$run" --version
has "--version" "razereze "
# razereze judges the options before any sample is made or reported.
expect 64 "an unknown option" "$run" --no-such-option
grep -qF -- "--no-such-option" "$scratch/stderr" || fail "an unknown option: razereze did not name it"
[[ -z $out ]] || fail "an unknown option: ./run reported a sample run: $out"
expect 64 "conflicting options" "$run" --show --set
[[ -z $out ]] || fail "conflicting options: ./run reported a sample run: $out"
(($(scratch_dirs) == 0)) || fail "a bad option made a scratch directory"

# ./run's own failure (here a build that cannot be configured) has a status razereze never
# gives; the copy is a second one, so that the first keeps its build.
broken=$scratch/broken
mkdir "$broken" && tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$broken" -xf - &&
  echo 'message(FATAL_ERROR "broken on purpose")' >>"$broken/CMakeLists.txt" ||
  fail "cannot make the broken copy"
expect 3 "a failed build" "$broken/run" --version
grep -qF "run: the build failed" "$scratch/stderr" || fail "a failed build: ./run did not say so"
rm -rf "$broken"

# A FILE, and ZOD.COM here, are razereze's to work on, where ./run was started.
bash "$scratch/scripts/sample_image.sh" "$scratch/cwd/OTHER.COM"
expect 0 "--show FILE" "$run" --show OTHER.COM
has "--show FILE" "File:        OTHER.COM"
expect 0 "--set FILE" "$run" --set --hotkey ALT-Q OTHER.COM </dev/null
[[ -f ZOD.BAK ]] || fail "--set FILE: no ZOD.BAK in the current directory"
expect 0 "--show after --set" "$run" --show OTHER.COM
has "--show after --set" "Stands for:  ALT-Q"
rm -f ZOD.BAK
# A name that is ./run's own option is a FILE after --.
expect 2 "-- --keep-scratch" "$run" --show -- --keep-scratch
grep -qF -- "--keep-scratch" "$scratch/stderr" || fail "-- --keep-scratch: razereze did not name the file"
(($(scratch_dirs) == 0)) || fail "a run on a FILE made a scratch directory"

# Without FILE and ZOD.COM: the sample, before and after, and no scratch directory left.
expect 0 "sample --set" "$run" --set --hotkey CTRL-Z </dev/null
has "sample --set" "Stands for:  CTRL-A"
has "sample --set" "Stands for:  CTRL-Z"
has "sample --set" "== What the run changed"
has "sample --set" "  Stands for: CTRL-A -> CTRL-Z"
grep -qF "== After the run (razereze ended with status 0)" <<<"$out" ||
  fail "sample --set: the report does not start a line of its own: $out"
(($(scratch_dirs) == 0)) || fail "sample --set: the scratch directory was left"
[[ ! -e ZOD.COM && ! -e ZOD.BAK ]] || fail "sample --set: files were made in the current directory"

expect 1 "sample without a terminal" "$run" </dev/null
(($(scratch_dirs) == 0)) || fail "sample without a terminal: the scratch directory was left"

expect 0 "sample --keep-scratch" "$run" --keep-scratch --set --no-password </dev/null
kept=$(find "$TMPDIR" -maxdepth 1 -name 'razereze-sample.*')
[[ -n $kept && -f $kept/ZOD.COM && -f $kept/ZOD.BAK ]] ||
  fail "sample --keep-scratch: no scratch directory with ZOD.COM and ZOD.BAK kept"
grep -qF "$kept" "$scratch/stderr" || fail "sample --keep-scratch: it does not say where the files are"

# The full-screen sample run in a pseudo-terminal: Enter at both prompts and Escape in the
# dialog, so that the empty password field is what the report must point out.
rm -rf "$TMPDIR"/razereze-sample.*
mkfifo "$scratch/keys"
TERM=xterm script -q -f -O "$scratch/screen.log" \
  -c "stty rows 25 cols 80; '$run'; echo \"status \$?\"" <"$scratch/keys" \
  >/dev/null 2>&1 &
script_pid=$!
exec 3>"$scratch/keys"
trap '' PIPE  # a run that ended early is reported below, not by a signal
prompt_seen=0
for _ in $(seq 600); do
  if grep -qa 'File To Be Altered' "$scratch/screen.log" 2>/dev/null; then prompt_seen=1; break; fi
  kill -0 "$script_pid" 2>/dev/null || break
  sleep 0.1
done
((prompt_seen)) || fail "full-screen sample: the file-name prompt did not appear"
screen_shows() {  # text: waits up to 20 s for it
  local _
  for _ in $(seq 200); do
    grep -qa "$1" "$scratch/screen.log" 2>/dev/null && return 0
    kill -0 "$script_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
printf '\r' >&3
screen_shows 'Enter Password' || fail "full-screen sample: the password prompt did not appear"
printf '\r' >&3
screen_shows 'The current Hot Key is' || fail "full-screen sample: the dialog did not appear"
printf '\033' >&3
wait "$script_pid"
exec 3>&-
log=$(tr -d '\r' <"$scratch/screen.log")
grep -qF "status 0" <<<"$log" || fail "full-screen sample: did not end with status 0: $(tail -c 400 <<<"$log")"
(($(grep -c 'Stands for:  CTRL-A' <<<"$log") == 2)) ||
  fail "full-screen sample: the settings are not shown unchanged before and after"
grep -qF "razereze: warning: the password field was empty, which stores no password" <<<"$log" ||
  fail "full-screen sample: razereze did not warn of the empty password field"
grep -qF "(the password field was left empty, which stores no password" <<<"$log" ||
  fail "full-screen sample: the report does not point out the empty password field"
(($(scratch_dirs) == 0)) || fail "full-screen sample: the scratch directory was left"

((failures == 0)) || exit 1
echo "run_test: ./run passes options and FILE on and cleans up after the sample run"
