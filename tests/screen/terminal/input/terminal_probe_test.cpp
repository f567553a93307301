#include "screen/terminal/input/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace terminal {
namespace {

const std::string SaveCursor =
    "\x1b"
    "7";
const std::string RestoreCursor =
    "\x1b"
    "8";
const std::string CursorReport = "\x1b[6n";
const std::string ModifyOtherKeysRequest = "\x1b[>4;2m";
const std::string ModifyOtherKeysConfirmation = "\x1b[?4m\x1b[6n";

// Two repeat tests as the renderer makes them (blanks on the first row, the frame glyph on
// the second, each leaving the cursor in column 9 when the repeat worked), and the cursor
// style.
ProbeQuestions fullScreenQuestions() {
  ProbeQuestions questions;
  questions.repeatTests = {{"\x1b[1;1H \x1b[8b", 0, 9}, {"\x1b[2;1H\xe2\x95\x90\x1b[8b", 1, 9}};
  questions.cursorStyle = true;
  return questions;
}

TEST(TerminalProbeTest, FirstRoundAsksOnlyWhatCannotSwitchAnythingOn) {
  TerminalProbe fullScreen(fullScreenQuestions());
  EXPECT_EQ(fullScreen.request(), "\x1b[1;1H \x1b[8b" + CursorReport +
                                      "\x1b[2;1H\xe2\x95\x90\x1b[8b" + CursorReport +
                                      "\x1bP$q q\x1b\\" + "\x1b[?u" + "\x1b[>c" + CursorReport);
  EXPECT_TRUE(fullScreen.waiting());
  // On the user's own screen (the key tester): no repeats, no cursor style, the cursor
  // kept in place.
  TerminalProbe lineMode({{}, false, SaveCursor, RestoreCursor});
  EXPECT_EQ(lineMode.request(), SaveCursor + "\x1b[?u" + "\x1b[>c" + RestoreCursor + CursorReport);
}

// st logs a question it does not know on its standard error: it is not asked its name,
// which only serves to find xterm and tmux. Every other terminal is.
TEST(TerminalProbeTest, StIsNotAskedItsName) {
  for (const char* term : {"st", "st-256color", "st-meta-256color"}) {
    SCOPED_TRACE(term);
    EXPECT_FALSE(asksTerminalName(term));
  }
  for (const char* term :
       {"xterm-256color", "tmux-256color", "screen", "stterm", "", "rxvt-unicode"}) {
    SCOPED_TRACE(term);
    EXPECT_TRUE(asksTerminalName(term));
  }
  ProbeQuestions questions = fullScreenQuestions();
  questions.terminalName = false;
  const std::string request = TerminalProbe(questions).request();
  EXPECT_EQ(request.find("\x1b[>c"), std::string::npos);
  EXPECT_NE(request.find("\x1b[?u"), std::string::npos) << "the rest is asked as before";
}

struct TerminalCase {
  const char* name;
  std::string answers;  // to the first round, in the order the terminal gives them
  bool plainRepeats;
  bool frameRepeats;
  TerminalKind kind;
  std::optional<int> cursorStyle;  // as reported; nothing when not
  std::string enable;
  std::string confirmation;  // the answers to the second round's query, if it asks
  KeyboardProtocol protocol;
  std::string restore;
};

// The answers of the terminals measured, from the probe to what is switched on and off.
TEST(TerminalProbeTest, WhatEachTerminalAnswersDecidesWhatIsUsed) {
  const std::string end = "\x1b[25;80R";  // the last cursor report ends the round
  const std::vector<TerminalCase> cases = {
      {"xterm", "\x1b[1;10R\x1b[2;10R\x1bP1$r4 q\x1b\\\x1b[>41;379;0c" + end, true, true,
       TerminalKind::Xterm, 4, ModifyOtherKeysRequest, "\x1b[>4;2m\x1b[1;1R",
       KeyboardProtocol::ModifyOtherKeys, "\x1b[>4m"},
      {"kitty", "\x1b[1;10R\x1b[2;10R\x1bP1$r1 q\x1b\\\x1b[?0u\x1b[>1;4000;29c" + end, true, true,
       TerminalKind::Other, 1, "\x1b[>1u", "", KeyboardProtocol::Kitty, "\x1b[<u"},
      {"tmux: ASCII repeats only, modifyOtherKeys taken unconfirmed",
       "\x1b[1;10R\x1b[2;2R\x1b[>84;0;0c" + end, true, false, TerminalKind::Tmux, std::nullopt,
       ModifyOtherKeysRequest, "\x1b[1;1R", KeyboardProtocol::Legacy, "\x1b[>4m"},
      {"urxvt: no repeats, no cursor style", "\x1b[1;2R\x1b[2;2R\x1b[>85;95;0c" + end, false, false,
       TerminalKind::Urxvt, std::nullopt, "", "", KeyboardProtocol::Legacy, ""},
      {"GNU screen", "\x1b[1;2R\x1b[2;2R\x1b[>83;40900;0c" + end, false, false,
       TerminalKind::GnuScreen, std::nullopt, "", "", KeyboardProtocol::Legacy, ""},
      {"st gives primary attributes for the secondary ones", "\x1b[1;10R\x1b[2;10R\x1b[?6c" + end,
       true, true, TerminalKind::Unknown, std::nullopt, "", "", KeyboardProtocol::Legacy, ""},
      {"a cursor style not known", "\x1b[1;10R\x1b[2;10R\x1bP0$r\x1b\\\x1b[>0;100;0c" + end, true,
       true, TerminalKind::Other, std::nullopt, "", "", KeyboardProtocol::Legacy, ""},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalProbe probe(fullScreenQuestions());
    EXPECT_TRUE(probe.feed(c.answers));
    EXPECT_FALSE(probe.waiting());
    EXPECT_EQ(probe.repeatWorked(0), c.plainRepeats);
    EXPECT_EQ(probe.repeatWorked(1), c.frameRepeats);
    EXPECT_EQ(probe.kind(), c.kind);
    EXPECT_EQ(probe.cursorStyle(), c.cursorStyle);
    EXPECT_EQ(probe.enableSequence(), c.enable);
    EXPECT_EQ(probe.confirmationRequest(),
              c.confirmation.empty() ? "" : ModifyOtherKeysConfirmation);
    EXPECT_EQ(probe.confirmationRequest(), "") << "asked once";
    EXPECT_EQ(probe.waiting(), !c.confirmation.empty());
    if (!c.confirmation.empty()) {
      EXPECT_TRUE(probe.feed(c.confirmation));
    }
    EXPECT_EQ(probe.protocol(), c.protocol);
    EXPECT_EQ(probe.restoreSequence(), c.restore);
    EXPECT_EQ(probe.enableSequence(), "") << "switched on once";
    EXPECT_EQ(probe.takeTypedAhead(), "");
  }
}

TEST(TerminalProbeTest, AnswersSplitByteByByteAndKeysTypedMeanwhile) {
  // Keys typed before and between the answers: q, Up, Alt+Shift+P (ESC P), Shift+F3 after
  // the last report (no report is awaited then).
  const std::string typed = "q\x1b[A\x1bPx";
  const std::string stream =
      "q\x1b[1;10R\x1b[A\x1b[2;2R\x1bPx\x1bP1$r3 q\x1b\\\x1b[>41;1;0c\x1b[9;9R"
      "\x1b[1;2R";
  TerminalProbe probe(fullScreenQuestions());
  bool complete = false;
  for (const char byte : stream) complete = probe.feed(std::string(1, byte));
  EXPECT_TRUE(complete);
  EXPECT_TRUE(probe.repeatWorked(0));
  EXPECT_FALSE(probe.repeatWorked(1));
  EXPECT_EQ(probe.cursorStyle(), 3);
  EXPECT_EQ(probe.kind(), TerminalKind::Xterm);
  EXPECT_EQ(probe.takeTypedAhead(), typed + "\x1b[1;2R");
}

// A status string longer than any answer the probe reads is still an answer: dropped up
// to its terminator however it is split, none of it a key.
TEST(TerminalProbeTest, OverlongStatusStringIsNoKey) {
  const std::string stream =
      "q\x1b[1;10R\x1b[2;2R\x1bP1$r" + std::string(80, '5') + " q\x1b\\x\x1b[>41;1;0c\x1b[9;9R";
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "byte by byte" : "in one read");
    TerminalProbe probe(fullScreenQuestions());
    bool complete = false;
    if (split) {
      for (const char byte : stream) complete = probe.feed(std::string(1, byte));
    } else {
      complete = probe.feed(stream);
    }
    EXPECT_TRUE(complete);
    EXPECT_EQ(probe.cursorStyle(), std::nullopt);
    EXPECT_EQ(probe.kind(), TerminalKind::Xterm);
    EXPECT_EQ(probe.takeTypedAhead(), "qx");
  }
}

