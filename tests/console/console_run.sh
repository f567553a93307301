#!/usr/bin/env bash
# Runs the built razereze on a real Linux console: Debian's kernel booted under QEMU's
# emulation with the VGA text console (nomodeset), keys pressed on the emulated PC
# keyboard through the monitor's sendkey, the screen read back from the guest's
# /dev/vcsa1 over the serial port and, as a second view, from the VGA text memory at
# 0xB8000 (pmemsave).
#
#   console_run.sh PART KERNEL INITRAMFS QEMU_MONITOR VCSA_VIEW
#
# PART: frame, eightbit, sigterm, sigkill, redirected, switch, keys, sysrq, or hotkeys-MODIFIERS
# (plain, ctrl, alt, ctrl-alt). Prints one line per check (PASS or FAIL); exit status 0 when all pass, 1 when
# one fails, 77 when the machine cannot run here (the reason is printed).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
part=$1 kernel=$(realpath -m "$2") initramfs=$(realpath -m "$3")
monitor_tool=$(realpath "$4") vcsa_view=$(realpath "$5")
expected=$here/../real_terminals/expected

skip() { echo "SKIP console $part: $*"; exit 77; }
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)"
[[ -r $kernel ]] || skip "no kernel at $kernel (apt-get download of linux-image-amd64's kernel did not work)"
[[ -r $initramfs ]] || skip "no initramfs at $initramfs"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/razereze-console-$part.XXXXXX")
failed=0
qemu_pid=
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  exec 3>&- 4<&- 2>/dev/null
  [[ -n $qemu_pid ]] && kill "$qemu_pid" 2>/dev/null && wait "$qemu_pid" 2>/dev/null
  if ((failed)); then echo "logs and screens kept in $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

report() {  # check PASS|FAIL [detail]
  local check=$1 verdict=$2; shift 2
  echo "$verdict $part: $check${*:+ ($*)}"
  [[ $verdict == PASS ]] || failed=1
}

# --- the machine ---
mkfifo "$scratch/serial.in" "$scratch/serial.out"
socket=$scratch/monitor.sock
# The VGA text console (nomodeset keeps the kernel off the graphics drivers), the kernel's
# messages on it kept down, the serial port for the commands and reports.
(cd "$scratch" && exec qemu-system-x86_64 -accel tcg -m 256 -display none -no-reboot \
  -vga std -nic none -parallel none \
  -kernel "$kernel" -initrd "$initramfs" \
  -append "nomodeset console=tty1 quiet loglevel=1 panic=-1" \
  -chardev pipe,id=serial,path=serial -serial chardev:serial \
  -monitor "unix:$socket,server,nowait" >"$scratch/qemu.log" 2>&1) &
qemu_pid=$!
exec 3>"$scratch/serial.in" 4<"$scratch/serial.out"

# A line from the guest within the seconds given, or nothing.
answer() { local line; IFS= read -r -t "${1:-20}" line <&4 && printf '%s' "${line%$'\r'}"; }
guest() { echo "$*" >&3; answer 30; }
# A block of lines between "begin" and "end".
guest_block() {
  echo "$*" >&3
  local line
  [[ $(answer 30) == begin ]] || return 1
  while line=$(answer 30) && [[ $line != end ]]; do printf '%s\n' "$line"; done
}
monitor() { "$monitor_tool" "$socket" "$@"; }
keys() { local key; for key in "$@"; do monitor "sendkey $key" || return 1; done; }

ready=$(answer 120)
[[ $ready == ready ]] || { failed=1; skip "the machine did not start (see $scratch/qemu.log)"; }

# --- screens ---
screen_text() { guest_block screen | "$vcsa_view" text; }
screen_attributes() { guest_block screen | "$vcsa_view" attributes; }
row_text() { guest "row $1" | "$vcsa_view" text --cells; }
# Waits until the row holds the text (up to 15 s); false when it never does.
await_row() {  # row text
  local tries
  for ((tries = 0; tries < 150; tries++)); do
    [[ $(row_text "$1") == *"$2"* ]] && return 0
    sleep 0.1
  done
  return 1
}
# Waits until the screen shows the text somewhere (up to 15 s).
await_screen() {  # text
  local tries
  for ((tries = 0; tries < 50; tries++)); do
    screen_text | grep -qF -- "$1" && return 0
    sleep 0.3
  done
  return 1
}
await_state() {  # pattern
  local tries state
  for ((tries = 0; tries < 100; tries++)); do
    state=$(guest state)
    # shellcheck disable=SC2053  # the pattern is a glob
    [[ $state == $1 ]] && return 0
    sleep 0.1
  done
  return 1
}

