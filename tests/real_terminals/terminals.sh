# The terminals the built razereze is tried in, one row each. Sourced by run_row.sh.
#
# Fields, separated by "|":
#   row          the test's name (real_terminal.<row>)
#   terminal     how it is started, sent keys and read back (start_<terminal> in run_row.sh)
#   TERM         what the shell inside sets before razereze starts; "-" keeps the terminal's
#   Ctrl+digit   "sends" where the terminal can send Ctrl+1 as its own key, else why not
#   after exit   "restored" where the screen before the run comes back, "cleared" where the
#                terminal keeps no second screen, so the program's drawing must be gone
#   read back    how the harness reads the screen's text back (where the terminal can give
#                no text, the checks it cannot make say so)
#   packages     the Debian packages the row needs beyond Xvfb, xdotool and x11-apps, with
#                what they cost to download and install on a machine that has those (measured
#                with apt-get --print-uris on Debian 12; "alone" where the dependencies were
#                already there for another row)
#
# Every terminal opens one row short of 80 x 25, as most do (80 x 24), and is made bigger
# once the notice shows.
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
#   alacritty  no way to give its text but a selection: the X primary selection of a mouse
#           drag over the window (xclip); cursor shape and attributes from pictures
#   alacritty-ctrl-digit   the same with a key binding that sends kitty's report for Ctrl+1
#           (CSI 49;5u), as a user can set it in alacritty.yml
#   mlterm  its snapshot command (proto:snapshot on Ctrl+Shift+F12 in ~/.mlterm/key) writes
#           the text to ~/.mlterm; cursor shape and attributes from pictures
#   xfce4-terminal  the VTE terminal of Xfce (GNOME Terminal's widget), on a session bus of
#           its own; VTE gives no text but a selection: the primary selection of a drag;
#           cursor shape and attributes from pictures
#   foot    a Wayland terminal in weston's X11 backend (the compositor is one X window, and
#           X key events reach foot through it); its pipe-visible binding writes the text;
#           cursor shape by DECRQSS; weston lets nothing resize foot's window from outside,
#           and the attributes show neither in the text nor in a picture of weston's window
#   konsole  no command or D-Bus call gives its text, but its accessibility interface does:
#           Qt serves it on the row's own session bus (named in the root window's AT_SPI_BUS
#           property), read with dbus-send; cursor shape and attributes from pictures, in the
#           cells below its toolbar; a HOME, XDG_RUNTIME_DIR and process group of its own
#   konsole-ctrl-digit   the same with Debian's default key bindings plus Ctrl+1 sending
#           kitty's report for it (CSI 49;5u), as a user can set it in the profile
terminal_rows() {
  cat <<'ROWS'
xterm                 | xterm              | -              | sends                                   | restored | xterm's print-immediate (text and attributes) | xterm: 0.8 MB download, 2.5 MB installed (alone)
kitty                 | kitty              | -              | sends                                   | restored | kitty @ get-text --ansi (text and attributes) | kitty: 1.5 MB download, 8.2 MB installed (alone)
st                    | st                 | -              | st sends Ctrl+1 as a plain 1            | restored | st's printscreen (text); a picture for the rest | stterm: 0.1 MB installed (alone)
urxvt                 | urxvt              | -              | urxvt sends Ctrl+1 as a plain 1         | restored | the screen-dump extension (text and attributes) | rxvt-unicode: 0.8 MB download, 3.4 MB installed (alone)
urxvt-xterm-256color  | urxvt              | xterm-256color | urxvt sends Ctrl+1 as a plain 1         | restored | the screen-dump extension (text and attributes) | rxvt-unicode, as urxvt
tmux                  | tmux               | -              | tmux passes it on only with extended-keys on | restored | tmux capture-pane -e (text and attributes) | tmux: 0.5 MB download, 1.1 MB installed (alone), and xterm
tmux-xterm-256color   | tmux               | xterm-256color | tmux passes it on only with extended-keys on | restored | tmux capture-pane -e (text and attributes) | tmux and xterm, as tmux
tmux-extended-keys    | tmux-extended-keys | -              | sends                                   | restored | tmux capture-pane -e (text and attributes) | tmux and xterm, as tmux
screen                | screen             | -              | screen does not pass xterm's key reports on  | cleared | the outer xterm's print (text and attributes) | screen: 0.6 MB download, 1.0 MB installed (alone), and xterm
screen-xterm-256color | screen             | xterm-256color | screen does not pass xterm's key reports on  | cleared | the outer xterm's print (text and attributes) | screen and xterm, as screen
alacritty             | alacritty          | -              | alacritty sends Ctrl+1 as a plain 1     | restored | the primary selection of a drag (text); a picture for the rest | alacritty and xclip: 1.9 MB download, 7.6 MB installed
alacritty-ctrl-digit  | alacritty-ctrl-digit | -            | sends                                   | restored | the primary selection of a drag (text); a picture for the rest | alacritty and xclip, as alacritty
mlterm                | mlterm             | -              | mlterm sends Ctrl+1 as a plain 1        | restored | mlterm's snapshot (text); a picture for the rest | mlterm: 1.7 MB download, 8.8 MB installed
xfce4-terminal        | xfce4-terminal     | -              | VTE sends Ctrl+1 as a plain 1           | restored | the primary selection of a drag (text); a picture for the rest | xfce4-terminal and xclip: 9.9 MB download, 48.7 MB installed
foot                  | foot               | -              | sends                                   | restored | foot's pipe-visible (text); no picture of it | foot and weston: 3.7 MB download, 94.9 MB installed
konsole               | konsole            | -              | Konsole sends Ctrl+1 as a plain 1       | restored | its accessibility interface over D-Bus (text); a picture for the rest | konsole: 38.7 MB download, 160.9 MB installed (with dbus-daemon and x11-utils, as above)
konsole-ctrl-digit    | konsole-ctrl-digit | -              | sends                                   | restored | its accessibility interface over D-Bus (text); a picture for the rest | konsole, as konsole
ROWS
}
