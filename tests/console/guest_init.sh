#!/bin/busybox sh
# shellcheck shell=dash
# The first process of the test machine: mounts what the console needs, then runs the
# commands that come in on the first serial port, one a line, each answered there with
# one line (or a block between "begin" and "end"):
#
#   env VAR=VALUE...  the environment of the programs started from here on
#   run ARGS...       starts a shell on tty1 as a login would (a session of its own, tty1
#                     its terminal, in /work) that runs /razereze ARGS and then, as the
#                     next program on the console, reads one line into /tmp/typed
#   signal SIG        sends SIG to razereze
#   wait              waits for razereze to end: "ended STATUS"
#   screen            /dev/vcsa1 as hexadecimal, between "begin" and "end"
#   row N             row N of /dev/vcsa1 (from 0) as hexadecimal cells, on one line
#   state             tty1's keyboard mode, the console shown and tty1's line settings
#   charset MODE      puts tty1 in its 8-bit mode (xlate) or its UTF-8 mode (unicode)
#   show              razereze --show of /work/ZOD.COM
#   typed             what the shell read
#   chvt N            shows console N
#   stderr            the last program's standard error, between "begin" and "end"
#   stdout            the last redirected run's standard output as od -c shows its bytes,
#                     between "begin" and "end"
# The shell on tty1: razereze is its child, as in a login shell, not the session's leader
# (whose end would hang the console up). With STREAMS=redirected in the environment its
# standard input is /dev/null and its output a file, so that the console is only /dev/tty.
session() {  # razereze arguments...
  if [ "${STREAMS:-}" = redirected ]; then
    /razereze "$@" </dev/null >/tmp/stdout 2>/tmp/stderr &
  else
    /razereze "$@" </dev/tty1 >/dev/tty1 2>/tmp/stderr &
  fi
  echo $! >/tmp/pid
  wait $!
  echo $? >/tmp/status
  read -r line
  printf '%s' "$line" >/tmp/typed
}
if [ "$1" = session ]; then
  shift
  cd /work && session "$@"
  exit
fi
/bin/busybox mkdir -p /proc /sys /dev /tmp
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sys /sys
/bin/busybox mount -t devtmpfs dev /dev
/bin/busybox --install -s /bin
export PATH=/bin HOME=/root TERM=linux
exec </dev/ttyS0 >/dev/ttyS0 2>&1
stty raw -echo
cd /work || exit 1
run_env=
session_pid=
echo ready
while read -r command args; do
  case $command in
    env) run_env=$args; echo ok ;;
    run)
      # A session still waiting for its line would read the console's answers meant for
      # the new run.
      if [ -n "$session_pid" ]; then
        kill "$session_pid" 2>/dev/null
        wait "$session_pid" 2>/dev/null
      fi
      rm -f /tmp/pid /tmp/status /tmp/typed
      # shellcheck disable=SC2086
      setsid -c env $run_env /init session $args </dev/tty1 >/dev/tty1 2>&1 &
      session_pid=$!
      while [ ! -s /tmp/pid ]; do sleep 0.05; done
      echo started ;;
    signal) kill -"$args" "$(cat /tmp/pid)" && echo ok || echo failed ;;
    wait)
      while [ ! -s /tmp/status ]; do sleep 0.05; done
      echo "ended $(cat /tmp/status)" ;;
    screen) echo begin; od -An -v -tx1 /dev/vcsa1; echo end ;;
    row) echo "$(od -An -v -tx1 -j $((4 + args * 160)) -N 160 /dev/vcsa1 | tr -d ' \n')" ;;
    state) echo "$(/vt_state /dev/tty1) $(stty -F /dev/tty1 -g)" ;;
    charset) /vt_state /dev/tty1 "$args" && echo ok || echo failed ;;
    show) echo "$(/razereze --show ZOD.COM 2>&1 | tr '\n' ' ')" ;;
    typed) echo "typed:$(cat /tmp/typed 2>/dev/null)" ;;
    chvt) chvt "$args"; echo ok ;;
    stderr) echo begin; cat /tmp/stderr; echo; echo end ;;
    stdout) echo begin; od -An -c /tmp/stdout; echo end ;;
    *) echo "unknown command $command" ;;
  esac
done
