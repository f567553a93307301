#!/usr/bin/env bash
# The shell session inside the terminal under test: it shows a line of its own, runs
# razereze twice and reports to the harness through files in STATE_DIR.
#
#   inside.sh RAZEREZE WORK_DIR STATE_DIR SHAPE_QUERY [TERM]
#
# SHAPE_QUERY is "decrqss" where the terminal reports its cursor shape, "none" elsewhere.
# Files written: shape.before, run1.status, shape.after1, run2.status, shape.after2; the
# second run starts once the harness has created STATE_DIR/go2.
set -u
razereze=$1 work=$2 state=$3 shape_query=$4
if (($# > 4)); then export TERM=$5; fi
cd "$work" || exit 1

# Asks for the cursor style (DECRQSS for DECSCUSR) and the primary device attributes, which
# every terminal answers, so that the wait ends at once where the first goes unanswered.
query_cursor_shape() {
  local reply=none
  if [[ $shape_query == decrqss ]]; then
    local saved
    saved=$(stty -g)
    stty raw -echo
    printf '\eP$q q\e\\\e[c'
    IFS= read -r -d c -t 5 reply
    stty "$saved"
    if [[ $reply =~ 1\$r([0-9]*)\ q ]]; then reply=${BASH_REMATCH[1]:-0}; else reply=unanswered; fi
  fi
  echo "$reply" >"$state/$1"
}

wait_for_file() {
  local deadline=$((SECONDS + 60))
  until [[ -e $1 ]] || ((SECONDS > deadline)); do sleep 0.05; done
}

printf '\e[H\e[2J'
echo BEFORE-RAZEREZE
query_cursor_shape shape.before
"$razereze"
echo $? >"$state/run1.status"
echo
query_cursor_shape shape.after1
echo AFTER-RUN-1
wait_for_file "$state/go2"
"$razereze"
echo $? >"$state/run2.status"
echo
query_cursor_shape shape.after2
echo AFTER-RUN-2
exec sleep 600
