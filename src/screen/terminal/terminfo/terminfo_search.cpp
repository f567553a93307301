/*
 * Finds the compiled description of a terminal on disk. ofProcess collects the environment
 * variables, terminfoDirectories turns them into an ordered list, and findCompiledTerminfo returns
 * the first description in it that can be read and parsed. Names must pass isPlainTerminalName
 * first, since the search takes the first character of the name unchecked.
 */
#include "screen/terminal/terminfo/terminfo_search.h"

#include <cstdlib>
#include <utility>

#include "posix/posix_file.h"

namespace terminal {
namespace {

// Debian's own places, as its curses has them built in: the local one first, then the
// essential descriptions, then the rest. The local one is also what an empty element of
// TERMINFO_DIRS stands for.
constexpr const char* SystemDirectory = "/etc/terminfo";
constexpr const char* SystemDirectories[] = {SystemDirectory, "/lib/terminfo",
                                             "/usr/share/terminfo"};
// The longest file name Linux file systems take.
constexpr std::size_t LongestName = 255;

bool isSet(const char* value) { return value != nullptr && *value != '\0'; }

// Empty elements count wherever they stand: ":/opt/ti" gives /etc/terminfo and then /opt/ti, and a
// trailing colon adds /etc/terminfo at the end.
void addEachOf(std::string_view list, std::vector<std::string>& directories) {
  for (;;) {
    const std::size_t colon = list.find(':');
    const std::string_view element = list.substr(0, colon);
    directories.emplace_back(element.empty() ? std::string_view(SystemDirectory) : element);
    if (colon == std::string_view::npos) return;
    list.remove_prefix(colon + 1);
  }
}

// The mask keeps the low four bits, so a caller may pass a whole byte to get its second digit.
char hexDigit(unsigned value) { return "0123456789abcdef"[value & 0xf]; }

std::optional<CompiledTerminfo> readDescription(const std::string& path) {
  std::optional<std::string> bytes = posix::readRegularFileStart(path, CompiledTerminfo::MaxBytes);
  if (!bytes) return std::nullopt;
  return CompiledTerminfo::parse(std::move(*bytes));
}

}  // namespace

TerminfoSearchEnvironment TerminfoSearchEnvironment::ofProcess() {
  // secure_getenv gives null in a process running with raised privileges, such as a set-user-ID
  // one, so there only the system directories are searched.
  return {::secure_getenv("TERMINFO"), ::secure_getenv("HOME"), ::secure_getenv("TERMINFO_DIRS")};
}

// The order decides which description wins when several directories hold one, so the user's places
// go before the system's.
std::vector<std::string> terminfoDirectories(const TerminfoSearchEnvironment& env) {
  std::vector<std::string> directories;
  if (isSet(env.terminfo)) directories.emplace_back(env.terminfo);
  if (isSet(env.home)) directories.push_back(std::string(env.home) + "/.terminfo");
  if (isSet(env.terminfoDirs)) addEachOf(env.terminfoDirs, directories);
  directories.insert(directories.end(), std::begin(SystemDirectories), std::end(SystemDirectories));
  return directories;
}

bool isPlainTerminalName(std::string_view name) {
  // The name becomes the last part of a path: a slash, "." or ".." would lead out of the
  // subdirectory being searched.
  return !name.empty() && name.size() <= LongestName && name != "." && name != ".." &&
         name.find_first_of("/:") == std::string_view::npos;
}

std::optional<CompiledTerminfo> findCompiledTerminfo(std::string_view name,
                                                     const std::vector<std::string>& directories) {
  // Unsigned, so that a byte above 127 shifts into the right hexadecimal digit.
  const auto first = static_cast<unsigned char>(name.front());
  const char letter[] = {'/', name.front(), '/', '\0'};
  const char hex[] = {'/', hexDigit(first >> 4), hexDigit(first), '/', '\0'};
  for (const std::string& directory : directories) {
    // Descriptions are filed under the name's first character or its hexadecimal code: xterm is
    // tried as x/xterm, then as 78/xterm, before the next directory.
    for (const char* subdirectory : {letter, hex}) {
      std::string path = directory;
      path.append(subdirectory).append(name);
      // A file that can't be read or parsed doesn't end the search; the next place is tried.
      if (std::optional<CompiledTerminfo> found = readDescription(path)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace terminal
