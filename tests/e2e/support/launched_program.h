#pragma once

// A program started on the slave side of a pseudo-terminal, as a terminal session starts
// one, and its end.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct ProgramOptions {
  std::string program;                 // path to execute (no PATH search)
  std::vector<std::string> arguments;  // argv[1..]; argv[0] is the program's path
  // Set in the child's environment, over what the test process has. Variables that change
  // how a terminal program behaves (TERM, LANG, LC_*, COLUMNS, LINES, NO_COLOR, ESCDELAY,
  // COLORTERM, TMUX, ...) are removed first, so a run does not depend on the caller's
  // terminal; TERM defaults to xterm-256color and LANG to C.UTF-8 unless given here.
  std::map<std::string, std::string> environment;
  std::vector<std::string> unsetEnvironment;  // further variables to remove
  std::filesystem::path workingDirectory;     // empty: the test's current directory
};

// How the child ended.
struct ExitStatus {
  enum class Kind { Exited, Signalled, TimedOut, NotStarted };
  Kind kind = Kind::NotStarted;
  int value = 0;  // the exit code, or the signal's number

  static ExitStatus exited(int code) { return {Kind::Exited, code}; }
  static ExitStatus signalled(int signal) { return {Kind::Signalled, signal}; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
  // "exited with 0", "killed by signal 15", "timed out (killed)", "not started"
  [[nodiscard]] std::string describe() const;
};
void PrintTo(const ExitStatus& status, std::ostream* out);

class LaunchedProgram {
 public:
  LaunchedProgram() = default;
  // Kills (SIGKILL) and reaps a child that is still running.
  ~LaunchedProgram();
  LaunchedProgram(const LaunchedProgram&) = delete;
  LaunchedProgram& operator=(const LaunchedProgram&) = delete;

  // Starts the program in a session of its own with `terminalFd` as its controlling
  // terminal and standard streams, every signal at its default and none blocked. Gives
  // why it could not (fork, chdir or exec failed), or "".
  [[nodiscard]] std::string start(const ProgramOptions& options, int terminalFd);

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] bool running() const { return started() && !exit_.has_value(); }
  [[nodiscard]] const std::optional<ExitStatus>& exitStatus() const { return exit_; }

  // Notices the child's end (waiting for it when `wait`); true once it has ended.
  bool reap(bool wait);
  void sendSignal(int signal) const;
  // Kills the child (SIGKILL), reaps it and records that it timed out.
  void killAfterTimeout();

 private:
  pid_t pid_ = -1;
  std::optional<ExitStatus> exit_;
};

}  // namespace e2e
