#include "app/signal_guard.h"

#include <sys/stat.h>
#include <unistd.h>

namespace app {
namespace {

// Runs inside a signal handler: lstat and unlink are safe there. Another program may
// have put a file of its own under the name meanwhile; that one stays.
void deleteWorkingCopy(const void* context) {
  const auto& copy = *static_cast<const SignalGuard::CopyIdentity*>(context);
  struct stat current {};
  if (::lstat(copy.path.c_str(), &current) != 0) return;
  if (current.st_dev != copy.device || current.st_ino != copy.inode) return;
  ::unlink(copy.path.c_str());
}

}  // namespace

// The identity comes from the descriptor the run holds on its copy, so the clean-up can
// never take another file for it.
void SignalGuard::workingCopyMade(const std::string& path, dev_t device, ino_t inode) {
  cleanup_.reset();
  copy_ = {path, device, inode};
  cleanup_.emplace(deleteWorkingCopy, &copy_);
}

void SignalGuard::workingCopyGone() { cleanup_.reset(); }

void SignalGuard::holdSignalsUntilExit() {
  if (!hold_) hold_.emplace();
  hold_->lastUntilExit();
}

}  // namespace app
