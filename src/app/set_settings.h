#pragma once

#include "app/command_line.h"
#include "app/run_guard.h"

namespace app {

// razereze --set: the interactive run's edit without the screen. The hot key comes from
// --hotkey, the password (--password-stdin) as one line from passwordFd; what is not
// given stays as stored. Both are checked before any file is touched. Prints the run's
// console lines on standard output and gives its exit status, ExitUsage for a bad
// hot-key name or password.
[[nodiscard]] int setSettings(const CommandLine& commandLine, int passwordFd, RunGuard& guard);

}  // namespace app
