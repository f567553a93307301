// razereze under bursts of input and on terminals slow to answer its start-up probe: a
// paste or keys typed ahead act key by key as the field's rules say and then show in one
// write, a storm of size changes costs a few frames, and the probe's answers, however late
// they come, never hold a key for long nor turn into keys themselves.

#include <sys/types.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/interactive_run.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string NotFound = "File Not Found";

// How many write calls (of any kind) the process has made, from /proc; nothing where the
// kernel does not count them.
std::optional<long long> writeCalls(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value) {
    if (name == "syscw:") return value;
  }
  return std::nullopt;
}

class InputBurst : public InteractiveRun {
 protected:
  InputBurst() : InteractiveRun("input-burst") {}

  // The writes and the bytes the program makes for what `act` does, once it is quiet again.
  struct Cost {
    long long writes = 0;
    std::size_t bytes = 0;
  };
  template <typename Act>
  Cost costOf(Act act) {
    EXPECT_TRUE(s().waitForQuiet());
    const std::size_t bytesBefore = s().output().size();
    const std::optional<long long> writesBefore = writeCalls(s().pid());
    act();
    EXPECT_TRUE(s().waitForQuiet());
    const std::optional<long long> writesAfter = writeCalls(s().pid());
    Cost cost;
    cost.bytes = s().output().size() - bytesBefore;
    if (writesBefore && writesAfter) cost.writes = *writesAfter - *writesBefore;
    return cost;
  }
};

// A paste fills the 30 cells in one frame, sent in one write.
TEST_F(InputBurst, PasteOfAWholeFieldIsOneWrite) {
  start({.files = sampleTarget()});
  ASSERT_TRUE(waitForScreen(nameField("ZOD.COM", 0)));
  if (!writeCalls(s().pid())) GTEST_SKIP() << "the kernel does not count write calls";
  const std::string paste = "abcdefghijklmnopqrstuvwxyz0123";
  const Cost cost = costOf([&] { s().send(paste); });
  ASSERT_TRUE(waitForScreen(nameField(paste, NameFieldWidth - 1)));
  EXPECT_EQ(cost.writes, 1);
  EXPECT_EQ(s().bellCount(), 0);
}

// Whatever arrives in one read acts as the same keys typed ahead would: typing
// overwrites, Backspace empties a cell, and a refused key rings the bell once and throws
// away every key behind it, Enter too, so the field stays. The bell follows the frame in
// the same write. Where nothing is refused, an Enter in the paste ends the field.
TEST_F(InputBurst, PasteActsKeyByKeyWithTheBellThrowingAwayTheRest) {
  struct Case {
    const char* name;
    std::string paste;
    std::string shown;  // the field afterwards; empty: the field ended
    int cursorCell;
    int bells;
  };
  const std::string longName = "abcdefghijklmnopqrstuvwxyz0123";
  const std::vector<Case> cases = {
      {"longer than the field", longName + "45678\r", longName, NameFieldWidth - 1, 1},
      {"a control key in the middle",
       "ab\x01"
       "cd\r",
       "abD.COM", 2, 1},
      {"backspace",
       "abc\x7f"
       "d",
       "abd.COM", 3, 0},
      {"ends with Enter", "AB.COM\r", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({.files = sampleTarget()});
    ASSERT_TRUE(waitForScreen(nameField("ZOD.COM", 0)));
    const bool countsWrites = writeCalls(s().pid()).has_value();
    const Cost cost = costOf([&] { s().send(c.paste); });
    if (c.shown.empty()) {
      EXPECT_TRUE(s().waitForText(NotFound)) << "AB.COMM was looked for";
    } else {
      EXPECT_TRUE(waitForScreen(nameField(c.shown, c.cursorCell)));
      if (countsWrites) {
        EXPECT_EQ(cost.writes, 1);
      }
      EXPECT_FALSE(s().screenContains(NotFound)) << "the Enter was thrown away";
    }
    EXPECT_EQ(s().bellCount(), c.bells);
    s().sendSignal(SIGTERM);
    s().waitForExit();
  }
}

// A storm of size changes costs a few frames, the last at the last size, not one for each.
TEST_F(InputBurst, StormOfResizesCostsAFewFrames) {
  start({.files = sampleTarget()});
  ASSERT_TRUE(waitForScreen(nameField("ZOD.COM", 0)));
  const Cost one = costOf([&] { s().resize(25, 81); });
  ASSERT_TRUE(waitForScreen(nameField("ZOD.COM", 0)));
  const Cost storm = costOf([&] {
    // As a dragged window edge sends them: a few milliseconds apart.
    for (int i = 0; i < 50; ++i) {
      s().resize(25, 80 + i % 2);
      s().pump(2ms);
    }
  });
  ASSERT_EQ(s().columns(), 81);
  ASSERT_TRUE(waitForScreen(nameField("ZOD.COM", 0)));
  EXPECT_GT(one.bytes, 500u) << "a resize draws everything again";
  EXPECT_LE(storm.bytes, 10 * one.bytes)
      << storm.bytes << " bytes for 50 resizes, " << one.bytes << " for one";
}

// Keys typed while the probe waits for a terminal that does not answer keep the wait as it
// is: the screen comes up while typing goes on, and every key lands once, in order.
TEST_F(InputBurst, TypingDuringTheProbeDoesNotHoldTheScreen) {
  start({.terminal = {.family = TerminalFamily::Silent}, .files = sampleTarget()});
  ASSERT_TRUE(questionsAsked());
  const std::string typed = "abcdefghijklmnopqrst";
  int keysBeforeTheScreen = -1;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (keysBeforeTheScreen < 0 && s().screenContains(NamePrompt)) {
      keysBeforeTheScreen = static_cast<int>(i);
    }
    s().sendKeys({typed.substr(i, 1)}, 40ms);
  }
  EXPECT_GE(keysBeforeTheScreen, 0) << "the screen came only once typing stopped";
  EXPECT_TRUE(waitForScreen(nameField(typed, static_cast<int>(typed.size()))));
}

// However late the answers come, before the screen or long after it, between keys or
// with keys in the same read, none of them becomes a key and no key is lost or doubled.
TEST_F(InputBurst, LateAnswersNeverBecomeKeys) {
  struct Case {
    const char* name;
    TerminalFamily family;
    Milliseconds delay;
    bool inPieces;
  };
  const std::vector<Case> cases = {
      {"answers at once", TerminalFamily::Plain, 0ms, false},
      {"answers after the wait", TerminalFamily::Plain, 50ms, false},
      {"answers after the wait, in pieces", TerminalFamily::Plain, 60ms, true},
      {"answers long after, in pieces", TerminalFamily::Plain, 300ms, true},
      {"never answers", TerminalFamily::Silent, 0ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({.terminal = {.family = c.family},
           .answers = {.late = c.delay, .split = c.inPieces},
           .files = sampleTarget()});
    ASSERT_TRUE(questionsAsked());
    s().send("ab");
    ASSERT_TRUE(waitForScreen(nameField("abD.COM", 2)));
    // Keys every 30 ms over the time the answers arrive, and one more well after.
    s().sendKeys({"c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, 30ms);
    s().sendKeys({"m"}, 400ms);
    EXPECT_TRUE(waitForScreen(nameField("abcdefghijklm", 13)));
    EXPECT_EQ(s().bellCount(), 0) << "no answer was taken as a refused key";
    s().sendSignal(SIGTERM);
    s().waitForExit();
  }
}

}  // namespace
}  // namespace e2e
