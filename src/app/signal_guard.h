#pragma once

#include <sys/types.h>

#include <string>

#include <optional>

#include "app/run_guard.h"
#include "posix/program_endings.h"

namespace app {

// The run's guard on a real process: an ending signal that arrives while the working
// copy exists deletes it (after the terminal is given back, when one was claimed), but
// only while the name still holds the file this run made; and signals wait while the
// target is replaced.
class SignalGuard : public RunGuard {
 public:
  SignalGuard() = default;
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  ~SignalGuard() override = default;

  void workingCopyMade(const std::string& path, dev_t device, ino_t inode) override;
  void workingCopyGone() override;
  void holdSignals() override { hold_.emplace(); }
  void releaseSignals() override { hold_.reset(); }
  void holdSignalsUntilExit() override;

  // The working copy's identity, fixed while the clean-up is registered (the handler only
  // reads the path's characters, which no one changes meanwhile).
  struct CopyIdentity {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
  };

 private:
  CopyIdentity copy_{};
  std::optional<posix::ScopedCleanup> cleanup_;
  std::optional<posix::SignalHold> hold_;
};

}  // namespace app