# The cells of the text memory, while the console has not scrolled (the console's origin
# is then the start of the memory).
text_memory() {  # view
  rm -f "$scratch/vga.bin"
  (cd "$scratch" && monitor "pmemsave 0xb8000 0xfa0 vga.bin") || return 1
  "$vcsa_view" "$1" --raw <"$scratch/vga.bin"
}

compare_screen() {  # check expected-text-file actual-text
  if diff <(cat "$2") <(printf '%s\n' "$3") >"$scratch/$1.diff"; then
    report "$1" PASS
  else
    report "$1" FAIL "differs from $(basename "$2"); see $scratch/$1.diff"
  fi
}

# The attributes of the main window: the frame and interior cyan on blue (0x13); the
# file-name field black on light grey (0x70) from column 46 to 75 of row 6.
main_attributes() {
  local row line
  for ((row = 0; row < 25; row++)); do
    line=
    for ((column = 0; column < 80; column++)); do
      if ((row == 6 && column >= 46 && column <= 75)); then line+=70; else line+=13; fi
    done
    echo "$line"
  done
}

# Over them the dialog, black on cyan (0x30) from row 6 to 17 and column 10 to 64, the
# stored hot key CTRL-A in bright white on cyan (0x3F) at row 9, columns 47 to 52.
dialog_attributes() {
  local row line
  for ((row = 0; row < 25; row++)); do
    line=
    for ((column = 0; column < 80; column++)); do
      if ((row == 9 && column >= 47 && column <= 52)); then line+=3F
      elif ((row >= 6 && row <= 17 && column >= 10 && column <= 64)); then line+=30
      elif ((row == 6 && column >= 46 && column <= 75)); then line+=70
      else line+=13; fi
    done
    echo "$line"
  done
}

start_run() {
  guest "env LANG=${LANG_IN_GUEST:-C.UTF-8} ${ENV_IN_GUEST:-}" >/dev/null
  [[ $(guest run) == started ]] || return 1
  await_row 6 'File To Be Altered'
}

# Enter on the name, a password, Enter: the dialog is up and reads scan codes.
to_dialog() {
  keys ret a b c ret || return 1
  await_row 9 'The current Hot Key is'
}

before_state=
note_state() { before_state=$(guest state); }

check_given_back() {  # check ending
  local after
  if await_state "$before_state"; then
    report "$1: keyboard mode, console and line settings as before" PASS
  else
    after=$(guest state)
    report "$1: keyboard mode, console and line settings as before" FAIL "before '$before_state', after '$after'"
  fi
  keys h i ret
  local typed tries
  for ((tries = 0; tries < 50; tries++)); do
    typed=$(guest typed)
    [[ $typed == typed:hi ]] && break
    sleep 0.1
  done
  [[ $typed == typed:hi ]] && report "$1: the next program reads typed text" PASS ||
    report "$1: the next program reads typed text" FAIL "it read '${typed#typed:}'"
}

hotkey_prefix() {  # mask
  case $1 in 4) echo CTRL- ;; 8) echo ALT- ;; *) echo UNDEF- ;; esac
}

# The 46 keys of the hot-key table: QEMU's key name and the character in the name.
table_keys=(equal:= apostrophe:\' grave_accent:\` minus:- 'comma:,' dot:. slash:/
            bracket_left:[ backslash:\\ bracket_right:])
for digit in 0 1 2 3 4 5 6 7 8 9; do table_keys+=("$digit:$digit"); done
for letter in a b c d e f g h i j k l m n o p q r s t u v w x y z; do
  table_keys+=("$letter:${letter^^}")
done

run_hotkeys() {  # modifiers (plain, ctrl, alt, ctrl-alt)
  local modifiers=$1 prefix_keys mask
  case $modifiers in
    plain) prefix_keys='' mask=0 ;;
    ctrl) prefix_keys=ctrl- mask=4 ;;
    alt) prefix_keys=alt- mask=8 ;;
    ctrl-alt) prefix_keys=ctrl-alt- mask=12 ;;
  esac
  start_run && to_dialog || { report "the dialog comes up" FAIL; return; }
  local entry key character name chosen=0 total=0
  for entry in "${table_keys[@]}"; do
    key=${entry%%:*} character=${entry#*:}
    # Ctrl+[ types Escape's character: it ends the dialog, no hot key.
    [[ $mask == 4 && $key == bracket_left ]] && continue
    total=$((total + 1))
    name=$(hotkey_prefix "$mask")$character
    keys "$prefix_keys$key"
    if await_row 14 "You have selected  $name "; then
      chosen=$((chosen + 1))
      report "$modifiers $key is $name" PASS
    else
      report "$modifiers $key is $name" FAIL "row 14: $(row_text 14)"
    fi
  done
  report "$chosen of $total hot keys with $modifiers" "$( ((chosen == total)) && echo PASS || echo FAIL)"
  keys esc
  [[ $(guest wait) == "ended 0" ]] && report "Escape ends the run" PASS || report "Escape ends the run" FAIL
}

