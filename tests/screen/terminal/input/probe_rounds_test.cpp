#include "screen/terminal/input/probe_rounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace terminal {
namespace {

using State = ProbeRounds::State;

// The first round without repeat tests asks kitty's flags, the terminal's name and a last
// cursor report, which ends it.
const std::string KittyAnswers = "\x1b[?0u\x1b[>1;4000;29c\x1b[1;1R";
const std::string XtermName = "\x1b[>41;379;0c";
const std::string LastReport = "\x1b[1;1R";
const std::string KittyOn = "\x1b[>1u";
const std::string XtermOn = "\x1b[>4;2m";
const std::string XtermQuery = "\x1b[?4m\x1b[6n";
const std::string XtermConfirms = "\x1b[>4;2m\x1b[2;1R";

// What the session does, at a time, with the bytes it read.
enum class Do {
  Send,        // the first round went out
  SendFailed,  // it could not be written
  WaitRead,    // read within the wait for the round out
  EndWait,     // the wait gave up or the last answer came
  Keys,        // read among the keys
  SwitchOn,    // the keyboard report is wanted
  Ending,      // the session ends: nothing more is switched on
};

struct Step {
  long long atMs;
  Do what;
  std::string bytes;
  State after;
};

struct Timeline {
  const char* name;
  std::vector<Step> steps;
  std::string written;  // what the rounds gave to write after the first round
  KeyboardProtocol protocol;
  bool lateResults;   // the first round's results changed after its wait
  std::string keys;   // the characters the decoder made keys of
  bool enhancedKeys;  // the decoder reads keys as a keyboard report sends them
};

class Rounds {
 public:
  Rounds() : decoder_(DecoderSettings{}), rounds_(decoder_) {}

  void play(const Step& step) {
    switch (step.what) {
      case Do::Send:
      case Do::SendFailed:
        EXPECT_FALSE(rounds_.firstRound({}).empty());
        rounds_.sent(step.atMs, step.what == Do::Send);
        break;
      case Do::WaitRead:
        rounds_.waitRead(step.bytes, step.atMs);
        break;
      case Do::EndWait:
        (void)rounds_.endWait();
        break;
      case Do::Keys:
        rounds_.keysArrived(step.bytes, step.atMs);
        break;
      case Do::SwitchOn:
        rounds_.switchKeyboardOn(step.atMs);
        break;
      case Do::Ending:
        rounds_.forgetKeyboardWish();
        break;
    }
    written_ += rounds_.takeOutgoing();
  }

  std::string keys() {
    std::string characters;
    while (const std::optional<KeyEvent> event = decoder_.takeEvent()) {
      characters += static_cast<char>(event->character);
    }
    return characters;
  }
  // ESC x is Alt+x from a terminal without a keyboard report, Escape and x from one
  // with it.
  bool escapeIsAKeyOfItsOwn() {
    decoder_.feed("\x1bx");
    const std::optional<KeyEvent> first = decoder_.takeEvent();
    EXPECT_TRUE(first.has_value());
    return first && first->key == Key::Escape;
  }

