#pragma once

// A program started by a shell in a pseudo-terminal, as a user starts it: the shell may
// first run commands and print a line on the normal screen (a marker that must still be
// there when the program has ended), then execs the program.
//
//   e2e::PtySession session(e2e::startedByShell(options, {RAZEREZE_BINARY, "ZOD.COM"},
//                                                {.printed = "BEFORE\\r\\n"}));
//
// The tests of a whole run start it through e2e::InteractiveRun (interactive_run.h).

#include <string>
#include <vector>

#include "pty_session.h"

namespace e2e {

struct ShellStart {
  std::string prelude{};      // shell commands run first, such as "ulimit -c 0"
  std::string printed{};      // a printf format printed before the program starts
  std::string redirection{};  // after the program's words, such as " </dev/null"
};

// `options` with /bin/sh as the program, which does what `shell` says and then execs
// `words` (the program's path and its arguments, each passed as one word, never expanded).
[[nodiscard]] PtyOptions startedByShell(PtyOptions options, const std::vector<std::string>& words,
                                        const ShellStart& shell);

}  // namespace e2e
