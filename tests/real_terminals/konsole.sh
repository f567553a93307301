# shellcheck shell=bash
# How the real-terminal tests start Konsole, shared by run_row.sh and key_survey.sh so that
# the key survey sees the terminal the rows check.

# Runs Konsole on SESSION (a script), ROWS rows high, with OPTIONS added, on a session bus of
# its own in a session and process group of its own (its id is this call's process id, so
# that `kill -- -PID` ends the bus too, which outlives dbus-run-session). The bus's address
# is written to BUS_FILE and named in the root window's AT_SPI_BUS property, where Qt looks
# for the accessibility bus when Konsole starts, so that no at-spi daemon is started. Call
# it in the background; HOME and XDG_RUNTIME_DIR should be the caller's own.
run_konsole() {
  local bus_file=$1 rows=$2 session=$3; shift 3
  # NO_AT_BRIDGE: no GTK part starts an accessibility bus that would outlive the row.
  # The size Konsole shows over the cells for a while after each resize is switched off.
  # shellcheck disable=SC2016  # expanded by the shell inside the session bus
  NO_AT_BRIDGE=1 exec setsid dbus-run-session -- bash -c '
    echo "$DBUS_SESSION_BUS_ADDRESS" >"$1.part" && mv "$1.part" "$1" &&
      xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$DBUS_SESSION_BUS_ADDRESS" &&
      exec konsole --nofork --hide-menubar --hide-tabbar -p TerminalColumns=80 \
        -p "TerminalRows=$2" -p ShowTerminalSizeHint=false "${@:4}" -e "$3"' \
    konsole-session "$bus_file" "$rows" "$session" "$@"
}

# Konsole's key bindings of a user's own: Debian's default ones (default.keytab) and Ctrl+1
# sending kitty's report for it, which razereze reads without asking. Written to HOME, they
# are the profile's with `-p KeyBindings=ctrl-digit`.
ctrl_digit_bindings=/usr/share/konsole/default.keytab
write_ctrl_digit_bindings() {
  mkdir -p "$HOME/.local/share/konsole" &&
    { sed 's/^keyboard .*/keyboard "Ctrl+1 as kitty reports it"/' "$ctrl_digit_bindings" &&
        echo 'key 1+Ctrl : "\E[49;5u"'
    } >"$HOME/.local/share/konsole/ctrl-digit.keytab"
}
