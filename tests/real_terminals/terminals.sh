# The terminals the built razereze is tried in, one row each. Sourced by run_row.sh.
#
# Fields, separated by "|":
#   row          the test's name (real_terminal.<row>)
#   terminal     how it is started, sent keys and read back (start_<terminal> in run_row.sh)
#   TERM         what the shell inside sets before razereze starts; "-" keeps the terminal's
#   Ctrl+digit   "sends" where the terminal can send Ctrl+1 as its own key, else why not
#   after exit   "restored" where the screen before the run comes back, "cleared" where the
#                terminal keeps no second screen, so the program's drawing must be gone
#
# The terminals' parts, by terminal:
#   xterm   Debian's defaults, plus -xrm 'XTerm*cursorUnderLine: true'; read back with its
#           print-immediate action (text and attributes) bound to Ctrl+Shift+F12; cursor
#           shape by DECRQSS from the shell
#   kitty   remote control over a socket: get-text --ansi; LIBGL_ALWAYS_SOFTWARE=1; its
#           stderr, where it logs sequences it does not know, is checked; DECRQSS
#   st      its printscreen (Shift+Print) into the -o file, text only; the cursor shape and
#           any attribute left over from pictures of the window (xwd); stderr checked
#   urxvt   the screen-dump extension (urxvt/screen-dump) bound to Ctrl+Shift+F12; the
#           cursor shape from pictures
#   tmux    inside Debian's xterm (with an underline cursor), no configuration file; tmux
#           capture-pane -p -e; the cursor shape from pictures of the xterm
#   tmux-extended-keys   the same with "set -g extended-keys on"
#   screen  inside Debian's xterm (with an underline cursor) with /etc/screenrc (altscreen
#           off); read back through the xterm's print, as screen's hardcopy loses all but the
#           low byte of a character; the cursor shape from pictures of the xterm
terminal_rows() {
  cat <<'ROWS'
xterm                 | xterm              | -              | sends                                   | restored
kitty                 | kitty              | -              | sends                                   | restored
st                    | st                 | -              | st sends Ctrl+1 as a plain 1            | restored
urxvt                 | urxvt              | -              | urxvt sends Ctrl+1 as a plain 1         | restored
urxvt-xterm-256color  | urxvt              | xterm-256color | urxvt sends Ctrl+1 as a plain 1         | restored
tmux                  | tmux               | -              | tmux passes it on only with extended-keys on | restored
tmux-xterm-256color   | tmux               | xterm-256color | tmux passes it on only with extended-keys on | restored
tmux-extended-keys    | tmux-extended-keys | -              | sends                                   | restored
screen                | screen             | -              | screen does not pass xterm's key reports on  | cleared
screen-xterm-256color | screen             | xterm-256color | screen does not pass xterm's key reports on  | cleared
ROWS
}
