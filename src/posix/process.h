#pragma once

#include <optional>
#include <string>
#include <vector>

#include "posix/posix_file.h"

// Running another program with an argument vector, never through a shell: what it is
// given (its arguments, its environment, its standard input, at most one more open file)
// is exactly what the caller lists.
namespace posix {

struct ProgramCall {
  // arguments[0] is the program, looked up in PATH when it holds no '/'.
  std::vector<std::string> arguments;
  // The whole environment of the program, as NAME=value entries.
  std::vector<std::string> environment;
  // Written to its standard input, which then ends; empty: standard input is /dev/null.
  std::string input;
  // Open in the program as descriptor 3 (ProgramFileDescriptor), when not -1.
  int passedFile = -1;
  // Open in the program as descriptor 4 (ProgramSecondFileDescriptor), when not -1.
  int secondPassedFile = -1;
  // Bytes of standard output kept; what goes beyond is read and counted, not kept.
  std::size_t outputLimit = 1 << 20;
};

inline constexpr int ProgramFileDescriptor = 3;
inline constexpr int ProgramSecondFileDescriptor = 4;

struct [[nodiscard]] ProgramResult {
  // The program could not be started (not installed, say); nothing else is set then.
  std::optional<SystemError> startError;
  // Exit status 0 to 255, or 128 + the signal that ended it.
  int exitStatus = 0;
  bool endedBySignal = false;
  std::string output;             // standard output, up to outputLimit bytes
  std::uint64_t outputBytes = 0;  // all the bytes it wrote to standard output
  std::string errorOutput;        // standard error, its first 4 KiB

  [[nodiscard]] bool succeeded() const { return !startError && !endedBySignal && exitStatus == 0; }
};

// Starts the program in a session of its own (so it has no controlling terminal to ask
// questions on, and the terminal's signals do not reach it), with the default signal
// dispositions and none blocked, feeds its input, collects its output and waits for it.
[[nodiscard]] ProgramResult runProgram(const ProgramCall& call);

}  // namespace posix
