#include "screen/terminal/console_guardian.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "posix/posix_file.h"
#include "posix/program_endings.h"
#include "screen/terminal/input/console_keyboard.h"

namespace terminal {
namespace {

// The guardian's whole life: wait for the pipe to close, then give back what the last
// note says is still held.
[[noreturn]] void guard(int consoleFd, int pipeFd, long userMode, const termios& user) {
  // Signals meant for the program (a kill of its process group, a hang-up, a stop key)
  // must not take the guardian first; SIGTTOU is ignored so that it can still set the
  // terminal once the shell has it back.
  for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU,
                                 SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM})
    ::signal(signalNumber, SIG_IGN);
  char held = 0;
  for (;;) {
    char notes[64];
    const ssize_t got = ::read(pipeFd, notes, sizeof notes);
    if (got > 0) {
      held = notes[got - 1];
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  if ((held & posix::GuardianKeyboardTaken) != 0 &&
      consoleKeyboardMode(consoleFd) == std::optional<long>(scanCodeKeyboardMode()))
    (void)setConsoleKeyboardMode(consoleFd, userMode);
  if (held != 0) {
    tcsetattr(consoleFd, TCSANOW, &user);
    tcflush(consoleFd, TCIFLUSH);
  }
  _exit(0);
}

}  // namespace

void startConsoleGuardian() {
  // The terminal the run's session takes (TerminalSession::open), opened here when it is
  // not standard input, so that a run whose streams are redirected is guarded too.
  posix::FileDescriptor controlling;
  if (!posix::standardStreamsAreOneTerminal()) controlling = posix::openControllingTerminal();
  const int consoleFd = controlling.isOpen() ? controlling.get() : STDIN_FILENO;
  const std::optional<long> mode = consoleKeyboardMode(consoleFd);
  termios user{};
  if (!mode || tcgetattr(consoleFd, &user) != 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (child == 0) {
    // Only the console and the pipe's reading end stay open.
    close(fds[1]);
    for (int fd = 0; fd < 1024; ++fd) {
      if (fd != fds[0] && fd != consoleFd) close(fd);
    }
    guard(consoleFd, fds[0], *mode, user);
  }
  close(fds[0]);
  posix::setGuardianPipe(fds[1]);
}

}  // namespace terminal
