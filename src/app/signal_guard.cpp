#include "app/signal_guard.h"

#include <unistd.h>

#include "config/target_files.h"

namespace app {
namespace {

// Runs inside a signal handler: unlink is safe there.
void deleteWorkingCopy() { ::unlink(config::WorkingCopyName); }

}  // namespace

SignalGuard::~SignalGuard() { terminal::setTerminationCleanup(nullptr); }

void SignalGuard::workingCopyMade(dev_t device, ino_t inode) {
  copyDevice_ = device;
  copyInode_ = inode;
  terminal::setTerminationCleanup(deleteWorkingCopy);
}

void SignalGuard::workingCopyGone() { terminal::setTerminationCleanup(nullptr); }

}  // namespace app
