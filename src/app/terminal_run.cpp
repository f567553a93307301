#include "app/terminal_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/colour_choice.h"
#include "app/driver.h"
#include "app/edit_target_choice.h"
#include "app/exit_status.h"
#include "app/signal_guard.h"
#include "app/standard_streams.h"
#include "posix/posix_file.h"
#include "screen/pc_machine.h"
#include "screen/terminal/console_guardian.h"
#include "screen/terminal/terminal_console.h"

namespace app {

int runInTerminal(const CommandLine& commandLine) {
  // A run whose screen or keys go elsewhere cannot be seen or answered; it would wait
  // with the working copy made. Refuse before any file is touched.
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    std::fputs("razereze: standard input and output must be a terminal\n", stderr);
    return ExitNoScreen;
  }
  if (!posix::isReadableTerminal(STDIN_FILENO) || !posix::isWritableTerminal(STDOUT_FILENO)) {
    std::fputs(posix::isReadableTerminal(STDIN_FILENO)
                   ? "razereze: standard output is a terminal opened for reading only\n"
                   : "razereze: standard input is a terminal opened for writing only\n",
               stderr);
    return ExitNoScreen;
  }
  // On the Linux console, the guardian that gives the keyboard back whatever ends the run
  // comes first: it must hold no file, lock or password of the run's.
  terminal::startConsoleGuardian();
  // Standard error may still go into the file; a line printed there would change it.
  if (refuseStreamsInto(filesOfEdit(commandLine))) return ExitFileFailure;
  // A disk image that cannot be used is said before the terminal is taken over.
  std::optional<ChosenTarget> target = chooseEditTarget(commandLine);
  if (!target) return ExitFileFailure;
  terminal::TerminalConsole console;
  const pc::DisplayKind display =
      chooseDisplayKind(commandLine.display, console.showsColour(), std::getenv("NO_COLOR"));
  console.setDisplayKind(display);
  console.setPalette(commandLine.palette.value_or(terminal::Palette::Pc));
  console.allowScanCodes(commandLine.scanCodes);
  pc::PcMachine machine(console, display);
  SignalGuard guard;
  return runInteractive(interactiveTargetName(commandLine), *target->files, guard);
}

}  // namespace app
