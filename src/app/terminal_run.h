#pragma once

#include "app/command_line.h"

namespace app {

// The interactive run on the user's terminal: needs a terminal on standard input and
// output, takes it over for the run's length and gives it back on every ending, signals
// included. Gives the exit status.
[[nodiscard]] int runInTerminal(const CommandLine& commandLine);

}  // namespace app
