# shellcheck shell=bash
# How the real-terminal tests start alacritty, mlterm, xfce4-terminal and foot, shared by
# run_row.sh and key_survey.sh so that the key survey sees the terminal the rows check.
# Each run_<terminal> runs it on SESSION (a script), ROWS rows high; call it in the
# background, with a HOME of the caller's own.

# OPTIONS (alacritty's -o settings) are added.
run_alacritty() {
  local rows=$1 session=$2; shift 2
  LIBGL_ALWAYS_SOFTWARE=1 exec alacritty --config-file /dev/null \
    -o window.dimensions.columns=80 -o "window.dimensions.lines=$rows" \
    -o 'font.normal.family="DejaVu Sans Mono"' -o font.size=10 "$@" -e "$session"
}

# A key binding of the user's own: Ctrl+1 sends kitty's report for it, which razereze reads
# without asking (alacritty 0.11 has no kitty protocol of its own).
alacritty_ctrl_digit_binding='key_bindings=[{ key: Key1, mods: Control, chars: "\x1b[49;5u" }]'

# mlterm writes the screen's text to ~/.mlterm/<tty>-<time>.snp on its snapshot command,
# bound here to a key of its own (Ctrl+Shift+F12).
run_mlterm() {
  local rows=$1 session=$2
  mkdir -p "$HOME/.mlterm" &&
    echo 'Control+Shift+F12="proto:snapshot"' >"$HOME/.mlterm/key" || return 1
  exec mlterm -g "80x$rows" --sb=false --fontsize=13 -e "$session"
}

# xfce4-terminal, the VTE terminal of Debian's Xfce, as its own process on a session bus of
# its own, in a session and process group of its own (its id is this call's process id, so
# that `kill -- -PID` ends the bus too).
run_xfce4_terminal() {
  local rows=$1 session=$2
  # No accessibility bus: GTK would start one that outlives the session bus and the caller.
  NO_AT_BRIDGE=1 exec setsid dbus-run-session -- xfce4-terminal --disable-server \
    --hide-menubar --hide-toolbar --hide-scrollbar --font='DejaVu Sans Mono 10' \
    --geometry "80x$rows" -x "$session"
}

# foot is a Wayland terminal: it runs in weston, whose X11 backend shows the compositor as
# one window on the X server, so that X key events reach foot through it. Both want
# XDG_RUNTIME_DIR to be the caller's own; weston's socket there is wayland-rt.
run_weston() {
  exec weston --backend=x11-backend.so --width=1000 --height=700 --socket=wayland-rt \
    --idle-time=0
}

weston_ready() { [[ -S $XDG_RUNTIME_DIR/wayland-rt ]]; }

# xdotool's search does not find weston's window (its name is _NET_WM_NAME only).
weston_window() { xwininfo -root -children | awk '/"Weston Compositor/ { print $1; exit }'; }

# foot, with its configuration written to CONFIG: it pipes the visible text into DUMP on
# Ctrl+Shift+F12 (written whole, then renamed).
run_foot() {
  local rows=$1 session=$2 config=$3 dump=$4
  cat >"$config" <<FOOT || return 1
[main]
font=DejaVu Sans Mono:size=10
initial-window-size-chars=80x$rows
[key-bindings]
pipe-visible=[sh -c "cat >$dump.part && mv $dump.part $dump"] Control+Shift+F12
FOOT
  WAYLAND_DISPLAY=wayland-rt exec foot -c "$config" "$session"
}