case $part in
  frame)
    note_state
    start_run || report "the first frame comes up" FAIL
    compare_screen "first frame, glyphs (vcsa)" "$expected/first_frame.txt" "$(screen_text)"
    compare_screen "first frame, glyphs (text memory)" "$expected/first_frame.txt" "$(text_memory text)"
    compare_screen "first frame, attributes (vcsa)" <(main_attributes) "$(screen_attributes)"
    compare_screen "first frame, attributes (text memory)" <(main_attributes) "$(text_memory attributes)"
    [[ $(guest state) == xlate* || $(guest state) == unicode* ]] &&
      report "the field reads through the console's keymap" PASS ||
      report "the field reads through the console's keymap" FAIL "$(guest state)"
    to_dialog || report "the dialog comes up" FAIL
    compare_screen "the dialog, glyphs" "$expected/dialog.txt" "$(screen_text)"
    compare_screen "the dialog, attributes" <(dialog_attributes) "$(screen_attributes)"
    [[ $(guest state) == raw* ]] && report "the dialog reads scan codes" PASS ||
      report "the dialog reads scan codes" FAIL "$(guest state)"
    keys alt-q
    await_row 14 'You have selected  ALT-Q   Press ESC to EXIT' &&
      report "Alt+Q in the dialog" PASS || report "Alt+Q in the dialog" FAIL "row 14: $(row_text 14)"
    keys esc
    [[ $(guest wait) == "ended 0" ]] && report "Escape ends the run, status 0" PASS ||
      report "Escape ends the run, status 0" FAIL
    [[ $(guest show) == *ALT-Q* ]] && report "ZOD.COM holds ALT-Q" PASS ||
      report "ZOD.COM holds ALT-Q" FAIL "$(guest show)"
    check_given_back "after Escape"
    ;;
  sigterm | sigkill)
    signal=${part#sig}
    note_state
    start_run && to_dialog || report "the dialog comes up" FAIL
    await_state 'raw*' || report "the dialog reads scan codes" FAIL "$(guest state)"
    guest "signal ${signal^^}" >/dev/null
    status=$(guest wait)
    want=$([[ $signal == term ]] && echo 143 || echo 137)
    [[ $status == "ended $want" ]] && report "SIG${signal^^} ends the run, status $want" PASS ||
      report "SIG${signal^^} ends the run, status $want" FAIL "$status"
    check_given_back "after SIG${signal^^}"
    ;;
  redirected)
    # Standard input and output redirected: the console is the run's only through /dev/tty,
    # and a SIGKILL in the dialog still leaves the keyboard to the guardian to give back.
    note_state
    ENV_IN_GUEST=STREAMS=redirected start_run && to_dialog || report "the dialog comes up" FAIL
    await_state 'raw*' || report "the dialog reads scan codes" FAIL "$(guest state)"
    shown=$(guest_block stdout)
    [[ -z $shown ]] && report "nothing of the screen in standard output's file" PASS ||
      report "nothing of the screen in standard output's file" FAIL "$shown"
    guest "signal KILL" >/dev/null
    status=$(guest wait)
    [[ $status == "ended 137" ]] && report "SIGKILL ends the run, status 137" PASS ||
      report "SIGKILL ends the run, status 137" FAIL "$status"
    check_given_back "after SIGKILL"
    ;;
  switch)
    start_run && to_dialog || report "the dialog comes up" FAIL
    await_state 'raw vt1*' || report "the dialog reads scan codes" FAIL "$(guest state)"
    keys alt-f2
    await_state '* vt2 *' && report "Alt+F2 in the dialog shows console 2" PASS ||
      report "Alt+F2 in the dialog shows console 2" FAIL "$(guest state)"
    guest "chvt 1" >/dev/null
    await_state 'raw vt1*' && report "back on console 1, the dialog reads scan codes" PASS ||
      report "back on console 1, the dialog reads scan codes" FAIL "$(guest state)"
    compare_screen "back on console 1, the dialog's screen" "$expected/dialog.txt" "$(screen_text)"
    keys ctrl-1
    await_row 14 'You have selected  CTRL-1  Press ESC to EXIT' &&
      report "Ctrl+1 after coming back" PASS || report "Ctrl+1 after coming back" FAIL "row 14: $(row_text 14)"
    keys esc
    [[ $(guest wait) == "ended 0" ]] && report "Escape ends the run" PASS || report "Escape ends the run" FAIL
    ;;
  eightbit)
    # The console in its 8-bit mode, the locale too: the glyphs come from its PC font.
    [[ $(guest "charset xlate") == ok ]] || report "the console takes its 8-bit mode" FAIL
    note_state
    LANG_IN_GUEST=C start_run || report "the first frame comes up" FAIL
    compare_screen "first frame in 8 bits, glyphs" "$expected/first_frame.txt" "$(screen_text)"
    compare_screen "first frame in 8 bits, attributes" <(main_attributes) "$(screen_attributes)"
    to_dialog || report "the dialog comes up" FAIL
    compare_screen "the dialog in 8 bits, glyphs" "$expected/dialog.txt" "$(screen_text)"
    keys ctrl-equal
    await_row 14 'You have selected  CTRL-=  Press ESC to EXIT' &&
      report "Ctrl+= in the dialog" PASS || report "Ctrl+= in the dialog" FAIL "row 14: $(row_text 14)"
    keys esc
    [[ $(guest wait) == "ended 0" ]] && report "Escape ends the run, status 0" PASS ||
      report "Escape ends the run, status 0" FAIL
    check_given_back "after Escape in 8 bits"
    ;;
  keys)
    # --keys shows the scan codes' keys; with --no-scan-codes the keymap's bytes.
    guest "env LANG=C.UTF-8" >/dev/null
    guest "run --keys" >/dev/null
    await_screen 'Keyboard: scan codes (Linux console).' &&
      report "--keys reads scan codes" PASS || report "--keys reads scan codes" FAIL
    keys ctrl-1 ctrl-kp_add
    await_screen 'key 0x0200  scan 0x02  char 0x00  shift 4  CTRL-1' &&
      report "--keys shows Ctrl+1" PASS || report "--keys shows Ctrl+1" FAIL
    await_screen 'key 0x4E00  scan 0x4E  char 0x00  shift 4  -' &&
      report "--keys shows Ctrl with the keypad's +" PASS ||
      report "--keys shows Ctrl with the keypad's +" FAIL
    keys esc esc
    [[ $(guest wait) == "ended 0" ]] && report "Escape twice leaves --keys" PASS ||
      report "Escape twice leaves --keys" FAIL
    guest "run --keys --no-scan-codes" >/dev/null
    await_screen "The console's scan codes are not read: --no-scan-codes." && report "--keys --no-scan-codes reads the keymap" PASS ||
      report "--keys --no-scan-codes reads the keymap" FAIL "$(screen_text | grep -a Keyboard | tail -n 1)"
    [[ $(guest state) == unicode* ]] && report "--no-scan-codes leaves the keyboard's mode" PASS ||
      report "--no-scan-codes leaves the keyboard's mode" FAIL "$(guest state)"
    keys esc esc
    [[ $(guest wait) == "ended 0" ]] && report "Escape twice leaves it" PASS ||
      report "Escape twice leaves it" FAIL
    ;;
  sysrq)
    # Alt+SysRq+R gives the keyboard back by hand; the dialog then reads the keymap.
    note_state
    start_run && to_dialog || report "the dialog comes up" FAIL
    await_state 'raw*' || report "the dialog reads scan codes" FAIL "$(guest state)"
    keys alt-sysrq-r
    await_state 'unicode*' && report "Alt+SysRq+R gives the keyboard back" PASS ||
      report "Alt+SysRq+R gives the keyboard back" FAIL "$(guest state)"
    keys ctrl-b
    await_row 14 'You have selected  CTRL-B  Press ESC to EXIT' &&
      report "the dialog goes on with the keymap's keys" PASS ||
      report "the dialog goes on with the keymap's keys" FAIL "row 14: $(row_text 14)"
    keys esc
    [[ $(guest wait) == "ended 0" ]] && report "Escape ends the run, status 0" PASS ||
      report "Escape ends the run, status 0" FAIL
    check_given_back "after Alt+SysRq+R"
    ;;
  hotkeys-*)
    run_hotkeys "${part#hotkeys-}"
    ;;
  *)
    echo "console_run.sh: no part '$part'" >&2
    exit 64
    ;;
esac
exit "$failed"
