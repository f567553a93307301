#include "config/target_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "config/foreign_locks.h"
#include "posix/ending_signals.h"
#include "posix/posix_file.h"

namespace config {
namespace {

// How often a lock another run holds is tried again while the caller waits.
constexpr std::chrono::milliseconds LockRetryPause{10};
// A file replaced again and again between its opening and its lock is given up on.
constexpr int ReopenLimit = 20;

std::string reason(int error) { return posix::SystemError{error}.reason(); }

// The errors of a file system that keeps no locks (some network and FUSE ones), as
// opposed to one that failed. NFS turns flock() into a byte-range lock, which a
// descriptor open for reading only (a directory) cannot take: EBADF.
bool refusesLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL ||
         error == EBADF;
}

}  // namespace

bool LockWait::hasPassed() {
  const auto now = std::chrono::steady_clock::now();
  if (!end_) end_ = now + wait_;
  return now >= *end_;
}

std::optional<Failure> lockExclusive(int fd, LockWait& wait) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
    const int error = errno;
    if (error == EINTR) continue;
    const auto refused = [error](Failure::Kind kind) {
      return Failure{reason(error), kind, error};
    };
    if (error != EWOULDBLOCK)
      return refused(refusesLocks(error) ? Failure::Kind::LocksUnsupported : Failure::Kind::Other);
    if (wait.hasPassed()) return refused(Failure::Kind::Busy);
    // The wait is held against signals as a whole; an ending one still ends it.
    posix::admitEndingSignals();
    std::this_thread::sleep_for(LockRetryPause);
  }
}

void LockWait::noteRefused(const std::string& what, int error) {
  if (refusal_) return;
  refusal_ = Failure{"cannot lock " + what + " (" + reason(error) +
                     "); going on without keeping other razereze runs out"};
}

Outcome<struct stat> lockAtName(const NamedFile& file, const std::string& shown, LockWait& wait) {
  for (int attempt = 0;; ++attempt) {
    const int fd = file.descriptor();
    if (auto refused = lockExclusive(fd, wait)) {
      if (refused->kind == Failure::Kind::Busy)
        return cannotEdit(shown, "another razereze run is editing it");
      if (refused->kind != Failure::Kind::LocksUnsupported)
        return cannotEdit(shown, "it cannot be locked: " + refused->message);
      wait.noteRefused(shown, refused->error);
    }
    // Every way out from here on lets go of the lock just taken: the caller may keep the
    // descriptor open (a disk image stays open for reading) and must not keep others out.
    const auto unlockWith = [fd](Failure failure) {
      (void)::flock(fd, LOCK_UN);
      return failure;
    };
    struct stat held {};
    if (::fstat(fd, &held) != 0) return unlockWith(couldNotRead(shown, reason(errno)));
    if (file.isStillNamed(held)) {
      // A program that is not a razereze run (an emulator running a disk image) would go
      // on using the file this run replaces.
      if (auto other = foreignHold(fd, held)) return unlockWith(cannotEdit(shown, *other));
      return held;
    }
    if (attempt == ReopenLimit) return unlockWith(cannotEdit(shown, "it keeps being replaced"));
    (void)::flock(fd, LOCK_UN);
    if (auto failure = file.reopen()) return std::move(*failure);
  }
}

}  // namespace config
