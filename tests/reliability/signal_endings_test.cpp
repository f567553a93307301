// The interactive run ended by a termination signal at each place where it waits, and
// resized over and over while the user types: the user's terminal, files and keystrokes
// must come through whole.

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal_run_fixture.h"

namespace reliability {
namespace {

using e2e::ExitStatus;
using e2e::TerminalFamily;
using e2e::TerminalReplies;

class SignalEndings : public TerminalRun {};

TEST_F(SignalEndings, EachTerminationSignalAtEachWaitRestoresTheTerminalAndTheFiles) {
  struct Wait {
    const char* name;
    bool targetExists;  // false: the run waits at the not-found prompt
    int keysUntil;      // how many of Enter, "abc" Enter to send to get there
  };
  const Wait waits[] = {
      {"not-found prompt", false, 0},
      {"file-name prompt", true, 0},
      {"password prompt", true, 1},
      {"hot-key dialog", true, 2},
  };
  struct Signal {
    const char* name;
    int number;
  };
  const Signal signals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},
                            {"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1}, {"SIGALRM", SIGALRM}};
  // Both enhanced keyboard reports a terminal may confirm; each signal meets both.
  const TerminalFamily families[] = {TerminalFamily::Kitty, TerminalFamily::XtermModifyOtherKeys};

  int runs = 0;
  for (const Wait& wait : waits) {
    for (const Signal& signal : signals) {
      const TerminalFamily family = families[runs++ % 2];
      SCOPED_TRACE(std::string(signal.name) + " at the " + wait.name +
                   (family == TerminalFamily::Kitty ? " (kitty)" : " (modifyOtherKeys)"));
      fs::remove_all(directory());
      fs::create_directory(directory());
      const Bytes original = sampleImage();
      writeFile(file(wait.targetExists ? "ZOD.COM" : "OTHER.COM"), original);
      const std::set<std::string> before = listing();

      start({.terminal = {.family = family}});
      if (wait.targetExists) {
        ASSERT_TRUE(namePromptShown());
      } else {
        ASSERT_TRUE(waitForScreen({e2e::NameFieldRow, "File Not Found"}));
      }
      if (wait.keysUntil >= 1) {
        s().send("\r");
        ASSERT_TRUE(passwordPromptShown());
      }
      if (wait.keysUntil >= 2) {
        s().send("abc\r");
        ASSERT_TRUE(dialogShown());
      }
      ASSERT_TRUE(s().waitForQuiet());
      // What the signal has to undo is really in place.
      ASSERT_TRUE(s().alternateScreen());
      const TerminalReplies during = e2e::modesAfter(family, s().output());
      ASSERT_TRUE(during.kittyFlags() != 0 || during.modifyOtherKeysLevel() != 0);
      EXPECT_EQ(fs::exists(file("$$ZOD.TMP")), wait.targetExists);

      s().sendSignal(signal.number);
      EXPECT_EQ(s().waitForExit(), ExitStatus::exited(128 + signal.number));

      const TerminalReplies after = e2e::modesAfter(family, s().output());
      EXPECT_EQ(after.kittyFlags(), 0);
      EXPECT_EQ(after.modifyOtherKeysLevel(), 0);
      EXPECT_FALSE(s().alternateScreen());
      EXPECT_TRUE(s().rowContains(0, Marker)) << s().screenDump();
      EXPECT_TRUE(s().cursorVisible());
      EXPECT_EQ(s().cursorShape(), e2e::CursorShape::Block);
      EXPECT_TRUE(terminalSettingsRestored());
      EXPECT_EQ(listing(), before);
      EXPECT_EQ(readFile(file(wait.targetExists ? "ZOD.COM" : "OTHER.COM")), original);
    }
  }
}

// A stack overflow once the terminal is claimed (a preloaded read overflows the stack when
// a '#' comes in with the echo off): the crash handler, on a stack of its own, gives the
// terminal back and deletes the working copy, and the run dies of SIGSEGV, in the full
// screen and at the password prompt of --set. In a sanitizer build the sanitizer's own
// handler, which ours replaced, then reports the overflow and exits.
TEST_F(SignalEndings, AStackOverflowGivesTheTerminalBackAndDiesOfSigsegv) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool fullScreen;
    bool sanitizerHandlers;
  };
  std::vector<Case> cases = {
      {"the full screen", {}, true, false},
      {"the --set prompt", {"--set", "--password-stdin", "ZOD.COM"}, false, false},
  };
#if defined(__SANITIZE_ADDRESS__)
  cases.push_back({"the full screen, the sanitizer reporting", {}, true, true});
#endif
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes original = freshTarget();
    // The preload comes before the sanitizer's runtime; without its handlers a crash dies.
    const std::string options = std::string(sanitizerOptions ? sanitizerOptions : "") +
                                ":verify_asan_link_order=0" +
                                (c.sanitizerHandlers ? "" : ":handle_segv=0:handle_sigbus=0");
    start({.arguments = c.arguments,
           .environment = {{"LD_PRELOAD", STACK_OVERFLOW_PRELOAD}, {"ASAN_OPTIONS", options}}});
    if (c.fullScreen) {
      ASSERT_TRUE(namePromptShown());
      ASSERT_TRUE(s().alternateScreen());
      ASSERT_TRUE(fs::exists(file("$$ZOD.TMP")));
    } else {
      ASSERT_TRUE(s().waitForText("Password"));
    }
    ASSERT_TRUE(s().waitForQuiet());
    s().send("#\r");
    if (c.sanitizerHandlers) {
      EXPECT_EQ(s().waitForExit(), ExitStatus::exited(1));
      // The report comes once the terminal is back (its long stack scrolls the marker away).
      const std::size_t leave = s().output().rfind("\x1b[?1049l");
      const std::size_t report = s().output().find("AddressSanitizer: stack-overflow");
      ASSERT_NE(report, std::string::npos) << s().output();
      EXPECT_LT(leave, report);
    } else {
      EXPECT_EQ(s().waitForExit(), ExitStatus::signalled(SIGSEGV));
      EXPECT_TRUE(s().rowContains(0, Marker)) << s().screenDump();
    }
    EXPECT_FALSE(s().alternateScreen());
    EXPECT_TRUE(s().cursorVisible());
    EXPECT_TRUE(terminalSettingsRestored());
    EXPECT_EQ(listing(), std::set<std::string>{"ZOD.COM"});
    EXPECT_EQ(readFile(file("ZOD.COM")), original);
  }
}