TEST(TerminalProbeTest, NoAnswerLeavesEverythingOffAndTheBytesAsKeys) {
  TerminalProbe probe(fullScreenQuestions());
  EXPECT_FALSE(probe.feed("x\x1b[1;5"));
  EXPECT_TRUE(probe.waiting());
  EXPECT_FALSE(probe.repeatWorked(0));
  EXPECT_EQ(probe.protocol(), KeyboardProtocol::Legacy);
  EXPECT_EQ(probe.cursorStyle(), std::nullopt);
  EXPECT_EQ(probe.enableSequence(), "");
  EXPECT_EQ(probe.restoreSequence(), "");
  EXPECT_EQ(probe.takeTypedAhead(), "x\x1b[1;5") << "the cut-off start is a key's";
  EXPECT_EQ(probe.takeTypedAhead(), "");
}

// The probe counts the cursor reports still on their way; giving up ends the wait, and
// what had not come then counts as never answered.
TEST(TerminalProbeTest, GivingUpCountsTheReportsStillDue) {
  TerminalProbe probe(fullScreenQuestions());
  probe.feed("k\x1b[1;10R");
  EXPECT_EQ(probe.answersTaken(), 1u);
  EXPECT_EQ(probe.reportsDue(), 2u) << "the second repeat test's report and the last one";
  probe.giveUp();
  EXPECT_FALSE(probe.waiting());
  EXPECT_EQ(probe.reportsDue(), 0u);
  EXPECT_EQ(probe.takeTypedAhead(), "k");
  probe.feed("\x1b[1;10R\x1b[?1u\x1b[1;1R");
  EXPECT_FALSE(probe.repeatWorked(1));
  EXPECT_EQ(probe.protocol(), KeyboardProtocol::Legacy);
}

