#include "screen/terminal/terminfo/terminfo_entry.h"

#include <curses.h>
#include <term.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace terminal {
namespace {

// The entries below ship with ncurses itself.
TEST(TerminfoEntryTest, LoadsByNameAndRefusesUnknownNames) {
  const std::optional<TerminfoEntry> xterm = TerminfoEntry::load("xterm-256color");
  ASSERT_TRUE(xterm.has_value());
  EXPECT_EQ(xterm->name(), "xterm-256color");
  EXPECT_EQ(xterm->text("cup"), "\x1b[%i%p1%d;%p2%dH");
  EXPECT_EQ(xterm->number("colors"), 256);
  EXPECT_TRUE(xterm->flag("am"));
  EXPECT_EQ(xterm->text("no-such-capability"), "");
  EXPECT_EQ(xterm->number("no-such-capability"), 0);
  EXPECT_FALSE(xterm->flag("no-such-capability"));

  EXPECT_FALSE(TerminfoEntry::load("no-such-terminal-razereze").has_value());
}

// Loading, reading and dropping entries leaves the terminal someone else made current as
// it was, and two entries alive at once each answer for themselves.
TEST(TerminfoEntryTest, LeavesTheCurrentTerminalAlone) {
  TERMINAL* const before = cur_term;
  int status = 0;
  ASSERT_EQ(setupterm("vt100", -1, &status), OK);
  TERMINAL* const theirs = cur_term;
  {
    std::optional<TerminfoEntry> xterm = TerminfoEntry::load("xterm-256color");
    const std::optional<TerminfoEntry> linuxConsole = TerminfoEntry::load("linux");
    ASSERT_TRUE(xterm && linuxConsole);
    EXPECT_EQ(cur_term, theirs);
    EXPECT_EQ(xterm->text("kf1"), "\x1bOP");
    EXPECT_EQ(linuxConsole->text("kf1"), "\x1b[[A");
    EXPECT_EQ(cur_term, theirs);
    // A moved entry is owned once: the moved-from one frees nothing.
    const TerminfoEntry moved = std::move(*xterm);
    xterm.reset();
    EXPECT_EQ(moved.text("kf1"), "\x1bOP");
    EXPECT_FALSE(TerminfoEntry::load("no-such-terminal-razereze").has_value());
  }
  EXPECT_EQ(cur_term, theirs);
  // vt100's own cup, with the padding xterm's has not.
  EXPECT_EQ(std::string(tigetstr(const_cast<char*>("cup"))), "\x1b[%i%p1%d;%p2%dH$<5>");
  del_curterm(set_curterm(before));
}

}  // namespace
}  // namespace terminal
