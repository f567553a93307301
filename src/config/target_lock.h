#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "config/failure.h"

// The locks that keep two runs from editing one file at once, for the files of a
// directory and for disk images alike: exclusive flock()s, waited for up to a deadline,
// and on a file reached by name taken only while the name still means the locked file.
namespace config {

// The end of the wait for a lock another run holds. Counted from the first lock found
// held: a run that finds every lock free, as almost every run does, never reads the clock.
class LockDeadline {
 public:
  explicit LockDeadline(std::chrono::milliseconds wait) : wait_(wait) {}
  [[nodiscard]] bool hasPassed();

 private:
  std::chrono::milliseconds wait_;
  std::optional<std::chrono::steady_clock::time_point> end_;
};

enum class LockState {
  Locked,
  Busy,         // another holds it past the deadline
  Unsupported,  // the file system keeps no locks; going on without is allowed
  Failed,
};

struct LockAttempt {
  LockState state;
  int error;  // errno of the refusal, 0 when Locked
};

// An exclusive flock() on `fd`, tried again until the deadline while another holds it; an
// ending signal that waits meanwhile takes effect between the tries.
[[nodiscard]] LockAttempt lockExclusive(int fd, LockDeadline& deadline);

// The notice for a file system that refused to lock `what`: the run goes on without.
[[nodiscard]] Failure locksRefused(const std::string& what, int error);

// A file opened by name, as lockAtName needs it.
struct NamedFile {
  // The descriptor the lock goes on; it changes when the file is opened again.
  std::function<int()> descriptor;
  // Whether every name the file was reached by still leads to `held`.
  std::function<bool(const struct stat& held)> isStillNamed;
  // Opens the file now at the name in place of the one held; the failure is a whole line.
  std::function<std::optional<Failure>()> reopen;
};

struct [[nodiscard]] NamedLock {
  // One line ("Cannot edit NAME: ..."); the file is then left unlocked.
  std::optional<Failure> failure;
  // The locked file as the last look saw it.
  struct stat held {};
};

// Locks `file` (shown as `shown` in lines). A lock on a file that has meanwhile been
// replaced under its name protects nothing: the lock is taken, then the name must still
// mean the locked file, or the file now at the name is opened and locked in its turn, up
// to a limit. A file that another program holds a record lock on (foreignRecordLock) is
// refused. A file system that keeps no locks sets `notice` (unless it is set already)
// and the file counts as locked.
[[nodiscard]] NamedLock lockAtName(const NamedFile& file, const std::string& shown,
                                   LockDeadline& deadline, std::optional<Failure>& notice);

}  // namespace config
