/*
 * Forks and execs a program on a terminal descriptor and follows it to its end. start() prepares
 * the argument and environment arrays, then learns through a pipe whether the child reached exec;
 * only then does it set pid_. After that reap() turns the wait status into exit_, which the other
 * methods check before signalling, because the system may give a reaped pid to another process.
 */
#include "launched_program.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <string_view>

extern char** environ;

namespace e2e {

namespace {

// Variables through which the caller's own terminal would leak into the child.
const std::set<std::string, std::less<>> TerminalVariables = {"TERM",
                                                              "LANG",
                                                              "LANGUAGE",
                                                              "COLUMNS",
                                                              "LINES",
                                                              "NO_COLOR",
                                                              "ESCDELAY",
                                                              "COLORTERM",
                                                              "TMUX",
                                                              "TMUX_PANE",
                                                              "STY",
                                                              "TERM_PROGRAM",
                                                              "TERM_PROGRAM_VERSION",
                                                              "KITTY_WINDOW_ID",
                                                              "VTE_VERSION"};

// An entry without '=' is its own name: find gives npos and substr takes the whole.
std::string variableName(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

// Inherited entries that options.environment also names are dropped first, so the child does not
// see two values for one name. With TERM=vt100 in the options, the caller's TERM goes, the default
// is skipped and "TERM=vt100" is appended. A name both unset and set ends up set.
std::vector<std::string> childEnvironment(const ProgramOptions& options) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string name = variableName(*entry);
    // rfind with position 0 matches only a prefix, so LC_ALL goes but MY_LC_X stays.
    const bool removed = TerminalVariables.count(name) != 0 || name.rfind("LC_", 0) == 0 ||
                         options.environment.count(name) != 0 ||
                         std::find(options.unsetEnvironment.begin(), options.unsetEnvironment.end(),
                                   name) != options.unsetEnvironment.end();
    if (!removed) result.emplace_back(*entry);
  }
  if (options.environment.count("TERM") == 0) result.emplace_back("TERM=xterm-256color");
  if (options.environment.count("LANG") == 0) result.emplace_back("LANG=C.UTF-8");
  for (const auto& [name, value] : options.environment) result.push_back(name + "=" + value);
  return result;
}

// The pointers lead into `strings`, which must stay alive and unchanged until exec; the closing
// null is what execve stops at.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void failInChild(int errorPipe) {
  // Saved before write can change it. _exit then skips the exit handlers and stdio buffers copied
  // from the test process.
  const int error = errno;
  [[maybe_unused]] const ssize_t written = write(errorPipe, &error, sizeof error);
  _exit(127);
}

}  // namespace

std::string ExitStatus::describe() const {
  switch (kind) {
    case Kind::Exited:
      return "exited with " + std::to_string(value);
    case Kind::Signalled:
      return "killed by signal " + std::to_string(value);
    case Kind::TimedOut:
      return "timed out (killed)";
    case Kind::NotStarted:
      return "not started";
  }
  return "?";
}
void PrintTo(const ExitStatus& status, std::ostream* out) { *out << status.describe(); }

LaunchedProgram::~LaunchedProgram() {
  if (running()) {
    kill(pid_, SIGKILL);
    reap(true);
  }
}

std::string LaunchedProgram::start(const ProgramOptions& options, int terminalFd) {
  // Everything the child needs is built before fork: it may not allocate afterwards.
  std::vector<std::string> argvStrings{options.program};
  argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> envStrings = childEnvironment(options);
  std::vector<char*> argv = pointersTo(argvStrings);
  std::vector<char*> envp = pointersTo(envStrings);
  const std::string directory = options.workingDirectory.string();

  int errorPipe[2];
  // Close-on-exec makes success visible: exec closes the child's write end and the parent reads
  // end of file, while a failure sends errno first.
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(errorPipe[0]);
    close(errorPipe[1]);
    return std::string("fork: ") + std::strerror(error);
  }
  if (pid == 0) {
    close(errorPipe[0]);
    // setsid comes first, since only a session leader can take a controlling terminal.
    if (setsid() < 0 || ioctl(terminalFd, TIOCSCTTY, 0) != 0) failInChild(errorPipe[1]);
    for (int fd = 0; fd <= 2; ++fd) {
      if (dup2(terminalFd, fd) < 0) failInChild(errorPipe[1]);
    }
    if (!directory.empty() && chdir(directory.c_str()) != 0) failInChild(errorPipe[1]);
    // A test run from a non-interactive shell inherits ignored SIGINT and SIGQUIT; the
    // program must meet the dispositions a terminal session gives it.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    // The signal mask survives exec, so signals blocked in the test process would stay blocked in
    // the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    failInChild(errorPipe[1]);
  }
  // With the parent's own write end open, the read below would never see end of file.
  close(errorPipe[1]);
  int childError = 0;
  ssize_t got;
  do {
    got = read(errorPipe[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  // The child is reaped here because pid_ is still -1, so reap() would not wait for it.
  if (got > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    return "cannot start " + options.program + ": " + std::strerror(childError);
  }
  pid_ = pid;
  return "";
}

bool LaunchedProgram::reap(bool wait) {
  // The status can be collected only once; later calls answer from exit_.
  if (exit_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t got;
  do {
    // With WNOHANG a child still running gives 0, which is not pid_, so the answer is false.
    got = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  if (WIFEXITED(status)) {
    exit_ = ExitStatus::exited(WEXITSTATUS(status));
  } else {
    exit_ = ExitStatus::signalled(WTERMSIG(status));
  }
  return true;
}

void LaunchedProgram::sendSignal(int signal) const {
  if (running()) kill(pid_, signal);
}

void LaunchedProgram::killAfterTimeout() {
  if (exit_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  reap(true);
  // Replaces the "killed by signal 9" that reap() has just recorded, so a timeout compares unequal
  // to any other death by SIGKILL.
  exit_ = ExitStatus{ExitStatus::Kind::TimedOut, SIGKILL};
}

}  // namespace e2e
