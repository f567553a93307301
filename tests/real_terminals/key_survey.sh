#!/usr/bin/env bash
# By hand: what a real terminal sends for each key, and what `razereze --keys` makes of it.
# The terminal runs on an X server of its own (Xvfb), as the real-terminal tests start it;
# the keys are X key events (xdotool); `script` between the terminal and razereze logs the
# bytes that arrive. The table in docs/terminals.md was read off this.
#
#   key_survey.sh RAZEREZE SET-UP [KEY...]
#
# SET-UP: xterm, kitty, st, urxvt, tmux, tmux-extended-keys, tmux-meta-escape (xterm with
# metaSendsEscape around tmux), screen, alacritty, alacritty-ctrl-digit, mlterm,
# xfce4-terminal, foot (in weston), konsole or konsole-ctrl-digit (the -ctrl-digit ones with a
# key binding that sends kitty's report for Ctrl+1), each started as its real-terminal row
# starts it. KEY: xdotool key names (default: a list of Ctrl, Alt and Ctrl+Alt combinations).
# KEY_GAP (seconds, default 0.8) is the time between keys; below tmux's escape-time (0.5 s)
# an Escape joins the next key.
set -uo pipefail
# shellcheck source=konsole.sh
source "$(dirname "$0")/konsole.sh"
# shellcheck source=starts.sh
source "$(dirname "$0")/starts.sh"
(($# >= 2)) || { echo "usage: $0 RAZEREZE SET-UP [KEY...]" >&2; exit 64; }
[[ -x $1 ]] || { echo "key_survey: $1 is no program that can be run" >&2; exit 64; }
razereze=$(realpath "$1") setup=$2; shift 2
keys=("$@")
((${#keys[@]})) || keys=(ctrl+a ctrl+c ctrl+z ctrl+backslash ctrl+bracketright ctrl+bracketleft
  ctrl+i ctrl+m ctrl+1 ctrl+2 ctrl+3 ctrl+4 ctrl+5 ctrl+6 ctrl+7 ctrl+8 ctrl+9 ctrl+0
  ctrl+minus ctrl+equal ctrl+apostrophe ctrl+grave ctrl+comma ctrl+period ctrl+slash
  alt+q alt+shift+q alt+1 alt+minus alt+bracketleft ctrl+alt+q ctrl+alt+1)
gap=${KEY_GAP:-0.8}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/razereze-key-survey.XXXXXX")
mkdir "$scratch/home" && chmod 700 "$scratch" || exit 1
export HOME=$scratch/home LANG=C.UTF-8 LC_ALL=C.UTF-8 SCREENDIR=$scratch/screen-sockets
mkdir -m 700 "$SCREENDIR"
unset NO_COLOR ESCDELAY COLORTERM TMUX TMUX_PANE STY WINDOW XDG_CONFIG_HOME XDG_CACHE_HOME \
  XDG_DATA_HOME XAUTHORITY XENVIRONMENT
tmux_socket=razereze-survey-$$
started_pids=()
process_groups=()  # wrappers started in process groups of their own, with all they start
cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null
  screen -S "razereze-survey-$$" -X quit >/dev/null 2>&1
  local pid
  [[ -s $scratch/session.pids ]] && xargs kill <"$scratch/session.pids" 2>/dev/null
  # A session bus outlives dbus-run-session when that is killed: the whole group goes.
  for pid in "${process_groups[@]}"; do kill -- "-$pid" 2>/dev/null; done
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# The session inside the terminal: razereze --keys, its input and output logged. Each one
# adds its process number to a list, as a multiplexer may keep it running after the terminal
# has gone, and a shortcut of the terminal's may have opened more of them (mlterm's Ctrl+F1).
printf '#!/bin/sh\necho $$ >>%q\nexec script -q -f -I %q -O %q -c %q\n' "$scratch/session.pids" \
  "$scratch/in.log" "$scratch/out.log" "$razereze --keys" >"$scratch/session.sh"
chmod +x "$scratch/session.sh"
: >"$scratch/in.log"
: >"$scratch/out.log"

display=$((200 + $$ % 500))
for _ in 1 2 3 4 5 6 7 8 9 10; do
  : >"$scratch/display"
  # -noreset keeps the root window's AT_SPI_BUS property (Konsole's) while no client is connected.
  Xvfb ":$display" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$scratch/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s $scratch/display ]] || ! kill -0 "$xvfb_pid" 2>/dev/null && break
    sleep 0.05
  done
  if [[ -s $scratch/display ]]; then started_pids+=("$xvfb_pid"); break; fi
  display=$((display + 1))
done
[[ -s $scratch/display ]] || { echo "key_survey: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display

xterm_command=(xterm -fa 'DejaVu Sans Mono' -fs 10 -geometry 80x26)
case $setup in
  xterm) command=("${xterm_command[@]}" -e "$scratch/session.sh") ;;
  kitty) command=(env LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o font_size=10
                  -o initial_window_width=80c -o initial_window_height=26c "$scratch/session.sh") ;;
  st) command=(st -g 80x26 -f 'DejaVu Sans Mono:size=10' -e "$scratch/session.sh") ;;
  urxvt) command=(urxvt +sb -geometry 80x26 -fn 'xft:DejaVu Sans Mono:size=10' -e "$scratch/session.sh") ;;
  tmux | tmux-extended-keys | tmux-meta-escape)
    configuration=/dev/null
    if [[ $setup == tmux-extended-keys ]]; then
      configuration=$scratch/tmux.conf
      echo 'set -g extended-keys on' >"$configuration"
    fi
    [[ $setup == tmux-meta-escape ]] && xterm_command+=(-xrm 'XTerm*metaSendsEscape: true')
    command=("${xterm_command[@]}" -e tmux -L "$tmux_socket" -f "$configuration" new-session
             "$scratch/session.sh") ;;
  screen) command=("${xterm_command[@]}" -e screen -c /dev/null -S "razereze-survey-$$"
                   "$scratch/session.sh") ;;
  alacritty) command=(run_alacritty 26 "$scratch/session.sh") ;;
  alacritty-ctrl-digit)
    command=(run_alacritty 26 "$scratch/session.sh" -o "$alacritty_ctrl_digit_binding") ;;
  mlterm) command=(run_mlterm 26 "$scratch/session.sh") ;;
  xfce4-terminal)
    command=(run_xfce4_terminal 26 "$scratch/session.sh")
    window_class=xfce4-terminal ;;
  foot)
    export XDG_RUNTIME_DIR=$scratch/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    run_weston >"$scratch/weston.log" 2>&1 &
    started_pids+=($!)
    for _ in $(seq 100); do weston_ready && break; sleep 0.1; done
    weston_ready || { echo "key_survey: weston did not start: $(tail -n 3 "$scratch/weston.log")" >&2; exit 1; }
    # As in its row: 80 x 25, as weston lets nothing resize it.
    command=(run_foot 25 "$scratch/session.sh" "$scratch/foot.ini" "$scratch/foot.dump")
    window_of_weston=1 ;;
  konsole | konsole-ctrl-digit)
    konsole_options=()
    if [[ $setup == konsole-ctrl-digit ]]; then
      write_ctrl_digit_bindings || exit 1
      konsole_options=(-p KeyBindings=ctrl-digit)
    fi
    export XDG_RUNTIME_DIR=$scratch/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    command=(run_konsole "$scratch/konsole.bus" 26 "$scratch/session.sh" "${konsole_options[@]}")
    window_class=konsole ;;
  *) echo "key_survey: no set-up named '$setup'" >&2; exit 64 ;;
