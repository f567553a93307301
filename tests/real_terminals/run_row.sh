#!/usr/bin/env bash
# Runs the built razereze in one real terminal (a row of terminals.sh) on an X server of its
# own (Xvfb), presses keys as X key events (xdotool), reads the terminal's screen back and
# checks it cell by cell against the expected screens.
#
#   run_row.sh ROW RAZEREZE SCREEN_GRID WINDOW_PIXELS RESULT_DIR
#
# Prints one line per check (PASS, FAIL or SKIP with the reason) and writes them to
# RESULT_DIR/ROW.txt. Exit status: 0 when every check passes or is skipped, 1 when one
# fails, 77 when the terminal cannot start on this machine (the reason is printed).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=terminals.sh
source "$here/terminals.sh"
# shellcheck source=konsole.sh
source "$here/konsole.sh"
# shellcheck source=starts.sh
source "$here/starts.sh"

row=$1 razereze=$(realpath "$2") screen_grid=$(realpath "$3") window_pixels=$(realpath "$4")
result_dir=$5
Rows=25
# The rows the terminal has now: it opens one short of 80 x 25 (see small_start).
screen_rows=$((Rows - 1))
ChoiceRow=15  # the dialog's line with the key chosen, counted from 1
window_rows=25
ctrl_a_keys=(ctrl+a)
attributes_skip=''  # why neither a dump nor the pictures can show the attributes
grow_skip=''        # why the window cannot be made bigger from outside
cell_area=''        # where the cells lie in the window's pictures (LEFT TOP WIDTH HEIGHT), if
                    # the window holds more than the cells and a thin border
terminal_log_ignore=''  # lines of the terminal's log that are about its host, not the program
WaitSeconds=8
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# Each terminal starts as on a fresh login: none of the caller's terminal, multiplexer or
# colour settings, and a home of its own (no ~/.Xdefaults, ~/.tmux.conf or ~/.screenrc).
unset NO_COLOR ESCDELAY COLORTERM TMUX TMUX_PANE STY WINDOW XDG_CONFIG_HOME XDG_CACHE_HOME \
  XDG_DATA_HOME XAUTHORITY XENVIRONMENT

