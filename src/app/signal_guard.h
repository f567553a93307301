#pragma once

#include <optional>

#include "app/driver.h"
#include "screen/terminal/terminal_session.h"

namespace app {

// The run's guard on a real process: a termination signal that arrives while the working
// copy exists deletes it (after the terminal is put back, when a session has it), and
// signals wait while the target is replaced.
class SignalGuard : public RunGuard {
 public:
  SignalGuard() = default;
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  ~SignalGuard() override;

  void workingCopyMade(dev_t device, ino_t inode) override;
  void workingCopyGone() override;
  void holdSignals() override { hold_.emplace(); }
  void releaseSignals() override { hold_.reset(); }

 private:
  std::optional<terminal::SignalHold> hold_;
  // The working copy's identity, for the clean-up to check before it deletes the name.
  dev_t copyDevice_ = 0;
  ino_t copyInode_ = 0;
};

}  // namespace app
