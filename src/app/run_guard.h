#pragma once

#include <sys/types.h>

#include <string>

namespace app {

// What a run needs from the process around it besides the PC: the terminal session keeps
// a signal from leaving the working copy behind or cutting the replacement in half.
class RunGuard {
 public:
  virtual ~RunGuard() = default;
  // From workingCopyMade() until workingCopyGone(), a run ended by a signal deletes the
  // working copy: the file of this device and inode, only while `path` ("$$ZOD.TMP", or
  // the copy of a disk image) still is it.
  virtual void workingCopyMade(const std::string& path, dev_t device, ino_t inode) = 0;
  virtual void workingCopyGone() = 0;
  // Termination signals wait from holdSignals() until releaseSignals().
  virtual void holdSignals() = 0;
  virtual void releaseSignals() = 0;
  // In place of releaseSignals(): they wait until the process ends, so that one that
  // arrives once the target is replaced cannot end the run as if it were untouched.
  virtual void holdSignalsUntilExit() = 0;
};

}  // namespace app