// Switched on after late answers, the report is followed by a question whose answer shows
// the terminal has taken the switch: xterm's confirmation, or for kitty a cursor report.
TEST(TerminalProbeTest, SwitchedOnLateAsksWhenTheTerminalHasTakenIt) {
  struct Case {
    const char* name;
    std::string answers;
    std::string enable;
    std::string request;
    KeyboardProtocol protocol;
  };
  const std::vector<Case> cases = {
      {"kitty", "\x1b[?0u\x1b[1;1R", "\x1b[>1u", CursorReport, KeyboardProtocol::Kitty},
      {"xterm", "\x1b[>41;390;0c\x1b[1;1R", ModifyOtherKeysRequest, ModifyOtherKeysConfirmation,
       KeyboardProtocol::ModifyOtherKeys},
      {"unnamed", "\x1b[>0;10;1c\x1b[1;1R", "", "", KeyboardProtocol::Legacy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalProbe probe({});
    EXPECT_TRUE(probe.feed(c.answers));
    EXPECT_EQ(probe.enableSequence(), c.enable);
    EXPECT_EQ(probe.switchedOnRequest(), c.request);
    EXPECT_EQ(probe.waiting(), !c.request.empty());
    EXPECT_EQ(probe.switchedOnRequest(), "") << "asked once";
    if (c.protocol == KeyboardProtocol::ModifyOtherKeys) probe.feed("\x1b[>4;2m");
    probe.feed("\x1b[3;1R");
    EXPECT_FALSE(probe.waiting());
    EXPECT_EQ(probe.protocol(), c.protocol);
  }
}

}  // namespace
}  // namespace terminal
