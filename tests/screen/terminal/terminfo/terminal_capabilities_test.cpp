/*
 * Checks the capabilities drawn from real terminal descriptions, and the functions that strip
 * padding from capability strings, expand them and count the bytes they must take. A helper loads
 * an entry by name and passes it to capabilitiesOf, and the tests read the resulting fields or
 * expand them with sample parameters. Tables of short literal strings pin down the edge cases, and
 * the last test ties the byte count to actual expansions. The tests that load by name need those
 * descriptions installed.
 */
#include "screen/terminal/terminfo/terminal_capabilities.h"

#include <gtest/gtest.h>

#include <optional>

namespace terminal {
namespace {

// The entry is gone when this returns, so the capabilities must hold their own copies of its
// strings. An unknown name gives nothing.
std::optional<TerminalCapabilities> loadTerminalCapabilities(const char* termName) {
  const std::optional<TerminfoEntry> entry = TerminfoEntry::load(termName);
  if (!entry) return std::nullopt;
  return capabilitiesOf(*entry);
}

TEST(TerminalCapabilitiesTest, LoadsTheNamedDescription) {
  const auto xterm = loadTerminalCapabilities("xterm-256color");
  ASSERT_TRUE(xterm.has_value());
  EXPECT_EQ(xterm->colours, 256);
  EXPECT_TRUE(xterm->automaticMargins);
  EXPECT_TRUE(xterm->backgroundColourErase);
  // Rows and columns are passed counting from 0, and the %i in the string adds one to both: 3 and
  // 30 become 4 and 31.
  EXPECT_EQ(expandParameters(xterm->cursorAddress, 3, 30), "\x1b[4;31H");
  EXPECT_EQ(expandParameters(xterm->setBackground, 4), "\x1b[44m");
  EXPECT_FALSE(xterm->enterAlternateScreen.empty());

  const auto vt100 = loadTerminalCapabilities("vt100");
  ASSERT_TRUE(vt100.has_value());
  // vt100 names no number of colours, and an absent number reads as 0.
  EXPECT_EQ(vt100->colours, 0);
  EXPECT_FALSE(vt100->lineDrawingPairs.empty());
  EXPECT_EQ(vt100->bold.find("$<"), std::string::npos) << "padding removed";

  const auto dumb = loadTerminalCapabilities("dumb");
  ASSERT_TRUE(dumb.has_value());
  // A description without cursor movement still loads, and the missing string is empty, which
  // callers can test for.
  EXPECT_TRUE(dumb->cursorAddress.empty());

  EXPECT_FALSE(loadTerminalCapabilities("no-such-terminal-type").has_value());
}

// 24-bit colour is announced by ncurses' RGB flag or tmux's Tc, and may come with strings
// of its own that take three parameters.
TEST(TerminalCapabilitiesTest, ReadsWhatTheDescriptionSaysOfDirectColour) {
  const auto direct = loadTerminalCapabilities("xterm-direct");  // from ncurses-term
  ASSERT_TRUE(direct.has_value());
  EXPECT_TRUE(direct->directColour);
  const auto kitty = loadTerminalCapabilities("xterm-kitty");  // from kitty-terminfo
  ASSERT_TRUE(kitty.has_value());
  EXPECT_TRUE(kitty->directColour);
  // Three different values show that red, green and blue keep their order.
  EXPECT_EQ(expandParameters(kitty->setRgbBackground, 170, 85, 0), "\x1b[48:2:170:85:0m");
  const auto xterm = loadTerminalCapabilities("xterm-256color");
  ASSERT_TRUE(xterm.has_value());
  // The opposite case: 256 colours alone must not be taken for 24-bit colour.
  EXPECT_FALSE(xterm->directColour);
  EXPECT_TRUE(xterm->setRgbForeground.empty());
}

TEST(TerminalCapabilitiesTest, PaddingIsRemoved) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only a complete "$<", number, optional marks and ">" is padding. Without a number or a closing
  // bracket the characters are ordinary text and must survive.
  const Case cases[] = {
      {"\x1b[1m$<2>", "\x1b[1m"},
      {"$<5*/>\x1b[H", "\x1b[H"},
      {"a$<1.5>b", "ab"},
      {"$5", "$5"},
      {"$<x>", "$<x>"},
      {"$<", "$<"},
      {"$<>", "$<>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(withoutPadding(c.in), c.out);
  }
}

// An expansion comes without padding, whether the capability had it or its parameters
// made it; a lone '$' stays.
TEST(TerminalCapabilitiesTest, ExpansionsComeWithoutPadding) {
  struct Case {
    const char* capability;
    int first;
    const char* expanded;
  };
  // In the third row %c prints '$' in front of the literal "<5>", so the padding exists only after
  // expansion. Stripping the capability beforehand would miss it.
  const Case cases[] = {
      {"", 1, ""},
      {"\x1b[%p1%dm$<2>", 1, "\x1b[1m"},
      {"%p1%c<5>x", '$', "x"},
      {"%p1%d$", 7, "7$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capability);
    EXPECT_EQ(expandParameters(c.capability, c.first), c.expanded);
  }
}

// The bytes every expansion has: plain bytes outside conditions, none for what a
// conversion prints, constants or operators.
TEST(TerminalCapabilitiesTest, FewestExpandedBytesCountsOnlyThePlainBytes) {
  struct Case {
    const char* capability;
    std::size_t fewest;
  };
  // In the first row ESC, '[', ';' and 'H' make 4, and the two numbers add nothing. A condition's
  // branches count as 0 because either may be skipped, so "%?%p1%t;7%;m" leaves just the 'm'. The
  // result is a lower bound: "100%%" gives 3 although it expands to 4 bytes.
  const Case cases[] = {
      {"\x1b[%i%p1%d;%p2%dH", 4},
      {"\x1b[%p1%dG", 3},
      {"%p1%c\x1b[%p2%{1}%-%db", 3},
      {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", 3},
      {"%?%p1%t;7%;m", 1},
      {"a%'x'b%{123}c", 3},
      {"%p1%02d|%p1%:-3x|%p1% d|%p1%.2d", 3},
      {"100%%", 3},
      {"%p1%Pa%ga%d.", 1},
      {"", 0},
      {"broken%", 6},
      {"broken%{12", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.capability)));
    EXPECT_EQ(fewestExpandedBytes(c.capability), c.fewest);
  }
}

// It is never more than an expansion really takes, for the moves and colours of real
// descriptions, whatever the parameters.
TEST(TerminalCapabilitiesTest, FewestExpandedBytesIsNeverMoreThanAnExpansion) {
  for (const char* term : {"xterm-256color", "linux", "vt100", "screen", "tmux-256color",
                           "rxvt-unicode-256color", "ansi", "xterm-kitty"}) {
    SCOPED_TRACE(term);
    const auto caps = loadTerminalCapabilities(term);
    ASSERT_TRUE(caps.has_value());
    for (const std::string* capability :
         {&caps->cursorAddress, &caps->columnAddress, &caps->cursorRightBy, &caps->cursorLeftBy,
          &caps->cursorDownBy, &caps->repeatCharacter, &caps->eraseCharacters, &caps->setForeground,
          &caps->setBackground, &caps->setCursorStyle}) {
      // An empty string means that the terminal lacks the capability, so there is no expansion to
      // compare.
      if (capability->empty()) continue;
      SCOPED_TRACE(testing::PrintToString(*capability));
      const std::size_t fewest = fewestExpandedBytes(*capability);
      // The values fall below 8, from 8 to 15 and above, where colour strings commonly change
      // branch, and have one to three digits, so short and long expansions are both tried.
      for (int first : {0, 1, 7, 9, 15, 99, 200}) {
        for (int second : {0, 9, 79}) {
          EXPECT_LE(fewest, expandParameters(*capability, first, second).size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace terminal
