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

namespace {

// Why the run can have no screen, as its line for standard error; null when it can. The
// screen and the keys are standard input and output where they are one terminal, and
// otherwise the controlling terminal's, so that either stream may be redirected.
const char* noScreenReason() {
  // A terminal opened the wrong way round gives no key (`0>/dev/tty`) or shows nothing
  // (`1</dev/tty`): a mistake to point out rather than to work around.
  if (::isatty(STDIN_FILENO) != 0 && !posix::isReadableTerminal(STDIN_FILENO))
    return "razereze: standard input is a terminal opened for writing only\n";
  if (::isatty(STDOUT_FILENO) != 0 && !posix::isWritableTerminal(STDOUT_FILENO))
    return "razereze: standard output is a terminal opened for reading only\n";
  if (posix::standardStreamsAreOneTerminal() || posix::openControllingTerminal().isOpen())
    return nullptr;
  return ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0
             ? "razereze: standard input and output are different terminals and there is no "
               "controlling terminal\n"
             : "razereze: standard input and output must be a terminal\n";
}

}  // namespace

int runInTerminal(const CommandLine& commandLine) {
  // A run whose screen or keys go elsewhere cannot be seen or answered; it would wait
  // with the working copy made. Refuse before any file is touched.
  if (const char* reason = noScreenReason()) {
    std::fputs(reason, stderr);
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
