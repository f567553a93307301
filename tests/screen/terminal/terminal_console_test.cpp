#include "screen/terminal/terminal_console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "screen/bios.h"
#include "screen/pc_keys.h"
#include "screen/window_kit.h"
#include "support/pseudo_terminal.h"
#include "support/terminal_emulator.h"

namespace terminal {
namespace {

using support::Colour;

class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
  }
  // A console on a fresh pseudo-terminal.
  std::unique_ptr<TerminalConsole> openConsole(support::PseudoTerminal& pty) {
    auto session = std::make_unique<TerminalSession>(pty.slaveFd(), pty.slaveFd());
    return std::make_unique<TerminalConsole>(std::move(session));
  }
  // The terminal's answers to the probe that went out with the first frame: `answers`,
  // its name, and the cursor reports of xterm-256color's two repeat tests and the last one.
  static void answerProbe(support::PseudoTerminal& pty, const std::string& answers = "") {
    pty.type(answers + "\x1b[?62;22c\x1b[1;1R\x1b[2;1R\x1b[1;1R");
  }
};

pc::CellScreen screenWithText() {
  pc::CellScreen screen;
  screen.clear({' ', 0x13});
  const char* text = "Hello";
  for (int i = 0; text[i] != '\0'; ++i)
    screen.setCell(2, 10 + i, {static_cast<std::uint8_t>(text[i]), 0x13});
  screen.setCursor({2, 15});
  return screen;
}

TEST_F(TerminalConsoleTest, FullScreenComesAndGoesLeavingTheUsersScreen) {
  support::PseudoTerminal pty;
  support::TerminalEmulator terminal(25, 80);
  terminal.feed("user's prompt $ ");
  auto console = openConsole(pty);
  EXPECT_FALSE(console->displayProblem().has_value());
  EXPECT_TRUE(console->showsColour());
  terminal.feed(pty.drain());

  console->beginFullScreen();
  const pc::CellScreen screen = screenWithText();  // the console redraws it later
  console->present(screen);
  answerProbe(pty);
  terminal.feed(pty.drain());
  EXPECT_TRUE(terminal.alternateScreen());
  EXPECT_EQ(terminal.textAt(2, 10, 5), "Hello");
  EXPECT_EQ(terminal.cell(2, 10).background, Colour::indexed(4));
  EXPECT_EQ(terminal.cursorRow(), 2);
  EXPECT_EQ(terminal.cursorColumn(), 15);

  console->ringBell();
  console->endFullScreen();
  terminal.feed(pty.drain());
  EXPECT_EQ(terminal.bellCount(), 1);
  EXPECT_FALSE(terminal.alternateScreen());
  EXPECT_EQ(terminal.trimmedRowText(0), "user's prompt $");
  EXPECT_EQ(terminal.cell(0, 0).background, Colour{});
  EXPECT_TRUE(terminal.cursorVisible());

  pty.resize({.rows = 25, .columns = 70});  // no window-change signal reaches the test process
  EXPECT_FALSE(console->displayProblem().has_value()) << "a small terminal waits, it is no problem";
}