// A file-size limit below the image's size: the write of the copy fails (SIGXFSZ is
// ignored, so it does not kill the run half way) and the run says so, with the terminal
// and the files as they were.
TEST_F(SignalEndings, AFileSizeLimitFailsTheCopyWithALineInsteadOfKillingTheRun) {
  const Bytes original = sampleImage();
  writeFile(file("ZOD.COM"), original);
  start({.through = {"/usr/bin/prlimit", "--fsize=1024", "--"}});
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(2));
  EXPECT_FALSE(s().alternateScreen());
  EXPECT_TRUE(s().screenContains("Could not write $$ZOD.TMP: File too large")) << s().screenDump();
  EXPECT_TRUE(terminalSettingsRestored());
  EXPECT_EQ(listing(), std::set<std::string>{"ZOD.COM"});
  EXPECT_EQ(readFile(file("ZOD.COM")), original);

  const std::string set = "cd '" + directory().string() + "' && /usr/bin/prlimit --fsize=1024 -- " +
                          RAZEREZE_BINARY + " --set --hotkey ALT-Q ZOD.COM >out.txt 2>&1";
  const int status = std::system(set.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(readFile(file("ZOD.COM")), original);
  EXPECT_FALSE(fs::exists(file("$$ZOD.TMP")));
}

// The key tester keeps the terminal raw too: every ending gives it back.
TEST_F(SignalEndings, TheKeyTesterGivesTheTerminalBackAtEverySignalAndOutlivesSigpipe) {
  struct Case {
    const char* name;
    int number;
    bool ends;
  };
  const Case cases[] = {{"SIGUSR1", SIGUSR1, true},
                        {"SIGALRM", SIGALRM, true},
                        {"SIGTERM", SIGTERM, true},
                        {"SIGPIPE", SIGPIPE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({.arguments = {"--keys"}});
    ASSERT_TRUE(s().waitForText("Press keys"));
    ASSERT_TRUE(s().waitForQuiet());
    s().sendSignal(c.number);
    if (!c.ends) {
      s().send("a");
      ASSERT_TRUE(s().waitForText("scan 0x1E")) << "still reading keys";
      s().send("\x1b\x1b");
    }
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(c.ends ? 128 + c.number : 0));
    EXPECT_TRUE(terminalSettingsRestored());
  }
}

