#include "screen/terminal/output/cursor_motion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace terminal {
namespace {

// xterm's motions, written out so that each row below shows what it costs.
TerminalCapabilities xtermMotions() {
  TerminalCapabilities caps;
  caps.cursorAddress = "\x1b[%i%p1%d;%p2%dH";
  caps.columnAddress = "\x1b[%i%p1%dG";
  caps.cursorRight = "\x1b[C";
  caps.cursorRightBy = "\x1b[%p1%dC";
  caps.cursorLeft = "\b";
  caps.cursorLeftBy = "\x1b[%p1%dD";
  caps.carriageReturn = "\r";
  caps.cursorDown = "\n";
  caps.cursorDownBy = "\x1b[%p1%dB";
  return caps;
}

// Offers the same glyphs for every span, or refuses, and notes what it was asked.
class FakeRewrite : public RewriteSource {
 public:
  explicit FakeRewrite(std::optional<char> glyph) : glyph_(glyph) {}
  std::optional<std::string> glyphsBetween(int row, int fromColumn, int toColumn) const override {
    asked = std::to_string(row) + ":" + std::to_string(fromColumn) + "-" + std::to_string(toColumn);
    if (!glyph_) return std::nullopt;
    return std::string(static_cast<std::size_t>(toColumn - fromColumn), *glyph_);
  }
  mutable std::string asked;

 private:
  std::optional<char> glyph_;
};

TEST(CursorMotionTest, TakesTheCheapestWayThere) {
  struct Case {
    const char* name;
    std::optional<std::pair<int, int>> from;  // nothing: the place is unknown
    std::pair<int, int> to;
    std::optional<char> rewriteGlyph;
    std::string bytes;
  };
  const Case cases[] = {
      {"unknown place: the address", std::nullopt, {3, 30}, 'x', "\x1b[4;31H"},
      {"already there", std::pair{3, 30}, {3, 30}, 'x', ""},
      {"one right", std::pair{3, 30}, {3, 31}, std::nullopt, "\x1b[C"},
      {"right over shown glyphs", std::pair{3, 30}, {3, 33}, 'x', "xxx"},
      {"right where rewriting shows otherwise", std::pair{3, 30}, {3, 33}, std::nullopt, "\x1b[3C"},
      {"one right over a shown glyph", std::pair{3, 30}, {3, 31}, 'x', "x"},
      {"a tie of the glyphs and a counted move goes to the move",
       std::pair{3, 30},
       {3, 34},
       'x',
       "\x1b[4C"},
      {"further right: a counted move beats the glyphs", std::pair{3, 0}, {3, 9}, 'x', "\x1b[9C"},
      {"a tie goes to the column address", std::pair{3, 0}, {3, 60}, 'x', "\x1b[61G"},
      {"left a few: single steps", std::pair{3, 30}, {3, 27}, 'x', "\b\b\b"},
      {"left further: a counted move", std::pair{3, 30}, {3, 25}, 'x', "\x1b[5D"},
      {"far left: the column address", std::pair{3, 70}, {3, 2}, 'x', "\x1b[3G"},
      {"down to the next line's start", std::pair{3, 30}, {4, 0}, 'x', "\r\n"},
      {"further down to a line start", std::pair{3, 30}, {6, 0}, 'x', "\r\x1b[3B"},
      {"up: the address", std::pair{3, 30}, {2, 0}, 'x', "\x1b[3;1H"},
      {"down but not to the line start: the address", std::pair{3, 30}, {4, 5}, 'x', "\x1b[5;6H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorMotion cursor(xtermMotions());
    if (c.from) cursor.placedAt(c.from->first, c.from->second);
    const FakeRewrite rewrite(c.rewriteGlyph);
    std::string out;
    cursor.moveTo(c.to.first, c.to.second, rewrite, out);
    EXPECT_EQ(out, c.bytes);
    EXPECT_TRUE(cursor.isAt(c.to.first, c.to.second));
  }
}

// Where the tty turns a line feed into a carriage return and a line feed, the line feed
// alone starts the next line; every other move stays as it was.
TEST(CursorMotionTest, ALineFeedAloneWhereTheTtyReturnsTheCarriage) {
  struct Case {
    const char* name;
    TerminalCapabilities caps;
    std::pair<int, int> to;
    std::string bytes;
  };
  TerminalCapabilities downIsNotALineFeed = xtermMotions();
  downIsNotALineFeed.cursorDown = "\x1b[B";
  const Case cases[] = {
      {"next line's start", xtermMotions(), {4, 0}, "\n"},
      {"further down: the return is still needed", xtermMotions(), {6, 0}, "\r\x1b[3B"},
      {"next line, another column", xtermMotions(), {4, 5}, "\x1b[5;6H"},
      {"cud1 that is no line feed", downIsNotALineFeed, {4, 0}, "\r\x1b[B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorMotion cursor(c.caps);
    cursor.setLineFeedReturns(true);
    cursor.placedAt(3, 30);
    const FakeRewrite rewrite('x');
    std::string out;
    cursor.moveTo(c.to.first, c.to.second, rewrite, out);
    EXPECT_EQ(out, c.bytes);
    EXPECT_TRUE(cursor.isAt(c.to.first, c.to.second));
  }
}

// The glyphs between are asked for only when moving right along the row, from the
// cursor's column to the target's.
TEST(CursorMotionTest, AsksForGlyphsOnlyToTheRightOnTheSameRow) {
  CursorMotion cursor(xtermMotions());
  const FakeRewrite rewrite('x');
  std::string out;
  cursor.moveTo(5, 10, rewrite, out);
  EXPECT_EQ(rewrite.asked, "");
  cursor.moveTo(5, 4, rewrite, out);
  EXPECT_EQ(rewrite.asked, "");
  cursor.moveTo(5, 6, rewrite, out);
  EXPECT_EQ(rewrite.asked, "5:4-6");
}

TEST(CursorMotionTest, WithoutAnAddressAnUnknownPlaceCannotBeReached) {
  TerminalCapabilities caps = xtermMotions();
  caps.cursorAddress.clear();
  CursorMotion cursor(caps);
  const FakeRewrite rewrite('x');
  std::string out;
  cursor.moveTo(3, 30, rewrite, out);
  EXPECT_EQ(out, "");
  cursor.moveTo(3, 32, rewrite, out);
  EXPECT_EQ(out, "xx") << "relative moves still work from where it is believed to be";
}

// Writing moves the cursor on; past the last column it wraps or waits where margins wrap,
// and stays in the last column where they do not.
TEST(CursorMotionTest, WritingMovesTheCursorOnUntilTheMargin) {
  CursorMotion cursor(xtermMotions());
  cursor.placedAt(2, 70);
  cursor.wrote(1, 80, true);
  EXPECT_TRUE(cursor.isAt(2, 71));
  cursor.wrote(8, 80, true);
  EXPECT_TRUE(cursor.isAt(2, 79));
  cursor.wrote(1, 80, true);
  EXPECT_FALSE(cursor.known());

  cursor.placedAt(2, 78);
  cursor.wrote(2, 80, false);
  EXPECT_TRUE(cursor.isAt(2, 79));

  cursor.forget();
  EXPECT_FALSE(cursor.isAt(2, 79));
}

}  // namespace
}  // namespace terminal
