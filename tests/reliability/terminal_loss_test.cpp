// The terminal a run uses goes away (its window closed): the run ends as a hang-up ends it,
// also where SIGHUP is ignored (nohup, trap '' HUP), since no one is left to answer it. The
// working copy goes, the target stays as it was, and the status is 128 + SIGHUP. A run
// that never reads the terminal is not ended by its loss.

#include <signal.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fat_image.h"
#include "terminal_run_fixture.h"

namespace reliability {
namespace {

using e2e::ExitStatus;

class TerminalLoss : public TerminalRun {
 protected:
  e2e::PtySession& startUnder(const std::string& prelude, const std::vector<std::string>& words,
                              const std::string& redirection = "") {
    return start({.arguments = words, .shell = {.prelude = prelude, .redirection = redirection}});
  }
};

TEST_F(TerminalLoss, ARunWaitingForKeysEndsAsAHangUpAndLeavesTheFileAsItWas) {
  enum class Wait { NamePrompt, PasswordPrompt, SetPassword };
  struct Case {
    const char* name;
    Wait wait;
  };
  const Case cases[] = {
      {"full-screen run at the file-name prompt", Wait::NamePrompt},
      {"full-screen run at the password prompt", Wait::PasswordPrompt},
      {"--set at its password prompt", Wait::SetPassword},
  };
  const char* preludes[] = {"trap '' HUP", "true"};
  for (const char* prelude : preludes)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " after " + prelude);
      for (const std::string& left : listing()) fs::remove(file(left));
      const Bytes original = sampleImage();
      writeFile(file("ZOD.COM"), original);
      if (c.wait == Wait::SetPassword) {
        startUnder(prelude, {"--set", "--password-stdin", "ZOD.COM"});
        ASSERT_TRUE(s().waitForText("Password (at most 8 characters): "));
      } else {
        startUnder(prelude, {});
        ASSERT_TRUE(namePromptShown());
        if (c.wait == Wait::PasswordPrompt) {
          s().send("\r");
          ASSERT_TRUE(passwordPromptShown());
        }
      }
      s().send("ab");
      ASSERT_TRUE(s().waitForQuiet());
      s().hangUp();
      EXPECT_EQ(s().waitForExit(), ExitStatus::exited(128 + SIGHUP));
      EXPECT_EQ(readFile(file("ZOD.COM")), original);
      EXPECT_EQ(listing(), (std::set<std::string>{"ZOD.COM"}));
    }
}

// With --image the copy of the whole image is what must go.
TEST_F(TerminalLoss, ARunOnADiskImageLeavesNoCopyOfItWhenTheTerminalGoes) {
  if (const auto missing = support::missingImageTool())
    GTEST_SKIP() << *missing << " is not installed";
  const support::FatImage image(file("disk.img"), support::DiskKind::Floppy);
  image.put("ZOD.COM", sampleImage());
  const std::optional<Bytes> before = readFile(file("disk.img"));
  startUnder("trap '' HUP", {"--image", "disk.img", "ZOD.COM"});
  ASSERT_TRUE(namePromptShown());
  s().send("\r");
  ASSERT_TRUE(passwordPromptShown());
  ASSERT_TRUE(fs::exists(file(".disk.img.razereze-tmp"))) << "the run works on a copy";
  s().send("ab");
  ASSERT_TRUE(s().waitForQuiet());
  s().hangUp();
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(128 + SIGHUP));
  EXPECT_EQ(readFile(file("disk.img")), before);
  EXPECT_FALSE(fs::exists(file(".disk.img.razereze-tmp")));
}

// End of input from a terminal that is still there is the user's Ctrl-D: no password.
TEST_F(TerminalLoss, CtrlDAtTheEmptyPromptOfSetIsNoLoss) {
  const Bytes original = sampleImage();
  writeFile(file("ZOD.COM"), original);
  startUnder("trap '' HUP", {"--set", "--password-stdin", "ZOD.COM"});
  ASSERT_TRUE(s().waitForText("Password (at most 8 characters): "));
  s().send("\x04");
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(64));
  EXPECT_TRUE(s().waitForText("no password on standard input"));
  EXPECT_EQ(readFile(file("ZOD.COM")), original);
}

// Its password comes from no terminal and it prints into files: the hang-up it ignores
// changes nothing for it.
TEST_F(TerminalLoss, ASetThatNeverReadsTheTerminalFinishesWithoutIt) {
  const Bytes original = sampleImage();
  writeFile(file("ZOD.COM"), original);
  // The shell waits for a line until the hang-up ends its read, then starts the run on the
  // terminal that is gone.
  startUnder("trap '' HUP; read line", {"--set", "--hotkey", "ALT-Q", "--no-password", "ZOD.COM"},
             " >out 2>err");
  ASSERT_TRUE(s().waitForQuiet());
  s().hangUp();
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  const Bytes edited = readFile(file("ZOD.COM")).value_or(Bytes{});
  ASSERT_EQ(edited.size(), ImageSize);
  EXPECT_EQ(edited[RecordOffset + 15], 0x10) << "ALT-Q's scan code";
  EXPECT_EQ(readFile(file("ZOD.BAK")), original);
}

}  // namespace
}  // namespace reliability
