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

// The wait for the locks one edit takes, one after the other. Its end is counted from the
// first lock found held: a run that finds every lock free, as almost every run does, never
// reads the clock. It also keeps what the file system said of the locks: a refusal to
// keep any, after which the run goes on without keeping other runs out.
class LockWait {
 public:
  explicit LockWait(std::chrono::milliseconds wait) : wait_(wait) {}
  [[nodiscard]] bool hasPassed();

  // The file system refused to lock `what`; only the first refusal is said.
  void noteRefused(const std::string& what, int error);
  // The line for standard error when a lock was refused so: "cannot lock ...; going on
  // without keeping other razereze runs out". Nothing while every lock is really held.
  [[nodiscard]] const std::optional<Failure>& refusal() const { return refusal_; }

 private:
  std::chrono::milliseconds wait_;
  std::optional<std::chrono::steady_clock::time_point> end_;
  std::optional<Failure> refusal_;
};

// An exclusive flock() on `fd`, tried again until the end of the wait while another holds
// it; an ending signal that waits meanwhile takes effect between the tries. The failure
// is the system's reason, with its errno, of the kind Busy when another still holds the
// lock at the end of the wait, and LocksUnsupported when the file system keeps no locks
// (going on without is allowed).
[[nodiscard]] std::optional<Failure> lockExclusive(int fd, LockWait& wait);

// A file opened by name, as lockAtName needs it.
struct NamedFile {
  // The descriptor the lock goes on; it changes when the file is opened again.
  std::function<int()> descriptor;
  // Whether every name the file was reached by still leads to `held`.
  std::function<bool(const struct stat& held)> isStillNamed;
  // Opens the file now at the name in place of the one held; the failure is a whole line.
  std::function<std::optional<Failure>()> reopen;
};

// Locks `file` (shown as `shown` in lines) and gives the locked file as the last look saw
// it. A lock on a file that has meanwhile been replaced under its name protects nothing:
// the lock is taken, then the name must still mean the locked file, or the file now at
// the name is opened and locked in its turn, up to a limit. A file that another program
// holds a record lock on (foreignRecordLock) is refused. A file system that keeps no locks
// is noted in `wait` and the file counts as locked. The failure is one line ("Cannot edit
// NAME: ..."); the file is then left unlocked.
[[nodiscard]] Outcome<struct stat> lockAtName(const NamedFile& file, const std::string& shown,
                                              LockWait& wait);

}  // namespace config
