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

bool LockDeadline::hasPassed() {
  const auto now = std::chrono::steady_clock::now();
  if (!end_) end_ = now + wait_;
  return now >= *end_;
}

LockAttempt lockExclusive(int fd, LockDeadline& deadline) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {LockState::Locked, 0};
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK)
      return {refusesLocks(error) ? LockState::Unsupported : LockState::Failed, error};
    if (deadline.hasPassed()) return {LockState::Busy, error};
    // The wait is held against signals as a whole; an ending one still ends it.
    posix::admitEndingSignals();
    std::this_thread::sleep_for(LockRetryPause);
  }
}

Failure locksRefused(const std::string& what, int error) {
  return {"cannot lock " + what + " (" + reason(error) +
          "); going on without keeping other razereze runs out"};
}

NamedLock lockAtName(const NamedFile& file, const std::string& shown, LockDeadline& deadline,
                     std::optional<Failure>& notice) {
  const std::string cannot = "Cannot edit " + shown + ": ";
  NamedLock result;
  for (int attempt = 0;; ++attempt) {
    const int fd = file.descriptor();
    const LockAttempt lock = lockExclusive(fd, deadline);
    if (lock.state == LockState::Busy) {
      result.failure = Failure{cannot + "another razereze run is editing it"};
      return result;
    }
    if (lock.state == LockState::Failed) {
      result.failure = Failure{cannot + "it cannot be locked: " + reason(lock.error)};
      return result;
    }
    if (lock.state == LockState::Unsupported && !notice) notice = locksRefused(shown, lock.error);
    // Every way out from here on lets go of the lock just taken: the caller may keep the
    // descriptor open (a disk image stays open for reading) and must not keep others out.
    const auto unlockWith = [fd, &result](Failure failure) {
      (void)::flock(fd, LOCK_UN);
      result.failure = std::move(failure);
      return result;
    };
    if (::fstat(fd, &result.held) != 0)
      return unlockWith({"Could not read " + shown + ": " + reason(errno)});
    if (file.isStillNamed(result.held)) {
      // A program that is not a razereze run (an emulator running a disk image) would go
      // on using the file this run replaces.
      if (auto other = foreignHold(fd)) return unlockWith({cannot + *other});
      return result;
    }
    if (attempt == ReopenLimit) return unlockWith({cannot + "it keeps being replaced"});
    (void)::flock(fd, LOCK_UN);
    if (auto failure = file.reopen()) {
      result.failure = std::move(failure);
      return result;
    }
  }
}

}  // namespace config
