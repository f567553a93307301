#include "config/console_lines.h"

#include <unistd.h>

#include <cstdio>
#include <string>


namespace config {
namespace {

// A console line has been printed and nothing has ended it yet.
bool lineIsOpen = false;

// Every console line goes out here, after the line feed that starts it; at once, as the
// caller may end the process right after it.
void printLine(std::string_view text) {
  lineIsOpen = true;
  std::fputc('\n', stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void printWrongSize(std::uint64_t byteCount) {
  printLine("This is not a proper version of ZOD.COM or file not found");
  printLine("    Real size of ZOD.COM " + std::to_string(byteCount));
}

void printBackupRefused(std::string_view shownName) {
  printLine("Could not create " + std::string(shownName) + " file.");
}

void printRenamedToBackup(std::string_view shownName) {
  printLine("Original file " + std::string(shownName) + " has been renamed to ZOD.BAK");
}

void printFailure(const Failure& failure) { printLine(failure.message); }

void endConsoleLines(FinalLineFeed when) {
  if (!lineIsOpen) return;
  lineIsOpen = false;
  if (when == FinalLineFeed::OnTerminal && ::isatty(STDOUT_FILENO) == 0) return;
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace config
