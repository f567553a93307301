#pragma once

#include <chrono>
#include <cstdint>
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
  // How long the program may take, from its start to its end and that of its output; 0
  // for no limit.
  std::chrono::milliseconds timeLimit{0};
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
  // It took longer than its time limit and was killed (exitStatus is then 128 + SIGKILL).
  bool timedOut = false;

  [[nodiscard]] bool succeeded() const { return !startError && !endedBySignal && exitStatus == 0; }
};

// Starts the program in a session of its own (so it has no controlling terminal to ask
// questions on, and the terminal's signals do not reach it), with the default signal
// dispositions and none blocked, feeds its input, collects its output and waits for it.
//
// Its whole process group is killed when it passes its time limit, and when an ending
// signal (posix::endingSignals) comes for this process, or waits held by the caller:
// then, once the program is seen to, the signal takes effect (admitEndingSignals) and
// the call does not return, so whatever the caller made must be known to a registered
// clean-up. A killed program that does not end at once (stuck in I/O the kernel does not
// interrupt) is given a moment and then left: it never holds up this process's end.
[[nodiscard]] ProgramResult runProgram(const ProgramCall& call);

}  // namespace posix