esac
"${command[@]}" >"$scratch/terminal.log" 2>&1 &
terminal_pid=$!
if [[ -n ${window_class:-} ]]; then
  # Started through a wrapper: the window is found by its class, the group ended at the end.
  process_groups+=("$terminal_pid")
  window=$(timeout 20 xdotool search --sync --onlyvisible --class "$window_class" | head -n 1)
elif [[ -n ${window_of_weston:-} ]]; then
  # The keys go to weston's window, which passes them to foot.
  started_pids+=("$terminal_pid")
  for _ in $(seq 200); do window=$(weston_window) && [[ -n $window ]] && break; sleep 0.1; done
else
  started_pids+=("$terminal_pid")
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$terminal_pid" 2>/dev/null |
             head -n 1)
  [[ -n $window ]] || window=$(timeout 10 xdotool search --sync --onlyvisible --name . | head -n 1)
fi
if [[ -z $window ]]; then
  echo "key_survey: $setup opened no window: $(tail -n 3 "$scratch/terminal.log")" >&2
  exit 1
fi
xdotool windowfocus --sync "$window"
for _ in $(seq 100); do grep -q 'Keyboard:' "$scratch/out.log" && break; sleep 0.1; done

plain_text() { sed 's/\x1b\[[0-9;?>=]*[a-zA-Z]//g' | tr -d '\r'; }
plain_text <"$scratch/out.log" | grep -ao 'Keyboard: .*'
for key in "${keys[@]}"; do
  bytes_before=$(stat -c %s "$scratch/in.log") lines_before=$(stat -c %s "$scratch/out.log")
  xdotool key "$key"
  sleep "$gap"
  arrived=$(tail -c +"$((bytes_before + 1))" "$scratch/in.log" | od -An -c | tr -s ' \n' ' ')
  shown=$(tail -c +"$((lines_before + 1))" "$scratch/out.log" | plain_text |
    grep -ao 'key 0x.*' | tr -s ' ' | paste -sd '|')
  printf '%-18s %-26s %s\n' "$key" "${arrived:- (nothing)}" "${shown:--}"
done
xdotool key Escape
sleep 0.1
xdotool key Escape