trim() { local s=$1; s=${s#"${s%%[! ]*}"}; printf '%s' "${s%"${s##*[! ]}"}"; }

definition=$(terminal_rows |
  awk -F'|' -v row="$row" '{ name = $1; gsub(/ /, "", name) } name == row')
if [[ -z $definition ]]; then
  echo "run_row.sh: no terminal row named '$row' in terminals.sh" >&2
  exit 64
fi
IFS='|' read -r _ terminal inner_term ctrl_digit after_exit read_back packages <<<"$definition"
terminal=$(trim "$terminal") inner_term=$(trim "$inner_term")
ctrl_digit=$(trim "$ctrl_digit") after_exit=$(trim "$after_exit")
read_back=$(trim "$read_back") packages=$(trim "$packages")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/razereze-real-terminal-$row.XXXXXX")
mkdir -p "$scratch/work" "$scratch/state" "$scratch/print" "$scratch/home" "$result_dir"
export HOME=$scratch/home
results=$result_dir/$row.txt
: >"$results"
started_pids=()
process_groups=()  # wrappers started in process groups of their own, with all they start
tmux_socket=razereze-rt-$$-$row
screen_session=rt  # its sockets are in this run's own SCREENDIR
export SCREENDIR=$scratch/screen-sockets
mkdir -m 700 "$SCREENDIR"
failed=0

cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null
  screen -S "$screen_session" -X quit >/dev/null 2>&1
  local pid
  # A session bus outlives dbus-run-session when that is killed: the whole group goes.
  for pid in "${process_groups[@]}"; do kill -- "-$pid" 2>/dev/null; done
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null; done
  if ((failed)); then
    echo "logs and screens kept in $scratch"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT

skip_row() {
  failed=1  # keeps the logs
  echo "SKIP $row: $*"
  echo "row SKIP $*" >>"$results"
  exit 77
}

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }

# Runs a command until it succeeds or SECONDS have passed.
# A command may set poll_stop to give up before the deadline.
poll() {
  local seconds=$1; shift
  local deadline=$(($(now_ms) + seconds * 1000))
  poll_stop=0
  until "$@"; do
    ((poll_stop)) || (($(now_ms) > deadline)) && return 1
    sleep 0.05
  done
}

# ---- results --------------------------------------------------------------------------

declare -A verdict reason
check_order=(small-start first-frame dialog ctrl+1 alt+q ctrl+a restored-screen attributes cursor-shape
             terminal-log)

# Records a check's outcome; a check that failed once stays failed.
report() {
  local check=$1 outcome=$2; shift 2
  echo "$outcome $check${*:+: $*}"
  if [[ ${verdict[$check]:-} == FAIL ]]; then return; fi
  if [[ $outcome == PASS && ${verdict[$check]:-} == SKIP ]]; then return; fi
  verdict[$check]=$outcome reason[$check]="$*"
  [[ $outcome == FAIL ]] && failed=1
}

summarise() {
  local check
  echo "== $row (screen read back by $read_back; packages: $packages)" | tee -a "$results"
  for check in "${check_order[@]}"; do
    if [[ -z ${verdict[$check]:-} ]]; then
      verdict[$check]=FAIL reason[$check]="not reached"
      failed=1
    fi
    printf '%-16s %s%s\n' "$check" "${verdict[$check]}" "${reason[$check]:+ (${reason[$check]})}" |
      tee -a "$results"
  done
}

# ---- the X server ---------------------------------------------------------------------

start_display() {
  command -v Xvfb >/dev/null || skip_row "Xvfb is not installed"
  command -v xdotool >/dev/null || skip_row "xdotool is not installed"
  command -v xwd >/dev/null || skip_row "xwd (x11-apps) is not installed"
  # Display numbers from 200 on, away from the ones people start by hand; a number that
  # another server holds makes Xvfb end at once, and the next is tried. With -displayfd
  # the server writes the number when it is ready for clients. -noreset keeps what the row
  # puts on the root window (Konsole's accessibility bus) while no client is connected.
  local display=$((200 + $$ % 500)) attempt xvfb_pid
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    : >"$scratch/display"
    Xvfb ":$display" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
      3>"$scratch/display" 2>"$scratch/xvfb.log" &
    xvfb_pid=$!
    if poll 10 xvfb_answered "$xvfb_pid"; then
      started_pids+=("$xvfb_pid")
      export DISPLAY=:$display
      return
    fi
    kill "$xvfb_pid" 2>/dev/null
    display=$((display + 1))
  done
  skip_row "Xvfb did not start: $(tail -n 3 "$scratch/xvfb.log")"
}

# True once the server wrote its display number; false at once if it has ended.
xvfb_answered() {
  [[ -s $scratch/display ]] && return 0
  kill -0 "$1" 2>/dev/null || poll_stop=1
  return 1
}

# Waits for the terminal's window and gives it the keyboard focus.
focus_window() {
  local pid=$1 log=$2
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  [[ -n $window ]] || skip_row "$terminal opened no window: $(tail -n 3 "$log")"
  xdotool windowfocus --sync "$window"
}

# The same for a terminal started through a wrapper (dbus-run-session), by window class.
focus_window_of_class() {
  local class=$1 log=$2
  window=$(timeout 20 xdotool search --sync --onlyvisible --class "$class" 2>/dev/null | head -n 1)
  [[ -n $window ]] || skip_row "$terminal opened no window: $(tail -n 3 "$log")"
  xdotool windowfocus --sync "$window"
}

# ---- the terminals --------------------------------------------------------------------
#
# start_<terminal> starts it on the session script and sets:
#   read_text        a command printing the screen dump whose text is checked
#   read_attributes  the same for the attributes after exit, or empty where only the
#                    pictures show them
#   shape_query      "decrqss" where the shell can ask the cursor shape, else "pixels": the
#                    harness looks at the window (window_rows high, the top 25 rows) instead
#   terminal_log     the file with what the (outer) terminal printed on stderr
#   ctrl_a_keys      the keys that send Ctrl+A to the program (screen takes Ctrl+A itself)

# Writes the script the terminal runs: the shell session of inside.sh.
write_session() {
  local prelude=$1
  {
    echo '#!/usr/bin/env bash'
    [[ -n $prelude ]] && printf "printf '%s'\n" "$prelude"
    printf 'exec %q %q %q %q %q' "$here/inside.sh" "$razereze" "$scratch/work" \
      "$scratch/state" "$shape_query"
    [[ $inner_term != - ]] && printf ' %q' "$inner_term"
    echo
  } >"$scratch/session.sh"
  chmod +x "$scratch/session.sh"
}

# xterm as Debian ships it, with its print-immediate action on a key of its own.
xterm_options=(-fa 'DejaVu Sans Mono' -fs 10
  -xrm "XTerm*printFileImmediate: $scratch/print/xterm"
  -xrm 'XTerm*printModeImmediate: 2'
  -xrm 'XTerm*printOptsImmediate: 1'
  -xrm 'XTerm*VT100.translations: #override Ctrl Shift <Key>F12: print-immediate()')

read_xterm_print() {
  rm -f "$scratch"/print/xterm*
  xdotool key ctrl+shift+F12
  poll 5 xterm_print_complete || return 1
  cat "$scratch"/print/xterm*
}

# The print is written in one go; it is whole once it has every row and stops growing.
xterm_print_complete() {
  local file size
  file=$(ls "$scratch"/print/xterm* 2>/dev/null | head -n 1)
  [[ -n $file ]] || return 1
  size=$(stat -c %s "$file")
  sleep 0.02
  [[ $size == "$(stat -c %s "$file")" ]] && (($(wc -l <"$file") >= screen_rows))
}

need_xterm() { command -v xterm >/dev/null || skip_row "xterm is not installed"; }

start_xterm() {
  need_xterm
  shape_query=decrqss
  write_session ''
  terminal_log=$scratch/terminal.log
  xterm "${xterm_options[@]}" -xrm 'XTerm*cursorUnderLine: true' -geometry "80x$screen_rows" \
    -e "$scratch/session.sh" >"$terminal_log" 2>&1 &
  started_pids+=($!)
  focus_window $! "$terminal_log"
  read_text=read_xterm_print read_attributes=read_xterm_print
}

start_kitty() {
  command -v kitty >/dev/null || skip_row "kitty is not installed"
  shape_query=decrqss
  write_session ''
  terminal_log=$scratch/terminal.log
  kitty_socket=$scratch/kitty.socket
  LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o allow_remote_control=yes \
    --listen-on "unix:$kitty_socket" -o font_family='DejaVu Sans Mono' -o font_size=10 \
    -o initial_window_width=80c -o initial_window_height="${screen_rows}c" -o remember_window_size=no \
    -o window_padding_width=0 "$scratch/session.sh" >"$terminal_log" 2>&1 &
  started_pids+=($!)
  focus_window $! "$terminal_log"
  read_text=read_kitty read_attributes=read_kitty
}

read_kitty() { kitty @ --to "unix:$kitty_socket" get-text --ansi; }

grow_kitty() {
  kitty @ --to "unix:$kitty_socket" resize-os-window --unit cells --width 80 --height "$Rows"
}

# st writes everything it receives to its -o file too; the session turns that off (CSI 4 i),
# so that the file holds only what printscreen dumps: the screen's text, one line per row.
start_st() {
  command -v st >/dev/null || skip_row "st (stterm) is not installed"
  shape_query=pixels  # st neither reports its cursor shape nor dumps attributes
  write_session '\033[4i'
  terminal_log=$scratch/terminal.log
  st_dump=$scratch/st.dump
  st -g "80x$screen_rows" -f 'DejaVu Sans Mono:size=10' -o "$st_dump" -e "$scratch/session.sh" \
    >"$terminal_log" 2>&1 &
  started_pids+=($!)
  focus_window $! "$terminal_log"
  read_text=read_st read_attributes=
}

read_st() {
  local offset
  offset=$(stat -c %s "$st_dump")
  xdotool key shift+Print
  poll 5 st_dump_grown "$offset" || return 1
  tail -c +"$((offset + 1))" "$st_dump" | tail -n "$screen_rows"
}

st_dump_grown() { (($(tail -c +"$(($1 + 1))" "$st_dump" | wc -l) >= screen_rows)); }

start_urxvt() {
  command -v urxvt >/dev/null || skip_row "urxvt (rxvt-unicode) is not installed"
  shape_query=pixels
  write_session ''
  terminal_log=$scratch/terminal.log
  urxvt_dump=$scratch/urxvt.dump
  urxvt +sb -geometry "80x$screen_rows" -fn 'xft:DejaVu Sans Mono:size=10' -perl-lib "$here/urxvt" \
    -pe screen-dump -xrm "URxvt.screen-dump.file: $urxvt_dump" \
    -xrm 'URxvt.keysym.C-S-F12: screen-dump:write' -e "$scratch/session.sh" \
    >"$terminal_log" 2>&1 &
  started_pids+=($!)
  focus_window $! "$terminal_log"
  read_text=read_urxvt read_attributes=read_urxvt
}

read_urxvt() {
  rm -f "$urxvt_dump"
  xdotool key ctrl+shift+F12
  poll 5 test -e "$urxvt_dump" || return 1
  cat "$urxvt_dump"
}

# tmux in Debian's xterm, one row taller for tmux's status line. The xterm's cursor is an
# underline, as a user may set it, so that the pictures tell whether it is given back.
start_tmux() {
  local configuration=${1:-/dev/null}
  command -v tmux >/dev/null || skip_row "tmux is not installed"
  need_xterm
  shape_query=pixels window_rows=26
  write_session ''
  terminal_log=$scratch/terminal.log
  xterm "${xterm_options[@]}" -xrm 'XTerm*cursorUnderLine: true' \
    -geometry "80x$((window_rows - 1))" -e tmux -L "$tmux_socket" -f "$configuration" new-session -s rt "$scratch/session.sh" \
    >"$terminal_log" 2>&1 &
  started_pids+=($!)
  focus_window $! "$terminal_log"
  read_text=read_tmux read_attributes=read_tmux
}

start_tmux-extended-keys() {
  echo 'set -g extended-keys on' >"$scratch/tmux.conf"
  start_tmux "$scratch/tmux.conf"
}

read_tmux() { tmux -L "$tmux_socket" capture-pane -p -e -t rt; }

# GNU screen in Debian's xterm with /etc/screenrc only (-c /dev/null keeps ~/.screenrc out).
# Its hardcopy keeps only the low byte of each character (a frame corner becomes "T"), so the
# screen is read from the xterm it shows in, which it fills (hardstatus is off). The xterm's
# cursor is an underline, as for tmux.
start_screen() {
  command -v screen >/dev/null || skip_row "GNU screen is not installed"
  need_xterm
  shape_query=pixels
  ctrl_a_keys=(ctrl+a a)  # Ctrl+A is screen's command key; Ctrl+A a sends it on
  write_session ''
  terminal_log=$scratch/terminal.log
  xterm "${xterm_options[@]}" -xrm 'XTerm*cursorUnderLine: true' -geometry "80x$screen_rows" \
    -e screen -c /dev/null -S "$screen_session" "$scratch/session.sh" >"$terminal_log" 2>&1 &
  started_pids+=($!)
  focus_window $! "$terminal_log"
  read_text=read_xterm_print read_attributes=read_xterm_print
}

# What the terminal shows, as the X primary selection of a drag over the whole window (the
# program asks for no mouse reports): the text of terminals that can give it no other
# way. A click takes the selection away again, before anything else is looked at.
read_selection() {
  local x y width height
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
  width=$WIDTH height=$HEIGHT
  xdotool mousemove --window "$window" 1 1 mousedown 1 \
    mousemove --window "$window" $((width / 2)) $((height / 2)) \
    mousemove --window "$window" $((width - 1)) $((height - 1)) mouseup 1
  sleep 0.1
  timeout 5 xclip -o -selection primary
  xdotool mousemove --window "$window" 1 1 click 1
}

need_xclip() { command -v xclip >/dev/null || skip_row "xclip is not installed"; }

# Grows the window by whole rows of the cell height it has now (a terminal without size
# hints in cells, and no padding).
grow_by_cells() {
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool windowsize "$window" "$WIDTH" \
    $(((HEIGHT * window_rows + screen_rows - 1) / screen_rows))
}

start_alacritty() {
  local alacritty_options=("$@")
  command -v alacritty >/dev/null || skip_row "alacritty is not installed"
  need_xclip
  shape_query=pixels
  write_session ''
  terminal_log=$scratch/terminal.log
  run_alacritty "$screen_rows" "$scratch/session.sh" "${alacritty_options[@]}" \
    >"$terminal_log" 2>&1 &
  started_pids+=($!)
  focus_window $! "$terminal_log"
  read_text=read_selection read_attributes=
}

grow_alacritty() { grow_by_cells; }

# alacritty with a key binding of the user's own (alacritty_ctrl_digit_binding).
start_alacritty-ctrl-digit() { start_alacritty -o "$alacritty_ctrl_digit_binding"; }

grow_alacritty-ctrl-digit() { grow_by_cells; }

# The text comes from mlterm's snapshot command (run_mlterm binds it to Ctrl+Shift+F12).
start_mlterm() {
  command -v mlterm >/dev/null || skip_row "mlterm is not installed"
  shape_query=pixels
  write_session ''
  terminal_log=$scratch/terminal.log
  run_mlterm "$screen_rows" "$scratch/session.sh" >"$terminal_log" 2>&1 &
  started_pids+=($!)
  focus_window $! "$terminal_log"
  read_text=read_mlterm read_attributes=
}

read_mlterm() {
  rm -f "$HOME"/.mlterm/*.snp
  xdotool key ctrl+shift+F12
  poll 5 mlterm_snapshot_written || return 1
  cat "$HOME"/.mlterm/*.snp
}

mlterm_snapshot_written() { compgen -G "$HOME/.mlterm/*.snp" >/dev/null && sleep 0.05; }

# xfce4-terminal on a session bus of its own, all in a process group of its own.
start_xfce4-terminal() {
  command -v xfce4-terminal >/dev/null || skip_row "xfce4-terminal is not installed"
  command -v dbus-run-session >/dev/null || skip_row "dbus-run-session (dbus) is not installed"
  need_xclip
  shape_query=pixels
  write_session ''
  terminal_log=$scratch/terminal.log
  run_xfce4_terminal "$screen_rows" "$scratch/session.sh" >"$terminal_log" 2>&1 &
  process_groups+=($!)
  focus_window_of_class xfce4-terminal "$terminal_log"
  read_text=read_selection read_attributes=
}

# Konsole gives its screen's text only to accessibility clients: Qt's bridge (at-spi's
# protocol) serves it on the bus that the root window's AT_SPI_BUS property names, read when
# Konsole starts; here that is the row's own session bus, so no at-spi daemon is started. The
# text comes from the terminal widget's accessible object (D-Bus calls with dbus-send); the
# attributes and the cursor shape come from pictures, in the cells found in them (Konsole's
# toolbar lies above). All of it runs in a process group of its own, ended at the end.
start_konsole() {
  local konsole_options=("$@")
  command -v konsole >/dev/null || skip_row "konsole is not installed"
  command -v dbus-run-session >/dev/null || skip_row "dbus-run-session (dbus) is not installed"
  command -v dbus-send >/dev/null || skip_row "dbus-send (dbus) is not installed"
  command -v xprop >/dev/null || skip_row "xprop (x11-utils) is not installed"
  shape_query=pixels
  write_session ''
  terminal_log=$scratch/terminal.log
  konsole_bus_file=$scratch/konsole.bus
  export XDG_RUNTIME_DIR=$scratch/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  run_konsole "$konsole_bus_file" "$screen_rows" "$scratch/session.sh" "${konsole_options[@]}" \
    >"$terminal_log" 2>&1 &
  process_groups+=($!)
  focus_window_of_class konsole "$terminal_log"
  konsole_bus=$(<"$konsole_bus_file")
  poll 20 konsole_terminal_found ||
    skip_row "Konsole gave no accessible terminal on its bus: $(tail -n 3 "$terminal_log")"
  # Konsole's own sizing leaves it a column or a row off: the window is set to 80 x 24 here.
  size_konsole 80 "$screen_rows" || skip_row "Konsole's window did not take 80 x $screen_rows cells"
  konsole_widget_cells
  read_text=read_konsole read_attributes=
}

# Konsole with a key binding of the user's own (write_ctrl_digit_bindings).
start_konsole-ctrl-digit() {
  [[ -r $ctrl_digit_bindings ]] ||
    skip_row "Konsole's default key bindings ($ctrl_digit_bindings) are not there"
  write_ctrl_digit_bindings || skip_row "the key bindings could not be written to $HOME"
  start_konsole -p KeyBindings=ctrl-digit
}

grow_konsole-ctrl-digit() { grow_konsole; }

# A call on one of Konsole's accessible objects; the reply as plain values ("   value" lines).
konsole_call() {
  local path=$1 method=$2; shift 2
  dbus-send --bus="$konsole_bus" --print-reply=literal --dest="$konsole_accessible_bus_name" \
    "$path" "$method" "$@"
}

# Finds the bus connection that serves Konsole's accessible objects (not the one that owns
# org.kde.konsole-PID) and the terminal widget's object in its tree.
konsole_terminal_found() {
  local name role
  for name in $(dbus-send --bus="$konsole_bus" --print-reply=literal --dest=org.freedesktop.DBus \
                  /org/freedesktop/DBus org.freedesktop.DBus.ListNames | grep -o ':[0-9.]*'); do
    konsole_accessible_bus_name=$name
    role=$(konsole_call /org/a11y/atspi/accessible/root org.a11y.atspi.Accessible.GetRoleName \
             2>/dev/null)
    [[ $(trim "$role") == application ]] || continue
    konsole_terminal=$(accessible_terminal_below /org/a11y/atspi/accessible/root) && return 0
  done
  return 1
}

# The first object of role "terminal" below PATH, depth first, past the menus and toolbars.
accessible_terminal_below() {
  local path=$1 role child
  role=$(trim "$(konsole_call "$path" org.a11y.atspi.Accessible.GetRoleName 2>/dev/null)")
  case $role in
    terminal) echo "$path"; return 0 ;;
    'menu bar' | 'tool bar' | 'popup menu' | '') return 1 ;;
  esac
  for child in $(konsole_call "$path" org.a11y.atspi.Accessible.GetChildren 2>/dev/null |
                   grep -o '/org/a11y/atspi/accessible/[0-9]*'); do
    accessible_terminal_below "$child" && return 0
  done
  return 1
}

# The text's first line comes after the three blanks of dbus-send's indent.
read_konsole() {
  konsole_call "$konsole_terminal" org.a11y.atspi.Text.GetText int32:0 int32:-1 | sed '1s/^   //'
}

# Sets konsole_columns, konsole_rows and the cell's size in pixels from the terminal widget:
# the text has a character for every cell, and the last one lies in the last column and row.
konsole_cells() {
  local count extents
  count=$(konsole_call "$konsole_terminal" org.freedesktop.DBus.Properties.Get \
            string:org.a11y.atspi.Text string:CharacterCount 2>/dev/null | awk '{ print $NF }')
  [[ $count =~ ^[0-9]+$ ]] && ((count > 0)) || return 1
  # shellcheck disable=SC2207  # four numbers
  extents=($(konsole_call "$konsole_terminal" org.a11y.atspi.Text.GetCharacterExtents \
               int32:$((count - 1)) uint32:0 2>/dev/null | awk '{ print $NF }'))
  ((${#extents[@]} == 4 && extents[2] > 0 && extents[3] > 0)) || return 1
  konsole_cell_width=${extents[2]} konsole_cell_height=${extents[3]}
  konsole_columns=$((extents[0] / konsole_cell_width + 1))
  konsole_rows=$((extents[1] / konsole_cell_height + 1))
}

konsole_has_cells() { konsole_cells && ((konsole_columns == $1 && konsole_rows == $2)); }

# Konsole has no size steps: the window changes by whole cells from what it holds now.
size_konsole() {
  local columns=$1 rows=$2
  konsole_cells || return 1
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool windowsize "$window" $((WIDTH + (columns - konsole_columns) * konsole_cell_width)) \
    $((HEIGHT + (rows - konsole_rows) * konsole_cell_height))
  poll 5 konsole_has_cells "$columns" "$rows"
}

# Until the first frame shows where the cells are, they are taken to start at the terminal
# widget's corner: Konsole keeps a border of a few pixels inside it, where no cursor is drawn.
konsole_widget_cells() {
  local extents
  # shellcheck disable=SC2207  # four numbers
  extents=($(konsole_call "$konsole_terminal" org.a11y.atspi.Component.GetExtents uint32:0 |
               awk '/int32/ { print $NF }'))
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y)=')"
  cell_area="$((extents[0] - X)) $((extents[1] - Y)) $((80 * konsole_cell_width))"
  cell_area+=" $((konsole_rows * konsole_cell_height))"
}

# Grows the window to 80 x 25 and finds the cells in its pictures: once the first frame shows,
# every cell has the PC's blue behind it.
grow_konsole() {
  if ! size_konsole 80 "$Rows"; then
    report small-start FAIL "Konsole's window did not take 80 x $Rows cells"
    return
  fi
  poll "$WaitSeconds" konsole_cells_pictured && return
  report small-start FAIL "no cells of 80 x $Rows in the pictures of Konsole's window (the" \
    "PC's blue fills $cell_area)"
  cell_area=''
}

konsole_cells_pictured() {
  cell_area=$(xwd -silent -id "$window" | "$window_pixels" --box 0000AA)
  [[ $cell_area == *" $((80 * konsole_cell_width)) $((Rows * konsole_cell_height))" ]]
}

# foot in weston (see run_foot); it pipes the visible text to a command on a key of its own.
start_foot() {
  command -v foot >/dev/null || skip_row "foot is not installed"
  command -v weston >/dev/null || skip_row "weston is not installed"
  command -v xwininfo >/dev/null || skip_row "xwininfo (x11-utils) is not installed"
  shape_query=decrqss
  attributes_skip="foot gives its text only, and its window lies inside weston's"
  grow_skip="weston lets no other client resize foot's window: it opens at 80 x 25"
  # weston has no input method; foot says so.
  terminal_log_ignore='text input interface not implemented by compositor'

  screen_rows=$Rows
  write_session ''
  terminal_log=$scratch/terminal.log
  export XDG_RUNTIME_DIR=$scratch/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  run_weston >"$scratch/weston.log" 2>&1 &
  started_pids+=($!)
  poll 10 weston_ready || skip_row "weston did not start: $(tail -n 3 "$scratch/weston.log")"
  foot_dump=$scratch/foot.dump
  run_foot "$screen_rows" "$scratch/session.sh" "$scratch/foot.ini" "$foot_dump" \
    >"$terminal_log" 2>&1 &
  started_pids+=($!)
  poll 20 weston_window_shown
  [[ -n $window ]] || skip_row "weston opened no window: $(tail -n 3 "$scratch/weston.log")"
  xdotool windowfocus --sync "$window"
  read_text=read_foot read_attributes=
}

weston_window_shown() {
  window=$(weston_window)
  [[ -n $window ]]
}

read_foot() {
  rm -f "$foot_dump"
  xdotool key ctrl+shift+F12
  poll 5 test -e "$foot_dump" || return 1
  cat "$foot_dump"
}

# Makes the window big enough for the screen; grow_<terminal> where the terminal needs its
# own way. The X server has no window manager: the harness resizes the window itself, in
# cells by the size hints the terminal sets.
grow_window() {
  if declare -F "grow_$terminal" >/dev/null; then
    "grow_$terminal"
  else
    xdotool windowsize --usehints "$window" 80 "$window_rows"
  fi
}

# ---- expected screens -----------------------------------------------------------------

# The dialog over the main window, with the stored hot key and, once a key was pressed,
# the choice.
expected_dialog() {
  local current=$1 selected=$2
  local choice='Press ESC to leave a current Hot-Key unchanged.'
  # The choice takes the place of the 47 characters of the first text.
  [[ -n $selected ]] &&
    choice=$(printf '%-47s' "$(printf 'You have selected  %-8sPress ESC to EXIT' "$selected")")
  sed -e "s/The current Hot Key is CTRL-A/The current Hot Key is $(printf '%-6s' "$current")/" \
      -e "s/Press ESC to leave a current Hot-Key unchanged\\./$choice/" \
      "$here/expected/dialog.txt"
}

shell_lines() {
  printf '%s\n' BEFORE-RAZEREZE '' 'Original file ZOD.COM has been renamed to ZOD.BAK' AFTER-RUN-1
  # Run 2 leaves the password field empty, which clears the password run 1 stored.
  (($1 == 2)) &&
    printf '%s\n' '' 'Original file ZOD.COM has been renamed to ZOD.BAK' \
      'razereze: warning: the empty password field cleared the password the file had' AFTER-RUN-2
  return 0
}

# ---- checks ---------------------------------------------------------------------------

screen_text() { "$read_text" 2>/dev/null | "$screen_grid" text "$Rows"; }

screen_is() {
  screen_text >"$scratch/screen.txt" && cmp -s "$scratch/screen.txt" "$1"
}

# Waits until the screen shows EXPECTED (a file) and reports the check.
await_screen() {
  local check=$1 what=$2 expected=$3
  if poll "$WaitSeconds" screen_is "$expected"; then
    report "$check" PASS
  else
    cp "$scratch/screen.txt" "$scratch/$check-$what.seen.txt"
    cp "$expected" "$scratch/$check-$what.expected.txt"
    report "$check" FAIL "$what differs from the expected screen"
    diff "$expected" "$scratch/screen.txt" | head -n 30
  fi
}

# After a key in the dialog: the whole screen counts for the dialog check, the name it shows
# for the key's own check, so that a broken frame and a lost key are told apart.
await_choice() {
  local check=$1 name=$2 expected=$3
  if poll "$WaitSeconds" screen_is "$expected"; then
    report dialog PASS
    report "$check" PASS
    return
  fi
  cp "$scratch/screen.txt" "$scratch/dialog-after-$check.seen.txt"
  # Row 15 holds the choice; the rest of the dialog must stand whatever became of the key.
  if cmp -s <(sed "${ChoiceRow}d" "$expected") <(sed "${ChoiceRow}d" "$scratch/screen.txt"); then
    report dialog PASS
  else
    report dialog FAIL "after $check the screen differs from the expected one"
    diff "$expected" "$scratch/screen.txt" | head -n 30
  fi
  if grep -q "You have selected  $name " "$scratch/screen.txt"; then
    report "$check" PASS
  else
    report "$check" FAIL "the dialog does not show $name as the choice"
  fi
}

await_run_end() {
  poll 10 test -s "$scratch/state/run$1.status" || {
    report "${2:-alt+q}" FAIL "run $1 did not end after Escape"
    return 1
  }
}

check_record() {
  local check=$1 scan=$2 mask=$3 shown held
  shown=$("$razereze" --show "$scratch/work/ZOD.COM" 2>&1)
  if grep -qx "Scan code:   $scan" <<<"$shown" && grep -q "^Shift mask:  $mask " <<<"$shown"; then
    report "$check" PASS
  else
    held=$(grep -E '^(Scan code|Shift mask)' <<<"$shown" | tr -s ' ' | paste -sd ' ')
    report "$check" FAIL "ZOD.COM holds ${held:-$shown}, not scan code $scan mask $mask"
  fi
}

check_restored_screen() {
  local run=$1
  shell_lines "$run" >"$scratch/after$run.txt"
  while (($(wc -l <"$scratch/after$run.txt") < Rows)); do echo >>"$scratch/after$run.txt"; done
  if [[ $after_exit == restored ]]; then
    await_screen restored-screen "after run $run" "$scratch/after$run.txt"
    return
  fi
  # Without a second screen the earlier lines may be gone, but nothing of the program's
  # may stay: only the shell's own lines, ending with what it printed after this run.
  if poll "$WaitSeconds" cleared_screen_is "$run"; then
    report restored-screen PASS
  else
    cp "$scratch/screen.txt" "$scratch/restored-screen-run$run.seen.txt"
    report restored-screen FAIL "after run $run the screen holds more than the shell's lines"
    head -n "$Rows" "$scratch/screen.txt"
  fi
}

cleared_screen_is() {
  local run=$1 shown
  screen_text >"$scratch/screen.txt" || return 1
  shown=$(grep -v '^$' "$scratch/screen.txt")
  [[ $(tail -n 2 <<<"$shown") == "$(shell_lines "$run" | grep -v '^$' | tail -n 2)" ]] &&
    ! grep -qvxF -f <(shell_lines "$run" | grep -v '^$') <<<"$shown"
}

check_attributes() {
  local run=$1 found
  if [[ -n $attributes_skip ]]; then
    report attributes SKIP "$attributes_skip"
    return 0
  fi
  [[ -n $read_attributes ]] || return 0  # the pictures show them
  found=$("$read_attributes" 2>/dev/null | "$screen_grid" attributes)
  if [[ -z $found ]]; then
    report attributes PASS
  else
    report attributes FAIL "after run $run: $(head -n 1 <<<"$found")"
  fi
}

check_cursor_shape() {
  local run=$1 before after
  [[ $shape_query == decrqss ]] || return 0
  local before_file=$scratch/state/shape.before$run
  [[ -e $before_file ]] || before_file=$scratch/state/shape.before
  before=$(<"$before_file") after=$(<"$scratch/state/shape.after$run")
  if [[ $before == unanswered ]]; then
    report cursor-shape FAIL "the terminal did not report its cursor shape before the run"
  elif [[ $before == "$after" ]]; then
    report cursor-shape PASS
  else
    report cursor-shape FAIL "DECSCUSR $before before run $run, $after after it"
  fi
}

# Pictures of the window while it shows only blanks and the cursor, the window WINDOW_ROWS
# cells high, the top ROWS looked at (by default the window grown to 80 x 25). The terminal
# may not have drawn what the shell printed yet, and a blinking cursor may be off: pictures
# are taken until three in a row agree and show a cursor, or for three seconds.
take_pictures() {
  local name=$1 rows_high=${2:-$window_rows} rows_looked_at=${3:-$Rows} seen previous='' agreeing=0
  if ! poll 20 test -e "$scratch/state/$name.ready"; then
    echo "no picture: the shell did not get to $name" >"$scratch/$name.pixels"
    return
  fi
  local deadline=$(($(now_ms) + 3000))
  while (($(now_ms) < deadline)); do
    # shellcheck disable=SC2086  # the four numbers of the area, or none
    seen=$(xwd -silent -id "$window" |
             "$window_pixels" 80 "$rows_high" "$rows_looked_at" $cell_area)
    if [[ $seen == "$previous" ]]; then ((++agreeing)); else agreeing=1 previous=$seen; fi
    ((agreeing >= 3)) && [[ $seen != *"cursor none"* ]] && break
    sleep 0.05
  done
  echo "$seen" >"$scratch/$name.pixels"
  touch "$scratch/state/$name.done"
}

# After the second run the cursor must have the shape it had before any run, and the
# blanks the shell prints must show no ink where they showed none before.
check_pictures() {
  local before after
  touch "$scratch/state/pictures.go"
  take_pictures pictures.after
  before=$(<"$scratch/pictures.before.pixels") after=$(<"$scratch/pictures.after.pixels")
  if [[ ! $before =~ cursor\ (block|underline|bar)\ ink\ none ]]; then
    report cursor-shape FAIL "no cursor to be seen in the window before the runs: $before"
  elif [[ ${before#* cursor } == "${after#* cursor }" ]]; then
    report cursor-shape PASS
  else
    report cursor-shape FAIL \
      "in the window's pixels: before the runs ${before#* cursor }; after them ${after#* cursor }"
  fi
  [[ -n $read_attributes ]] && return
  if [[ ${before%% cursor*} == "${after%% cursor*}" && $after == *"ink none"* ]]; then
    report attributes PASS
  else
    report attributes FAIL \
      "in the window's pixels, blanks printed after the runs: $after (before: $before)"
  fi
}

check_terminal_log() {
  local complaints
  complaints=$(grep -aiE 'unknown|unrecogni[sz]ed|unsupported|parse error|erresc|not implemented' \
    "$terminal_log" | grep -avE "${terminal_log_ignore:-^\$}" | head -n 3)
  if [[ -z $complaints ]]; then
    report terminal-log PASS
  else
    report terminal-log FAIL "$(cut -c1-120 <<<"$complaints" | paste -sd ';')"
  fi
}

keys() { xdotool key --delay 40 "$@"; }

# ---- the runs -------------------------------------------------------------------------

screen_shows() { "$read_text" 2>/dev/null | "$screen_grid" text "$screen_rows" | grep -qF "$1"; }

# Run 0, in the terminal as it opened (one row short): the notice and the wait, then the
# whole first frame once the window is big enough, and Escape at the prompt ends with 0.
small_start() {
  local notice="terminal too small: 80 x 25 needed, 80 x $screen_rows here"
  if [[ -n $grow_skip ]]; then
    report small-start SKIP "$grow_skip"
    await_screen first-frame "run 0" "$here/expected/first_frame.txt"
    keys Escape
    poll 10 test -s "$scratch/state/run0.status"
    touch "$scratch/state/go1"
    return
  fi
  if poll "$WaitSeconds" screen_shows "$notice"; then
    report small-start PASS
  else
    "$read_text" >"$scratch/small-start.seen.txt" 2>&1
    report small-start FAIL "at 80 x $screen_rows the screen does not show \"$notice\""
  fi
  grow_window
  screen_rows=$Rows
  await_screen small-start "after the window grew" "$here/expected/first_frame.txt"
  keys Escape
  if ! poll 10 test -s "$scratch/state/run0.status"; then
    report small-start FAIL "run 0 did not end after Escape"
  elif [[ $(<"$scratch/state/run0.status") != 0 ]]; then
    report small-start FAIL "run 0 ended with status $(<"$scratch/state/run0.status")"
  fi
  touch "$scratch/state/go1"
}

# Run 1: password, Ctrl+1 where it can be sent, Alt+Q, Escape: the file holds ALT-Q.
first_run() {
  await_screen first-frame "run 1" "$here/expected/first_frame.txt"
  keys Return
  xdotool type --delay 40 abcde
  keys Return
  expected_dialog CTRL-A '' >"$scratch/dialog.txt"
  await_screen dialog "run 1, opened" "$scratch/dialog.txt"
  if [[ $ctrl_digit == sends ]]; then
    keys ctrl+1
    expected_dialog CTRL-A CTRL-1 >"$scratch/dialog.txt"
    await_choice ctrl+1 CTRL-1 "$scratch/dialog.txt"
  else
    report ctrl+1 SKIP "$ctrl_digit"
  fi
  keys alt+q
  expected_dialog CTRL-A ALT-Q >"$scratch/dialog.txt"
  await_choice alt+q ALT-Q "$scratch/dialog.txt"
  keys Escape
  await_run_end 1 alt+q || return
  check_record alt+q 0x10 8
  check_restored_screen 1
  check_attributes 1
  check_cursor_shape 1
}

# Run 2: no password, Ctrl+A, Escape: the file holds CTRL-A again. It starts from ALT-Q
# whatever run 1 stored, so that its checks stand on their own.
second_run() {
  (cd "$scratch/work" && "$razereze" --set --hotkey ALT-Q ZOD.COM >/dev/null) ||
    report ctrl+a FAIL "razereze --set --hotkey ALT-Q failed before run 2"
  touch "$scratch/state/go2"
  await_screen first-frame "run 2" "$here/expected/first_frame.txt"
  keys Return Return
  expected_dialog ALT-Q '' >"$scratch/dialog.txt"
  await_screen dialog "run 2, opened" "$scratch/dialog.txt"
  keys "${ctrl_a_keys[@]}"
  expected_dialog ALT-Q CTRL-A >"$scratch/dialog.txt"
  await_choice ctrl+a CTRL-A "$scratch/dialog.txt"
  keys Escape
  await_run_end 2 ctrl+a || return
  check_record ctrl+a 0x1E 4
  check_restored_screen 2
  check_attributes 2
  check_cursor_shape 2
}

"$here/../../scripts/sample_image.sh" "$scratch/work/ZOD.COM" >/dev/null
start_display
"start_$terminal"
# As the terminal opened: one row short of what it has once grown.
[[ $shape_query == pixels ]] && take_pictures pictures.before $((window_rows - 1)) "$screen_rows"
small_start
first_run
second_run
[[ $shape_query == pixels ]] && check_pictures
check_terminal_log
summarise
exit "$failed"