// Terminal sizes the storm goes through; all hold the 80 x 25 screen.
struct TerminalSize {
  int rows;
  int columns;
};
constexpr TerminalSize StormSizes[] = {{30, 100}, {25, 80}, {27, 91}, {40, 132}, {26, 81}};

class ResizeStorm : public TerminalRun {
 protected:
  // Each character followed by a burst of size changes, as a window being dragged.
  void typeThroughStorm(const std::string& text) {
    for (const char character : text) {
      s().send(std::string(1, character));
      for (const TerminalSize size : StormSizes) {
        s().resize(size.rows, size.columns);
        static_cast<void>(s().pump(e2e::Milliseconds{2}));
      }
    }
  }
};

TEST_F(ResizeStorm, TypingGoesOnWholeWhileTheTerminalIsResized) {
  const Bytes original = sampleImage();
  writeFile(file("ZOD.COM"), original);
  writeFile(file("NEW.COM"), original);
  start();
  ASSERT_TRUE(namePromptShown());
  // Types over the shown name; the changed name makes the run work on NEW.COM.
  typeThroughStorm("NEW");
  ASSERT_TRUE(waitForScreen({e2e::NameFieldRow, "File To Be Altered  NEW.COM___"}));
  s().send("\r");
  ASSERT_TRUE(passwordPromptShown());
  typeThroughStorm("secret");
  s().send("\r");
  ASSERT_TRUE(dialogShown());
  EXPECT_TRUE(s().running());
  s().send("\x1b");
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));

  EXPECT_FALSE(s().alternateScreen());
  EXPECT_TRUE(s().screenContains("Original file NEW.COM has been renamed to ZOD.BAK"))
      << s().screenDump();
  // Every typed key arrived once, in order: s e c r e t as scan codes. (Escape at once in
  // the dialog leaves the hot key, but byte 6 of its name becomes a space.)
  Bytes expected = support::withRecordFields(
      original, {.passwordKeys = Bytes{0x1F, 0x12, 0x2E, 0x13, 0x12, 0x14}});
  expected[RecordOffset + 6] = ' ';
  EXPECT_EQ(readFile(file("NEW.COM")), expected);
  EXPECT_EQ(readFile(file("ZOD.BAK")), original);
  EXPECT_EQ(readFile(file("ZOD.COM")), original);
  EXPECT_EQ(listing(), (std::set<std::string>{"NEW.COM", "ZOD.BAK", "ZOD.COM"}));
}

// A storm under each enhanced keyboard report, the run then cancelled at the password
// prompt: the redraws leave nothing of the full-screen state behind, and no file changed.
TEST_F(ResizeStorm, TerminalAndFilesComeBackWholeAfterAStorm) {
  struct Case {
    const char* name;
    TerminalFamily family;
    std::string escape;
  };
  const Case cases[] = {
      {"kitty", TerminalFamily::Kitty, "\x1b[27u"},
      {"modifyOtherKeys", TerminalFamily::XtermModifyOtherKeys, "\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes original = freshTarget();
    start({.terminal = {.family = c.family}});
    ASSERT_TRUE(namePromptShown());
    s().send("\r");
    ASSERT_TRUE(passwordPromptShown());
    typeThroughStorm("abc");
    ASSERT_TRUE(s().waitForQuiet());
    ASSERT_TRUE(waitForScreen({e2e::PasswordFieldRow, e2e::PasswordPrompt}))
        << "redrawn at the last size";
    const TerminalReplies during = e2e::modesAfter(c.family, s().output());
    ASSERT_TRUE(during.kittyFlags() != 0 || during.modifyOtherKeysLevel() != 0);
    EXPECT_TRUE(fs::exists(file("$$ZOD.TMP")));

    s().send(c.escape);
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));

    const TerminalReplies after = e2e::modesAfter(c.family, s().output());
    EXPECT_EQ(after.kittyFlags(), 0);
    EXPECT_EQ(after.modifyOtherKeysLevel(), 0);
    EXPECT_FALSE(s().alternateScreen());
    EXPECT_TRUE(s().cursorVisible());
    EXPECT_EQ(s().cursorShape(), e2e::CursorShape::Block);
    EXPECT_TRUE(terminalSettingsRestored());
    EXPECT_EQ(listing(), std::set<std::string>{"ZOD.COM"});
    EXPECT_EQ(readFile(file("ZOD.COM")), original);
  }
}

}  // namespace
}  // namespace reliability
