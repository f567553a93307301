#include "app/terminal_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/colour_choice.h"
#include "app/driver.h"
#include "config/target_files.h"
#include "screen/pc_machine.h"
#include "screen/terminal/terminal_console.h"
#include "screen/terminal/terminal_session.h"

namespace app {
namespace {

// Runs inside a signal handler, after the terminal is restored: unlink is safe there.
void deleteWorkingCopy() { ::unlink(config::WorkingCopyName); }

// Ties the run's guard to the terminal session's signal handling.
class SessionGuard : public RunGuard {
 public:
  SessionGuard() = default;
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;
  ~SessionGuard() override { terminal::setTerminationCleanup(nullptr); }

  void workingCopyMade() override { terminal::setTerminationCleanup(deleteWorkingCopy); }
  void workingCopyGone() override { terminal::setTerminationCleanup(nullptr); }
  void holdSignals() override { hold_.emplace(); }
  void releaseSignals() override { hold_.reset(); }

 private:
  std::optional<terminal::SignalHold> hold_;
};

}  // namespace

int runInTerminal(const CommandLine& commandLine) {
  // A run whose screen or keys go elsewhere cannot be seen or answered; it would wait
  // with the working copy made. Refuse before any file is touched.
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    std::fputs("razereze: standard input and output must be a terminal\n", stderr);
    return ExitNoScreen;
  }
  terminal::TerminalConsole console;
  const pc::DisplayKind display =
      chooseDisplayKind(commandLine.display, console.showsColour(), std::getenv("NO_COLOR"));
  console.setDisplayKind(display);
  pc::PcMachine machine(console, display);
  SessionGuard guard;
  return runInteractive(interactiveTargetName(commandLine), guard);
}

}  // namespace app
