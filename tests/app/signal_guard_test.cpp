// The guard's clean-up at a signal deletes the working copy this run made, and only that:
// a file someone else has put under the name meanwhile stays.

#include "app/signal_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/scratch_directory.h"

namespace app {
namespace {

namespace fs = std::filesystem;

void makeFile(const char* name, const char* text) { std::ofstream(name) << text; }

// Tells the guard of the copy just made, by its identity, as the run does.
void copyMade(SignalGuard& guard) {
  struct stat copy {};
  ASSERT_EQ(::lstat("$$ZOD.TMP", &copy), 0);
  guard.workingCopyMade("$$ZOD.TMP", copy.st_dev, copy.st_ino);
}

// Runs body in a forked child, which it must end, and gives the child's wait status.
template <typename Body>
int waitStatusOf(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(91);  // the body did not end the child
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

struct Case {
  const char* name;
  bool replacedMeanwhile;  // another file was renamed over the copy's name
  bool copyStays;
};

TEST(SignalGuardTest, ASignalDeletesThisRunsCopyButNeverAFilePutInItsPlace) {
  const Case cases[] = {
      {"the copy as made", false, false},
      {"another file under the copy's name", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDirectory scratch("signal-guard");
    const int status = waitStatusOf([&c] {
      SignalGuard guard;
      makeFile("$$ZOD.TMP", "this run's copy");
      copyMade(guard);
      if (c.replacedMeanwhile) {
        makeFile("other", "another run's copy");
        std::rename("other", "$$ZOD.TMP");
      }
      raise(SIGTERM);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(fs::exists("$$ZOD.TMP"), c.copyStays);
  }
}

TEST(SignalGuardTest, ACopyThatIsGoneIsNoLongerWatched) {
  support::ScratchDirectory scratch("signal-guard");
  const int status = waitStatusOf([] {
    SignalGuard guard;
    makeFile("$$ZOD.TMP", "this run's copy");
    copyMade(guard);
    guard.workingCopyGone();
    raise(SIGTERM);  // default action again: nothing is registered
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(fs::exists("$$ZOD.TMP"));
}

}  // namespace
}  // namespace app
