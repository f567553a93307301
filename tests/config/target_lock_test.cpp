#include "config/target_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include "posix/posix_file.h"
#include "support/byte_files.h"
#include "support/child_process.h"
#include "support/scratch_directory.h"

namespace {

using config::Failure;
using config::LockWait;
using config::NamedFile;

// Whether another open of `path` could lock it now (and lets go again at once): flock()
// locks belong to the open file, so this process can stand in for another run.
bool isFree(const char* path) {
  const posix::FileDescriptor probe(::open(path, O_RDONLY | O_CLOEXEC));
  return probe.isOpen() && ::flock(probe.get(), LOCK_EX | LOCK_NB) == 0;
}

ino_t inodeOf(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 ? info.st_ino : 0;
}

// A file opened as "A" whose name, for `replacements` looks, leads elsewhere; each
// reopen opens "B", the file that took the name.
struct ReplacedFile {
  int replacements;
  posix::FileDescriptor fd{::open("A", O_RDONLY | O_CLOEXEC)};
  int looks = 0;
  int reopens = 0;

  NamedFile access() {
    return {[this] { return fd.get(); },
            [this](const struct stat&) { return looks++ >= replacements; },
            [this]() -> std::optional<Failure> {
              ++reopens;
              fd = posix::FileDescriptor(::open("B", O_RDONLY | O_CLOEXEC));
              return std::nullopt;
            }};
  }
};

class TargetLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::writeFile("A", {'a'});
    support::writeFile("B", {'b'});
  }
  const support::ScratchDirectory scratch_{"target-lock"};
};

// Whatever ends the attempt, a file it gives up on is left unlocked, also when the caller
// keeps its descriptor open (as a disk image stays open for reading); the one it locks
// is the file the name means at the end.
TEST_F(TargetLockTest, LocksTheFileStillNamedAndLeavesNothingLockedWhenItGivesUp) {
  struct Case {
    const char* name;
    int replacements;
    const char* failure;  // nullptr: locked
    int reopens;
  };
  const Case cases[] = {
      {"the name means the file opened", 0, nullptr, 0},
      {"replaced once before the lock", 1, nullptr, 1},
      {"replaced at every look", 1000, "Cannot edit A: it keeps being replaced", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplacedFile file{c.replacements};
    LockWait wait(std::chrono::milliseconds(0));
    const auto locked = lockAtName(file.access(), "A", wait);
    EXPECT_EQ(file.reopens, c.reopens);
    EXPECT_FALSE(wait.refusal());
    if (c.failure != nullptr) {
      ASSERT_FALSE(locked.ok());
      EXPECT_EQ(locked.failure()->message, c.failure);
      EXPECT_TRUE(isFree("A"));
      EXPECT_TRUE(isFree("B"));
      continue;
    }
    ASSERT_TRUE(locked.ok()) << locked.failure()->message;
    const char* held = c.reopens == 0 ? "A" : "B";
    EXPECT_EQ(locked->st_ino, inodeOf(held));
    EXPECT_FALSE(isFree(held));
    // The file given up on for the one now at the name.
    if (c.reopens != 0) {
      EXPECT_TRUE(isFree("A"));
    }
  }
}

TEST_F(TargetLockTest, FailuresNameTheFileAndLeaveItUnlocked) {
  struct Case {
    const char* name;
    bool isHeldByAnother;
    long failingCall;  // 0: none
    int error;
    std::string failure;
    bool isRecordLockedByAnother = false;  // a one-byte read lock of an open file
  };
  const Case cases[] = {
      {"another run holds it", true, 0, 0, "Cannot edit A: another razereze run is editing it"},
      {"another program holds a record lock on it (an emulator, say)", false, 0, 0,
       "Cannot edit A: another program holds a read lock on it", true},
      {"the locked file cannot be looked at", false, SYS_newfstatat, EIO,
       std::string("Could not read A: ") + std::strerror(EIO)},
      {"the lock fails", false, SYS_flock, EIO,
       std::string("Cannot edit A: it cannot be locked: ") + std::strerror(EIO)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const posix::FileDescriptor other(::open("A", O_RDONLY | O_CLOEXEC));
    if (c.isHeldByAnother) {
      ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    }
    if (c.isRecordLockedByAnother) {
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 100;
      lock.l_len = 1;
      ASSERT_EQ(::fcntl(other.get(), F_OFD_SETLK, &lock), 0);
    }
    const std::string result = support::inChild([&] {
      ReplacedFile file{0};
      if (c.failingCall != 0 && !support::failSystemCall(c.failingCall, c.error))
        return std::string("SKIP: no seccomp filter");
      LockWait wait(std::chrono::milliseconds(20));
      const auto locked = lockAtName(file.access(), "A", wait);
      if (locked.ok()) return std::string("locked");
      // Looked at here, while the child still holds what it took. A filtered flock()
      // took nothing, and could not probe either.
      const bool isStillHeld = !c.isHeldByAnother && c.failingCall != SYS_flock && !isFree("A");
      return locked.failure()->message + (isStillHeld ? " (still locked)" : "");
    });
    if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result.substr(6);
    EXPECT_EQ(result, c.failure);
  }
}

// The wait for a lock that another run holds is held against signals as a whole (by the
// caller), yet an ending signal that comes meanwhile ends the process at the next try.
TEST_F(TargetLockTest, AnEndingSignalEndsTheWait) {
  const posix::FileDescriptor other(::open("A", O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  const pid_t waiter = ::fork();
  if (waiter == 0) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    ::raise(SIGTERM);
    ReplacedFile file{0};
    LockWait wait(std::chrono::seconds(30));
    (void)lockAtName(file.access(), "A", wait);
    _exit(0);
  }
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