  KeyDecoder decoder_;
  ProbeRounds rounds_;
  std::string written_;
};

// Each timeline goes through the states a session meets; a wrong transition shows as a
// wrong state at its step, or in what was written, found or read as keys.
TEST(ProbeRoundsTest, TimelinesFromTheFirstRoundToTheKeyboardReport) {
  const std::vector<Timeline> timelines = {
      {"answered at once",
       {{0, Do::Send, "", State::Out},
        {8, Do::WaitRead, KittyAnswers, State::Out},
        {8, Do::EndWait, "", State::Answered}},
       "",
       KeyboardProtocol::Kitty,
       false,
       "",
       true},
      {"split answers, keys typed between them",
       {{0, Do::Send, "", State::Out},
        {5, Do::WaitRead, "q\x1b[?0", State::Out},
        {9, Do::WaitRead, "u\x1b[>1;4000;29cw\x1b[1;", State::Out},
        {12, Do::WaitRead, "1Re", State::Out},
        {12, Do::EndWait, "", State::Answered}},
       "",
       KeyboardProtocol::Kitty,
       false,
       "qwe",
       true},
      {"the rest comes late, among keys",
       {{0, Do::Send, "", State::Out},
        {10, Do::WaitRead, XtermName, State::Out},
        {40, Do::EndWait, "", State::Late},
        {500, Do::Keys, "a", State::Late},
        {600, Do::Keys, LastReport + "b", State::Answered}},
       "",
       KeyboardProtocol::Legacy,
       true,
       "ab",
       false},
      {"wanted while late, switched on when the terminal's name comes",
       {{0, Do::Send, "", State::Out},
        {40, Do::EndWait, "", State::Late},
        {50, Do::SwitchOn, "", State::Late},
        {200, Do::Keys, XtermName + LastReport, State::Late},
        {300, Do::Keys, XtermConfirms, State::Answered}},
       XtermOn + XtermQuery,
       KeyboardProtocol::ModifyOtherKeys,
       true,
       "",
       true},
      {"wanted while late, switched on at once from the answers in so far",
       {{0, Do::Send, "", State::Out},
        {10, Do::WaitRead, "\x1b[?0u", State::Out},
        {40, Do::EndWait, "", State::Late},
        {50, Do::SwitchOn, "", State::Late},
        {200, Do::Keys, LastReport, State::Late},
        {210, Do::Keys, "\x1b[2;1R", State::Answered}},
       KittyOn + "\x1b[6n",
       KeyboardProtocol::Kitty,
       true,
       "",
       true},
      {"wanted, then kitty answers late: keys read in both forms until the switch is taken",
       {{0, Do::Send, "", State::Out},
        {40, Do::EndWait, "", State::Late},
        {50, Do::SwitchOn, "", State::Late},
        {200, Do::Keys, KittyAnswers, State::Late}},
       KittyOn + "\x1b[6n",
       KeyboardProtocol::Kitty,
       true,
       "",
       false},
      {"never answered: given up past the late window",
       {{0, Do::Send, "", State::Out},
        {40, Do::EndWait, "", State::Late},
        {50, Do::SwitchOn, "", State::Late},
        {3000, Do::Keys, "x", State::Late},
        {3001, Do::Keys, "y", State::GivenUp},
        {3100, Do::Keys, KittyAnswers + "z", State::GivenUp}},
       "",
       KeyboardProtocol::Legacy,
       false,
       "xyz",
       false},
      {"xterm's confirmation, asked when switched on, read in a wait of its own",
       {{0, Do::Send, "", State::Out},
        {5, Do::WaitRead, XtermName + LastReport, State::Out},
        {5, Do::EndWait, "", State::Answered},
        {20, Do::SwitchOn, "", State::Out},
        {30, Do::WaitRead, XtermConfirms, State::Out},
        {30, Do::EndWait, "", State::Answered}},
       XtermOn + XtermQuery,
       KeyboardProtocol::ModifyOtherKeys,
       false,
       "",
       true},
      {"xterm's confirmation late: the first round's results stand",
       {{0, Do::Send, "", State::Out},
        {5, Do::WaitRead, XtermName + LastReport, State::Out},
        {5, Do::EndWait, "", State::Answered},
        {20, Do::SwitchOn, "", State::Out},
        {60, Do::EndWait, "", State::Late},
        {90, Do::Keys, XtermConfirms, State::Answered}},
       XtermOn + XtermQuery,
       KeyboardProtocol::ModifyOtherKeys,
       false,
       "",
       true},
      {"kitty switched on: nothing more to ask",
       {{0, Do::Send, "", State::Out},
        {5, Do::WaitRead, KittyAnswers, State::Out},
        {5, Do::EndWait, "", State::Answered},
        {20, Do::SwitchOn, "", State::Answered}},
       KittyOn,
       KeyboardProtocol::Kitty,
       false,
       "",
       true},
      {"an ending while answers are owed switches nothing on",
       {{0, Do::Send, "", State::Out},
        {40, Do::EndWait, "", State::Late},
        {50, Do::SwitchOn, "", State::Late},
        {60, Do::Ending, "", State::Late},
        {400, Do::Keys, XtermName + LastReport, State::Answered}},
       "",
       KeyboardProtocol::Legacy,
       true,
       "",
       false},
      {"never delivered: nothing owed, nothing switched on",
       {{0, Do::SendFailed, "", State::Undelivered},
        {50, Do::SwitchOn, "", State::Undelivered},
        {60, Do::Keys, "k", State::Undelivered}},
       "",
       KeyboardProtocol::Legacy,
       false,
       "k",
       false},
  };
  for (const Timeline& timeline : timelines) {
    SCOPED_TRACE(timeline.name);
    Rounds r;
    for (std::size_t i = 0; i < timeline.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      r.play(timeline.steps[i]);
      EXPECT_EQ(r.rounds_.state(), timeline.steps[i].after);
    }
    EXPECT_EQ(r.written_, timeline.written);
    EXPECT_EQ(r.rounds_.protocol(), timeline.protocol);
    EXPECT_EQ(r.rounds_.takeLateResults(), timeline.lateResults);
    EXPECT_FALSE(r.rounds_.takeLateResults()) << "told once";
    EXPECT_EQ(r.rounds_.takeLateResultsToTell(), timeline.lateResults);
    EXPECT_EQ(r.keys(), timeline.keys);
    EXPECT_EQ(r.escapeIsAKeyOfItsOwn(), timeline.enhancedKeys);
  }
}

// The wait gives up a quiet while after the last answer, however many keys come, and at
// the latest a second after the round went out.
TEST(ProbeRoundsTest, OnlyAnswersMoveTheEndOfTheWait) {
  Rounds r;
  ProbeQuestions questions;
  questions.repeatTests.assign(3, {"x", 0, 1});
  (void)r.rounds_.firstRound(questions);
  r.rounds_.sent(100, true);
  EXPECT_EQ(r.rounds_.waitEndsAt(40), 140);
  r.rounds_.waitRead("q", 130);
  EXPECT_EQ(r.rounds_.waitEndsAt(40), 140) << "a key does not make the wait longer";
  r.rounds_.waitRead("\x1b[1;", 135);
  EXPECT_EQ(r.rounds_.waitEndsAt(40), 140) << "nor half an answer";
  r.rounds_.waitRead("2R", 138);
  EXPECT_EQ(r.rounds_.waitEndsAt(40), 178);
  r.rounds_.waitRead("\x1b[1;2R", 1090);
  EXPECT_EQ(r.rounds_.waitEndsAt(40), 1100) << "never past the limit";
  EXPECT_EQ(r.rounds_.answersOwed(), 2u);
  EXPECT_TRUE(r.rounds_.answersDue());
  EXPECT_EQ(r.rounds_.endWait(), true) << "the key typed meanwhile goes to the decoder";
  EXPECT_EQ(r.keys(), "q");
}

// What an ending waits for, and what the endings' handlers are told: the answers of the
// round sent last, within a second of it, and within its late window.
TEST(ProbeRoundsTest, AnswersOwedAndUntilWhen) {
  Rounds r;
  EXPECT_EQ(r.rounds_.answersOwed(), 0u) << "nothing asked";
  r.play({200, Do::Send, "", State::Out});
  EXPECT_EQ(r.rounds_.answersOwed(), 1u);
  EXPECT_EQ(r.rounds_.owedUntil(), 1200);
  r.play({250, Do::EndWait, "", State::Late});
  EXPECT_EQ(r.rounds_.endingWaitsUntil(), 1200);
  // The terminal's name comes late; the switch-on it allows is a round of its own, whose
  // answer counts from when it went out.
  r.play({260, Do::SwitchOn, "", State::Late});
  r.play({2900, Do::Keys, XtermName + LastReport, State::Late});
  EXPECT_EQ(r.written_, XtermOn + XtermQuery);
  EXPECT_EQ(r.rounds_.answersOwed(), 1u);
  EXPECT_EQ(r.rounds_.owedUntil(), 3900);
  EXPECT_EQ(r.rounds_.endingWaitsUntil(), 3900);
  r.play({3950, Do::Keys, "x", State::Late});
  r.play({5901, Do::Keys, "y", State::GivenUp});
  EXPECT_EQ(r.rounds_.answersOwed(), 0u);
  EXPECT_EQ(r.keys(), "xy");
}

// The keyboard report is switched on once, undone by exactly its own restore, and after a
// switch off wanted no more: answers that come later switch nothing on.
TEST(ProbeRoundsTest, KeyboardReportOnAndOff) {
  Rounds r;
  r.play({0, Do::Send, "", State::Out});
  r.play({5, Do::WaitRead, KittyAnswers, State::Out});
  r.play({5, Do::EndWait, "", State::Answered});
  EXPECT_EQ(r.rounds_.keyboardEnter(), "");
  EXPECT_EQ(r.rounds_.switchKeyboardOff(), "") << "not on";
  r.play({10, Do::SwitchOn, "", State::Answered});
  r.play({11, Do::SwitchOn, "", State::Answered});
  EXPECT_EQ(r.written_, KittyOn) << "switched on once";
  EXPECT_EQ(r.rounds_.keyboardEnter(), KittyOn);
  EXPECT_EQ(r.rounds_.keyboardRestore(), "\x1b[<u");
  EXPECT_EQ(r.rounds_.switchKeyboardOff(), "\x1b[<u");
  EXPECT_EQ(r.rounds_.keyboardEnter(), "");
  EXPECT_EQ(r.rounds_.keyboardRestore(), "");
  EXPECT_EQ(r.rounds_.switchKeyboardOff(), "");

  Rounds late;
  late.play({0, Do::Send, "", State::Out});
  late.play({40, Do::EndWait, "", State::Late});
  late.play({50, Do::SwitchOn, "", State::Late});
  EXPECT_EQ(late.rounds_.switchKeyboardOff(), "");
  late.play({100, Do::Keys, XtermName + LastReport, State::Answered});
  EXPECT_EQ(late.written_, "") << "switched off before the answers came";
}

}  // namespace
}  // namespace terminal
