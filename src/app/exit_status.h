#pragma once

#include <optional>

#include "screen/pc_machine.h"

// How each action of the program ends, as its exit status.
namespace app {

inline constexpr int ExitSuccess = 0;  // done, or cancelled by the user
// No terminal, or a window that could not be opened.
inline constexpr int ExitNoScreen = pc::ScreenFailureStatus;
// The target or its copies could not be opened, read, copied or replaced.
inline constexpr int ExitFileFailure = 2;
inline constexpr int ExitUsage = 64;  // EX_USAGE
// --help or --version could not be written out (a closed or full standard output).
inline constexpr int ExitOutputFailure = 1;
// 128 + n: ended by signal n.
using pc::signalExitStatus;

// Where a step leaves the run: it goes on to the next step, or the run ends here with
// an exit status.
class [[nodiscard]] RunStep {
 public:
  [[nodiscard]] static RunStep goOn() { return RunStep(std::nullopt); }
  [[nodiscard]] static RunStep endHere(int exitStatus) { return RunStep(exitStatus); }

  [[nodiscard]] bool endsTheRun() const { return exitStatus_.has_value(); }
  // Only for a step that ends the run.
  [[nodiscard]] int exitStatus() const { return exitStatus_.value_or(ExitSuccess); }

 private:
  explicit RunStep(std::optional<int> exitStatus) : exitStatus_(exitStatus) {}
  std::optional<int> exitStatus_;
};

}  // namespace app
