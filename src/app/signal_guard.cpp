#include "app/signal_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include "config/target_name_resolution.h"

namespace app {
namespace {

// Runs inside a signal handler: lstat and unlink are safe there. Another program may
// have put a file of its own under the name meanwhile; that one stays.
void deleteWorkingCopy(const void* context) {
  const auto& copy = *static_cast<const SignalGuard::CopyIdentity*>(context);
  struct stat current {};
  if (::lstat(config::WorkingCopyName, &current) != 0) return;
  if (current.st_dev != copy.device || current.st_ino != copy.inode) return;
  ::unlink(config::WorkingCopyName);
}

}  // namespace

// The identity comes from the descriptor the run holds on its copy, so the clean-up can
// never take another file for it.
void SignalGuard::workingCopyMade(dev_t device, ino_t inode) {
  cleanup_.reset();
  copy_ = {device, inode};
  cleanup_.emplace(deleteWorkingCopy, &copy_);
}

void SignalGuard::workingCopyGone() { cleanup_.reset(); }

}  // namespace app
