#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/terminal/terminfo/compiled_terminfo.h"

namespace terminal {

// The variables that say where terminfo descriptions are looked for; null when unset.
struct TerminfoSearchEnvironment {
  const char* terminfo = nullptr;
  const char* home = nullptr;
  const char* terminfoDirs = nullptr;

  // This process's, unless it runs with privileges its user does not have (set-user-ID,
  // file capabilities): then no variable may choose the files it reads.
  [[nodiscard]] static TerminfoSearchEnvironment ofProcess();
};

// The directories searched, in order, as curses searches them: $TERMINFO, ~/.terminfo,
// each element of $TERMINFO_DIRS (an empty one is the system's own directory,
// /etc/terminfo), then the system's list. Empty variables count as unset.
[[nodiscard]] std::vector<std::string> terminfoDirectories(const TerminfoSearchEnvironment& env);

// Whether a terminal name names a file inside a directory and nothing else: not empty,
// not "." or "..", no '/', no ':' (curses' list separator), no longer than a file name.
[[nodiscard]] bool isPlainTerminalName(std::string_view name);

// The first description of a plain name that reads whole, trying in each directory the
// subdirectory of its first letter, then the one of that letter's hexadecimal code. A
// file that is missing, not a regular file or malformed passes on to the next.
[[nodiscard]] std::optional<CompiledTerminfo> findCompiledTerminfo(
    std::string_view name, const std::vector<std::string>& directories);

}  // namespace terminal
