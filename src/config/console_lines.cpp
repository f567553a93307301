#include "config/console_lines.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "posix/posix_file.h"

namespace config {
namespace {

// A console line has been printed and nothing has ended it yet.
bool lineIsOpen = false;

// Straight to the descriptor, in one write and at once, as the caller may end the process
// right after it; whatever the stream still holds goes first. Standard output then needs
// no buffer of its own in a run that prints only console lines.
void writeOut(std::string_view bytes) {
  std::fflush(stdout);
  static_cast<void>(posix::writeAllToStream(STDOUT_FILENO, bytes));
}

// Every console line goes out here, after the line feed that starts it.
void printLine(std::string_view text) {
  lineIsOpen = true;
  std::string line = "\n";
  line += text;
  writeOut(line);
}

}  // namespace

void printWrongSize(std::uint64_t byteCount) {
  printLine("This is not a proper version of ZOD.COM or file not found");
  printLine("    Real size of ZOD.COM " + std::to_string(byteCount));
}

std::string wrongSizeNote(std::string_view shownName, std::uint64_t byteCount) {
  return std::string(shownName) + " is " + std::to_string(byteCount) +
         (byteCount == 1 ? " byte" : " bytes") + " long, not 1,083 as ZOD's program file is";
}

std::string backupRefusedLine(std::string_view shownName) {
  return "Could not create " + std::string(shownName) + " file.";
}

void printBackupRefused(std::string_view shownName) { printLine(backupRefusedLine(shownName)); }

void printRenamedToBackup(std::string_view shownName) {
  printLine("Original file " + std::string(shownName) + " has been renamed to ZOD.BAK");
}

void printFailure(const Failure& failure) { printLine(failure.message); }

void endConsoleLines(FinalLineFeed when) {
  if (!lineIsOpen) return;
  lineIsOpen = false;
  if (when == FinalLineFeed::OnTerminal && ::isatty(STDOUT_FILENO) == 0) return;
  writeOut("\n");
}

}  // namespace config
