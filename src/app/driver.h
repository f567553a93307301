#pragma once

#include <sys/types.h>

#include <string>

// One interactive run, from the target's name to the exit status, on the PcMachine that
// is attached (the terminal in the program, a scripted console in tests).
namespace app {

// Exit statuses of a run.
inline constexpr int ExitSuccess = 0;      // done, or cancelled by the user
inline constexpr int ExitNoScreen = 1;     // a window could not be opened, or no terminal
inline constexpr int ExitFileFailure = 2;  // the target or its copies could not be handled

// What a run needs from the process around it besides the PC: the terminal session keeps
// a signal from leaving the working copy behind or cutting the replacement in half.
class RunGuard {
 public:
  virtual ~RunGuard() = default;
  // From workingCopyMade() until workingCopyGone(), a run ended by a signal deletes the
  // working copy: the file of this device and inode, only while "$$ZOD.TMP" still is it.
  virtual void workingCopyMade(dev_t device, ino_t inode) = 0;
  virtual void workingCopyGone() = 0;
  // Termination signals wait from holdSignals() until releaseSignals().
  virtual void holdSignals() = 0;
  virtual void releaseSignals() = 0;
};

// Runs the whole dialogue on targetName and gives the exit status. Prints its console lines
// to standard output and its reasons for giving up to standard error, always after the
// screen has been restored. When the hot-key dialog cannot be opened it ends the process
// at once with ExitNoScreen, leaving the working copy in place and the target untouched.
[[nodiscard]] int runInteractive(std::string targetName, RunGuard& guard);

}  // namespace app
