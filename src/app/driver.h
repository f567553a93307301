#pragma once

#include <string>

#include "app/run_guard.h"
#include "config/edit_target.h"

// One interactive run, from the target's name to the exit status, on the PcMachine that
// is attached (the terminal in the program, a scripted console in tests).
namespace app {

// Runs the whole dialogue on targetName and gives the exit status (app/exit_status.h).
// Prints its console lines to standard output and its reasons for giving up to standard
// error, always after the screen has been restored; when standard output is a terminal, a
// line feed follows the last console line. When the hot-key dialog cannot be opened it
// ends the process at once with ExitNoScreen, leaving the working copy in place and the
// target untouched.
[[nodiscard]] int runInteractive(std::string targetName, RunGuard& guard);

// The same run on another kind of target (a file inside a disk image).
[[nodiscard]] int runInteractive(std::string targetName, config::EditTarget& files,
                                 RunGuard& guard);

}  // namespace app
