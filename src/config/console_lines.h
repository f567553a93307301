#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/failure.h"

namespace config {

// Console lines about the file, written to standard output. Each goes out as a line feed
// and then the line, without a line feed at its end, so that it shows below whatever the
// restored screen left. Call them only after the screen has been restored.

// "This is not a proper version of ZOD.COM or file not found" and the real size. The
// name in both lines is fixed text, whatever the target is called.
void printWrongSize(std::uint64_t byteCount);

// The line for standard error that goes with them, as both name ZOD.COM whatever the file
// is: which file was given and how long it is.
[[nodiscard]] std::string wrongSizeNote(std::string_view shownName, std::uint64_t byteCount);

// The target's name goes in as the lines show it (config::displayName for a file of a
// directory).

// "Could not create <target> file.": the target could not take the backup name.
[[nodiscard]] std::string backupRefusedLine(std::string_view shownName);
void printBackupRefused(std::string_view shownName);

// "Original file <target> has been renamed to ZOD.BAK".
void printRenamedToBackup(std::string_view shownName);

// The line of a failed step.
void printFailure(const Failure& failure);

// When the line feed after the last console line is written.
enum class FinalLineFeed {
  // Only when standard output is a terminal, so that the shell's prompt starts on a line
  // of its own; a file or a pipe gets exactly the console lines.
  OnTerminal,
  // Wherever standard output goes: output meant to be read line by line.
  Always,
};

// Ends the last console line with a line feed, as `when` says; nothing when no console
// line has been printed since the last call. Call it once the run has printed its last.
void endConsoleLines(FinalLineFeed when);

}  // namespace config
