// razereze on terminals whose answers to the start-up probe come after its wait, as over
// a slow ssh link: the keys typed meanwhile act at once, each once and in order, and the
// answers still count when they come: repeats are used from then on where the terminal
// showed they work, the keyboard report found is switched on (and off at every ending,
// and on again after a stop), and its keys are read.

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/terminal/terminal_session.h"
#include "support/interactive_run.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class LateAnswers : public InteractiveRun {
 protected:
  LateAnswers() : InteractiveRun("late-answers") {}

  // The hot-key dialog over a main window, on a record of hotKeyName CTRL-A, passThrough,
  // hotKeyScan 0x1E, hotKeyShift 4 and passwordKeys.
  PtySession& startDialog(InteractiveStart how) {
    how.program = DIALOG_DEMO;
    how.arguments = {
        "4354524c2d41002001020304050607"
        "1e04"
        "1011121314000000"};
    return start(how);
  }
};

// Keys typed from the probe on, before, while and after the answers come: each lands once,
// in order, and the field shows them as they are typed. Once the answers are in, a frame
// drawn anew (after a size change) uses repeats exactly where the terminal repeats.
TEST_F(LateAnswers, KeysActAtOnceAndRepeatsAreUsedOnceShownToWork) {
  struct Case {
    const char* name;
    TerminalFamily family;
    RepeatSupport repeats;
    Milliseconds delay;
    bool repeatsUsedLater;
    bool keyboardSwitched = false;  // kitty's flags pushed
  };
  const std::vector<Case> cases = {
      {"60 ms late, repeats work", TerminalFamily::Plain, RepeatSupport::All, 60ms, true},
      {"120 ms late, repeats work", TerminalFamily::Plain, RepeatSupport::All, 120ms, true},
      {"300 ms late, repeats work", TerminalFamily::Plain, RepeatSupport::All, 300ms, true},
      {"120 ms late, no repeats", TerminalFamily::Plain, RepeatSupport::None, 120ms, false},
      {"300 ms late, no repeats", TerminalFamily::Plain, RepeatSupport::None, 300ms, false},
      {"kitty, 120 ms late", TerminalFamily::Kitty, RepeatSupport::All, 120ms, true, true},
      // After the late window the answers are dropped: nothing changes, nothing is typed.
      {"kitty, later than the window", TerminalFamily::Kitty, RepeatSupport::All,
       Milliseconds{terminal::TerminalSession::LateAnswersMs + 500}, false, false},
      {"never answers", TerminalFamily::Silent, RepeatSupport::All, 0ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({.terminal = {.family = c.family, .repeats = c.repeats},
           .answers = {.late = c.delay},
           .files = sampleTarget()});
    ASSERT_TRUE(questionsAsked());
    const std::string typed = "abcdefghijklm";
    for (std::size_t i = 0; i < typed.size(); ++i) s().sendKeys({typed.substr(i, 1)}, 35ms);
    ASSERT_TRUE(waitForScreen(nameField(typed, static_cast<int>(typed.size()))));
    EXPECT_EQ(s().bellCount(), 0) << "no answer was taken as a key";
    ASSERT_TRUE(s().waitForQuiet(c.delay + 100ms));

    const std::size_t before = s().output().size();
    s().resize(25, 81);
    ASSERT_TRUE(s().waitForQuiet());
    ASSERT_TRUE(s().rowContains(NameFieldRow, nameFieldShowing(typed))) << s().screenDump();
    const std::string redraw = s().output().substr(before);
    EXPECT_GT(redraw.size(), 500u) << "the whole screen is drawn again";
    EXPECT_EQ(usesRepeats(redraw), c.repeatsUsedLater);
    EXPECT_EQ(s().output().find("\x1b[>1u") != std::string::npos, c.keyboardSwitched);
    EXPECT_TRUE(s().rowContains(0, "╔══")) << s().screenDump();
    s().sendSignal(SIGTERM);
    s().waitForExit();
  }
}

// The keyboard report the late answers show is switched on when they come, its keys are
// read (Ctrl+1 chooses CTRL-1), a stop gives it back and the return takes it again, and
// every ending switches it off again.
TEST_F(LateAnswers, KeyboardReportIsSwitchedOnWhenTheAnswersCome) {
  struct Case {
    const char* name;
    TerminalFamily family;
    Milliseconds delay;
    bool endBySignal;
  };
  const std::vector<Case> cases = {
      {"kitty, 60 ms", TerminalFamily::Kitty, 60ms, false},
      {"kitty, 120 ms, ended by SIGTERM", TerminalFamily::Kitty, 120ms, true},
      {"kitty, 300 ms", TerminalFamily::Kitty, 300ms, false},
      {"xterm, 60 ms, ended by SIGTERM", TerminalFamily::XtermModifyOtherKeys, 60ms, true},
      {"xterm, 120 ms", TerminalFamily::XtermModifyOtherKeys, 120ms, false},
      {"xterm, 300 ms", TerminalFamily::XtermModifyOtherKeys, 300ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool kitty = c.family == TerminalFamily::Kitty;
    const std::string enable = kitty ? "\x1b[>1u" : "\x1b[>4;2m";
    const std::string disable = kitty ? "\x1b[<u" : "\x1b[>4m";
    startDialog({.terminal = {.family = c.family}, .answers = {.late = c.delay}});
    ASSERT_TRUE(dialogShown("CTRL-A"));
    // The dialog is up before the answers come (as the keys of the test above show) ...
    ASSERT_TRUE(s().waitFor("the report switched on", [&](const PtySession& p) {
      return p.output().find(enable) != std::string::npos;
    }));
    EXPECT_LT(s().output().find("\xe2\x95\x94"), s().output().find(enable))
        << "switched on after the first frame";
    ASSERT_TRUE(s().waitForQuiet(c.delay + 100ms));

    // A stop gives the terminal back; where the stop cannot happen (the harness's
    // program has no shell to stop for) it is taken again at once: both ways the report
    // goes off and on again.
    const std::size_t beforeStop = s().output().size();
    s().sendSignal(SIGTSTP);
    ASSERT_TRUE(s().waitForQuiet());
    const std::string stopped = s().output().substr(beforeStop);
    const std::size_t off = stopped.find(disable);
    ASSERT_NE(off, std::string::npos) << "the stop leaves the report on";
    EXPECT_NE(stopped.find(enable, off), std::string::npos) << "the return does not take it";

    s().send(kitty ? "\x1b[49;5u" : "\x1b[27;5;49~");
    ASSERT_TRUE(waitForScreen({14, "You have selected  CTRL-1"}));
    if (c.endBySignal) {
      s().sendSignal(SIGTERM);
      EXPECT_EQ(s().waitForExit(), ExitStatus::exited(128 + SIGTERM));
    } else {
      s().send(kitty ? "\x1b[27u" : "\x1b");
      EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
      EXPECT_NE(s().output().find("record 4354524c2d310020"), std::string::npos);
    }
    const TerminalReplies modes = modesAfter(c.family, s().output());
    EXPECT_EQ(modes.kittyFlags(), 0);
    EXPECT_EQ(modes.modifyOtherKeysLevel(), 0);
    EXPECT_GT(s().output().rfind(disable), s().output().rfind(enable));
    EXPECT_FALSE(s().alternateScreen());
    EXPECT_TRUE(terminalSettingsRestored());
  }
}

// What the next program would read: the answers left behind, printed readably.
std::string visible(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    if (byte == '\x1b') {
      text += "^[";
    } else {
      text += byte;
    }
  }
  return text;
}

// How a run ends once its first frame and questions are out.
enum class Ending { EscapeKey, Signal };

struct OwedCase {
  const char* name;
  TerminalFamily family;
  Milliseconds delay;  // how late every answer comes
  Ending ending;
  int signal = 0;
  bool inPieces = false;
  bool longAnswer = false;  // the cursor style comes as a status string over 64 bytes
};

// The answers a run still waits for when it ends, on a link of up to a second's round
// trip: every ending reads them, so that none reaches the shell or the next program.
class OwedAnswers : public LateAnswers {
 protected:
  void endAndLookBehind(const OwedCase& c) {
    SCOPED_TRACE(c.name);
    start({.terminal = {.family = c.family, .longCursorStyleAnswer = c.longAnswer},
           .answers = {.late = c.delay, .split = c.inPieces},
           .files = sampleTarget()});
    ASSERT_TRUE(questionsAsked());
    if (c.ending == Ending::EscapeKey) {
      s().send("\x1b");
      EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    } else {
      s().sendSignal(c.signal);
      EXPECT_EQ(s().waitForExit(), ExitStatus::exited(128 + c.signal));
    }
    const std::string left = s().inputLeftBehind(c.delay + 300ms);
    // The promise covers the answers that come within a second of their questions; those
    // the harness, held up by a loaded machine, sent later may be left.
    const std::string late = s().repliesSentLaterThan(Milliseconds{terminal::ProbeRounds::LimitMs});
    EXPECT_TRUE(late.ends_with(left))
        << "left behind: " << visible(left) << "\nsent late: " << visible(late);
    EXPECT_FALSE(s().alternateScreen());
  }
};

TEST_F(OwedAnswers, AnEndingByKeyReadsTheAnswersStillOwed) {
  const OwedCase cases[] = {
      {"150 ms late", TerminalFamily::Plain, 150ms, Ending::EscapeKey},
      {"kitty, 400 ms late, in pieces", TerminalFamily::Kitty, 400ms, Ending::EscapeKey, 0, true},
      {"xterm, 700 ms late", TerminalFamily::XtermModifyOtherKeys, 700ms, Ending::EscapeKey},
      {"a long answer, 150 ms late", TerminalFamily::Plain, 150ms, Ending::EscapeKey, 0, false,
       true},
      {"never answers", TerminalFamily::Silent, 0ms, Ending::EscapeKey},
  };
  for (const OwedCase& c : cases) endAndLookBehind(c);
}

TEST_F(OwedAnswers, AnEndingBySignalReadsTheAnswersStillOwed) {
  const OwedCase cases[] = {
      {"SIGTERM, 150 ms late", TerminalFamily::Plain, 150ms, Ending::Signal, SIGTERM},
      {"SIGHUP, kitty, 400 ms late, in pieces", TerminalFamily::Kitty, 400ms, Ending::Signal,
       SIGHUP, true},
      {"SIGINT, xterm, 700 ms late", TerminalFamily::XtermModifyOtherKeys, 700ms, Ending::Signal,
       SIGINT},
      {"SIGUSR1, a long answer", TerminalFamily::Plain, 150ms, Ending::Signal, SIGUSR1, false,
       true},
  };
  for (const OwedCase& c : cases) endAndLookBehind(c);
}

// A run that ends before it draws (a file of the wrong length) has asked nothing, so it
// leaves nothing behind and does not wait.
TEST_F(LateAnswers, ARunThatEndsBeforeItDrawsAsksNothing) {
  support::Bytes shortImage = support::sampleImage();
  shortImage.pop_back();
  start({.answers = {.late = 150ms}, .files = {{"ZOD.COM", shortImage}}});
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(2));  // the file's failure
  EXPECT_EQ(s().output().find("\x1b[6n"), std::string::npos) << "a question was asked";
  EXPECT_EQ(visible(s().inputLeftBehind(300ms)), "");
}

// An answer longer than 64 bytes, on time or late, whole or in pieces, is no key: the
// file-name field shows only what was typed over the name, and nothing rang.
TEST_F(LateAnswers, AnAnswerOverSixtyFourBytesIsNoKey) {
  struct Case {
    const char* name;
    Milliseconds delay;
    bool inPieces;
  };
  const Case cases[] = {
      {"on time", 0ms, false},
      {"150 ms late", 150ms, false},
      {"150 ms late, in pieces", 150ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({.terminal = {.longCursorStyleAnswer = true},
           .answers = {.late = c.delay, .split = c.inPieces},
           .files = sampleTarget()});
    ASSERT_TRUE(waitForScreen({NameFieldRow, nameFieldShowing("ZOD.COM")}));
    ASSERT_TRUE(s().waitForQuiet(c.delay + 100ms));
    s().send("ab");
    ASSERT_TRUE(waitForScreen(nameField("abD.COM", 2)));
    EXPECT_EQ(s().bellCount(), 0);
    s().send("\x1b");
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  }
}

}  // namespace
}  // namespace e2e
