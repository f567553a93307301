#!/usr/bin/env bash
# The shell session inside the terminal under test: it shows a line of its own, runs
# razereze twice and reports to the harness through files in STATE_DIR.
#
#   inside.sh RAZEREZE WORK_DIR STATE_DIR SHAPE_QUERY [TERM]
#
# SHAPE_QUERY is "decrqss" where the terminal reports its cursor shape; "pixels" where the
# harness looks at the window instead: before any run (the terminal as it opened, so that no
# run can spoil what the pictures after them are compared with) and after the last one the
# screen then shows only a line of blanks and the cursor while the harness takes its pictures
# (STATE_DIR/NAME.ready, then the harness's NAME.done).
# Files written: run0.status, shape.before, run1.status, shape.after1, shape.before2 (decrqss
# only), run2.status, shape.after2; the first run starts once the harness has created
# STATE_DIR/go1, the second once it has created STATE_DIR/go2.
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

# Blanks printed with whatever attributes are in force show any that linger.
show_blanks_for_pictures() {
  [[ $shape_query == pixels ]] || return 0
  printf '\e[H\e[2J%79s\n' ''
  touch "$state/$1.ready"
  wait_for_file "$state/$1.done"
}

show_blanks_for_pictures pictures.before
# Run 0 starts in the terminal as it opened, one row short of 80 x 25 as xterm and most
# others open; the harness makes the window big enough and then leaves with Escape.
"$razereze"
echo $? >"$state/run0.status"
wait_for_file "$state/go1"

printf '\e[H\e[2J'
echo BEFORE-RAZEREZE
query_cursor_shape shape.before
# Nothing here ends razereze's last console line: on a terminal it ends it itself, so the
# line printed next (as a shell's prompt would be) starts on a line of its own.
"$razereze"
echo $? >"$state/run1.status"
query_cursor_shape shape.after1
echo AFTER-RUN-1
wait_for_file "$state/go2"
# The second run starts from a blinking style of the user's own, which it must give back
# blinking: cnorm may stop the blinking (xterm's ?12l) where it follows the style.
if [[ $shape_query == decrqss ]]; then
  printf '\e[3 q'
  query_cursor_shape shape.before2
fi
"$razereze"
echo $? >"$state/run2.status"
query_cursor_shape shape.after2
echo AFTER-RUN-2
[[ $shape_query == pixels ]] && wait_for_file "$state/pictures.go"
show_blanks_for_pictures pictures.after
exec sleep 600