// kitty keeps its keyboard flags per screen: they must be pushed on the alternate screen
// and popped before leaving it, or the user's shell would inherit them.
TEST_F(TerminalConsoleTest, KittyFlagsLiveOnlyOnTheAlternateScreen) {
  support::PseudoTerminal pty;
  auto console = openConsole(pty);
  console->beginFullScreen();
  const pc::CellScreen screen = screenWithText();  // the console redraws it later
  console->present(screen);
  answerProbe(pty, "\x1b[?0u");
  pty.type("a");
  EXPECT_EQ(console->takeKey().code, 0x1E61);
  pty.type("\x1b[1;1R");  // the report asked for with the flags: the terminal took them
  console->endFullScreen();
  const std::string bytes = pty.drain();
  const std::size_t enter = bytes.find("\x1b[?1049h");
  const std::size_t push = bytes.find("\x1b[>1u");
  const std::size_t pop = bytes.find("\x1b[<u");
  const std::size_t leave = bytes.find("\x1b[?1049l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(push, std::string::npos);
  ASSERT_NE(pop, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(enter, push);
  EXPECT_LT(push, pop);
  EXPECT_LT(pop, leave);
}

TEST_F(TerminalConsoleTest, KeysAreTakenAndWaitingKeysSeenWithoutWaiting) {
  support::PseudoTerminal pty;
  auto console = openConsole(pty);
  console->beginFullScreen();
  EXPECT_FALSE(console->keyWaiting());
  pty.type("ab");
  EXPECT_EQ(console->takeKey().code, 0x1E61);
  bool waiting = false;
  for (int i = 0; i < 500 && !waiting; ++i) {
    waiting = console->keyWaiting();
    if (!waiting) usleep(1000);
  }
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(console->keyWaiting()) << "asking does not take the key";
  EXPECT_EQ(console->takeKey().code, 0x3062);
}

TEST_F(TerminalConsoleTest, TooSmallTerminalHoldsKeysUntilItGrows) {
  support::PseudoTerminal pty({.rows = 20, .columns = 60});
  auto console = openConsole(pty);
  EXPECT_FALSE(console->displayProblem().has_value());

  console->beginFullScreen();
  const pc::CellScreen screen = screenWithText();
  console->present(screen);
  pty.type("x");
  // The user makes the window bigger a moment later.
  std::thread grow([&pty] {
    usleep(100 * 1000);
    pty.resize({.rows = 25, .columns = 80});
    kill(getpid(), SIGWINCH);
  });
  const pc::KeyStroke key = console->takeKey();
  grow.join();
  EXPECT_EQ(key.code, 0x2D78);
  EXPECT_FALSE(console->displayProblem().has_value());

  const std::string bytes = pty.drain();
  const std::size_t notice = bytes.find("terminal too small: 80 x 25 needed, 60 x 20 here");
  const std::size_t hello = bytes.find("Hello");
  EXPECT_NE(notice, std::string::npos);
  ASSERT_NE(hello, std::string::npos) << "redrawn at once when big enough";
  EXPECT_LT(notice, hello);
  console->endFullScreen();
}

// The window shrinks after the frame went out, and the signal of it is lost: the key
// wait still shows the notice, holds the key, and draws the screen again before handing
// the key out.
TEST_F(TerminalConsoleTest, ShrinkingBetweenFrameAndKeyWaitIsNoticed) {
  support::PseudoTerminal pty;
  auto console = openConsole(pty);
  console->beginFullScreen();
  const pc::CellScreen screen = screenWithText();  // the console redraws it later
  console->present(screen);
  pty.drain();
  pty.resize({.rows = 25, .columns = 70});
  pty.type("x");
  const std::string noticeText = "terminal too small: 80 x 25 needed, 70 x 25 here";
  std::string early;
  // The user makes it bigger once the notice is out, however long the console takes.
  std::thread grow([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (early.find(noticeText) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      early += pty.drain(10);
    }
    pty.resize({.rows = 25, .columns = 80});
  });
  const pc::KeyStroke key = console->takeKey();
  grow.join();
  EXPECT_EQ(key.code, 0x2D78);
  const std::string bytes = early + pty.drain();
  const std::size_t notice = bytes.find(noticeText);
  const std::size_t hello = bytes.find("Hello");
  ASSERT_NE(notice, std::string::npos);
  ASSERT_NE(hello, std::string::npos);
  EXPECT_LT(notice, hello);
  console->endFullScreen();
}

TEST_F(TerminalConsoleTest, UnknownTerminalIsAProblemThatNamesIt) {
  struct Case {
    const char* term;  // null: unset
    const char* reason;
  };
  const Case cases[] = {
      {"no-such-terminal", "terminfo has no description of the terminal type \"no-such-terminal\""},
      {"bad\x1b[2Jname", "terminfo has no description of this terminal (TERM)"},
      {nullptr, "TERM is not set, so the terminal is not known"},
      {"dumb", "the terminal cannot move its cursor (terminfo has no cup)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term != nullptr ? c.term : "unset");
    if (c.term != nullptr) {
      setenv("TERM", c.term, 1);
    } else {
      unsetenv("TERM");
    }
    support::PseudoTerminal pty;
    auto console = openConsole(pty);
    EXPECT_EQ(console->displayProblem(), c.reason);
    EXPECT_FALSE(console->showsColour());
    console->beginFullScreen();
    EXPECT_EQ(pty.drain().find('\x1b'), std::string::npos) << "nothing drawn, nothing asked";
  }
}

// A small terminal refuses no window, at the start (xterm opens at 80 x 24) or after a
// shrink right after a key: the windows show once it is big enough.
TEST_F(TerminalConsoleTest, SmallTerminalRefusesNoWindow) {
  support::PseudoTerminal pty({.rows = 24, .columns = 80});
  auto console = openConsole(pty);
  pc::PcMachine machine(*console, pc::DisplayKind::Colour);
  wn_startup();
  const WindowHandle main = wn_create(0, 0, 0, 78, 23, 0x13, 0x13);
  ASSERT_NE(main, nullptr) << wn_failure();

  pty.resize({.rows = 25, .columns = 80});
  pty.type("a");
  EXPECT_EQ(bios::readKey(), 0x1E61);
  pty.resize({.rows = 25, .columns = 70});
  const WindowHandle dialog = wn_create(0, 6, 10, 53, 10, 0x30, 0x30);
  ASSERT_NE(dialog, nullptr) << wn_failure();
  EXPECT_EQ(wn_close(dialog), 1);
  EXPECT_EQ(wn_close(main), 1);
  wn_shutdown();
  EXPECT_FALSE(console->displayProblem().has_value());
}

// Behind the notice an Escape acts at once, so that the user can leave without making
// room; the keys typed before it, which the user could not see act, are thrown away.
// The keys typed after a refused key are thrown away with an Escape among them.
TEST_F(TerminalConsoleTest, EscapeLeavesTheTooSmallNotice) {
  const char* const escapes[] = {"\x1b", "\x1b[27u"};
  for (const char* escape : escapes) {
    SCOPED_TRACE(escape);
    support::PseudoTerminal pty({.rows = 24, .columns = 80});
    auto console = openConsole(pty);
    console->beginFullScreen();
    const pc::CellScreen screen = screenWithText();
    console->present(screen);
    pty.type(std::string("ab") + escape);
    // Should the Escape not act, the user makes room after a while: the test then fails
    // on the key rather than waiting for ever.
    std::atomic<bool> taken = false;
    std::thread grow([&pty, &taken] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!taken && std::chrono::steady_clock::now() < deadline) usleep(10 * 1000);
      if (taken) return;
      pty.resize({.rows = 25, .columns = 80});
      kill(getpid(), SIGWINCH);
    });
    const pc::KeyStroke key = console->takeKey();
    taken = true;
    grow.join();
    EXPECT_EQ(key.code, pc::keys::Escape);
    EXPECT_NE(pty.drain().find("terminal too small: 80 x 25 needed, 80 x 24 here"),
              std::string::npos);
    console->endFullScreen();
  }
}

// An ESC that came in the same read as a key is a keystroke waiting, though its delay has
// not passed yet: the bell throws it away with the rest.
TEST_F(TerminalConsoleTest, EscapeBehindAKeyIsWaitingBeforeItsDelayIsOver) {
  support::PseudoTerminal pty;
  auto console = openConsole(pty);
  console->beginFullScreen();
  pty.type("\x03\x1b");
  EXPECT_EQ(console->takeKey().code, 0x2E03);
  EXPECT_TRUE(console->keyWaiting());
  EXPECT_EQ(console->takeKey().code, pc::keys::Escape);
  console->endFullScreen();
}

TEST_F(TerminalConsoleTest, ColourFollowsTheTerminalDescription) {
  struct Case {
    const char* term;
    bool colour;
  };
  for (const Case& c : {Case{"xterm-256color", true}, Case{"linux", true}, Case{"vt100", false}}) {
    SCOPED_TRACE(c.term);
    setenv("TERM", c.term, 1);
    support::PseudoTerminal pty;
    EXPECT_EQ(openConsole(pty)->showsColour(), c.colour);
  }
}

}  // namespace
}  // namespace terminal
