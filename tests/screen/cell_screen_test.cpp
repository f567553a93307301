/*
 * Checks the 25 x 80 cell screen as a store that also keeps track of its writes. Cells go in
 * through setCell or clear. A write is reported to an observer at once, and can be asked for later
 * by row and column against a count taken earlier with writeCount. Positions off the screen are
 * accepted everywhere but change nothing, and each screen object has an identity of its own.
 */
#include "screen/cell_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using pc::Cell;
using pc::CursorPosition;

TEST(CellScreenTest, CursorIsVisibleExactlyOnTheScreen) {
  struct Case {
    CursorPosition position;
    bool visible;
  };
  const Case cases[] = {
      {{0, 0}, true},   {{24, 79}, true}, {{25, 0}, false},
      {{0, 80}, false}, {{-1, 0}, false}, {{0, -1}, false},
  };
  pc::CellScreen screen;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position.row << ", " << c.position.column);
    screen.setCursor(c.position);
    EXPECT_EQ(screen.cursorVisible(), c.visible);
  }
}

TEST(CellScreenTest, WritesOffTheScreenAreIgnoredAndNotReported) {
  pc::CellScreen screen;
  std::vector<CursorPosition> reported;
  screen.setWriteObserver([&](int row, int column) { reported.push_back({row, column}); });

  const Cell mark{'x', 0x4F};
  // One position past each edge: below, right, above and left.
  for (CursorPosition off : {CursorPosition{25, 0}, CursorPosition{0, 80}, CursorPosition{-1, 5},
                             CursorPosition{5, -1}}) {
    screen.setCell(off.row, off.column, mark);
    EXPECT_EQ(screen.cell(off.row, off.column), Cell{}) << "off-screen reads are blank";
  }
  screen.setCell(24, 79, mark);
  EXPECT_EQ(screen.cell(24, 79), mark);
  EXPECT_EQ(screen.cell(0, 0), Cell{}) << "the last cell does not wrap onto the first";
  EXPECT_EQ(reported, (std::vector<CursorPosition>{{24, 79}}));
}

// The numbered writes say what was written after a count, with the old value too, and
// nothing for writes off the screen; a clear writes every cell.
TEST(CellScreenTest, TellsWhatWasWrittenSinceACount) {
  pc::CellScreen screen;
  screen.setCell(0, 0, {'a', 0x07});
  const pc::CellScreen::WriteCount before = screen.writeCount();
  screen.setCell(3, 10, {'x', 0x1E});
  // Writing a cell's own value back still counts as a write, which is why column 40 is expected
  // below.
  screen.setCell(3, 40, screen.cell(3, 40));
  screen.setCell(24, 79, {'z', 0x70});
  // Neither write may land elsewhere: with 80 columns to a row, an unchecked (3, 80) would be cell
  // 320, the same as (4, 0), and row 4 is expected unwritten.
  screen.setCell(25, 0, {'!', 0x70});
  screen.setCell(3, 80, {'!', 0x70});

  EXPECT_FALSE(screen.rowWrittenSince(0, before));
  EXPECT_TRUE(screen.rowWrittenSince(3, before));
  EXPECT_FALSE(screen.rowWrittenSince(4, before));
  EXPECT_TRUE(screen.rowWrittenSince(24, before));
  EXPECT_EQ(screen.nextColumnWrittenSince(3, 0, before), 10);
  // The search includes its starting column: from 10 it finds 10, from 11 it goes on to 40, and
  // from 41 it finds nothing and returns the column count.
  EXPECT_EQ(screen.nextColumnWrittenSince(3, 10, before), 10);
  EXPECT_EQ(screen.nextColumnWrittenSince(3, 11, before), 40);
  EXPECT_EQ(screen.nextColumnWrittenSince(3, 41, before), pc::ScreenColumns);
  EXPECT_EQ(screen.nextColumnWrittenSince(24, 0, before), 79);
  EXPECT_EQ(screen.nextColumnWrittenSince(0, 0, before), pc::ScreenColumns);

  const pc::CellScreen::WriteCount now = screen.writeCount();
  // A count covers the writes made before it was taken, so nothing is newer than the present one.
  for (int row = 0; row < pc::ScreenRows; ++row) EXPECT_FALSE(screen.rowWrittenSince(row, now));
  screen.clear({' ', 0x1F});
  for (int row = 0; row < pc::ScreenRows; ++row) {
    EXPECT_TRUE(screen.rowWrittenSince(row, now));
    EXPECT_EQ(screen.nextColumnWrittenSince(row, 0, now), 0);
    EXPECT_EQ(screen.nextColumnWrittenSince(row, 79, now), 79);
  }
}

// Whoever shows screens tells them apart by identity: a copy, by construction or
// assignment, is another screen with the same cells.
TEST(CellScreenTest, ACopyIsAnotherScreen) {
  pc::CellScreen original;
  original.setCell(5, 5, {'q', 0x4E});
  const pc::CellScreen copy = original;
  EXPECT_NE(copy.identity(), original.identity());
  EXPECT_EQ(copy.cell(5, 5), original.cell(5, 5));

  pc::CellScreen assigned;
  // Assignment must give the target a new identity, since its cells have changed under whoever
  // knew it by the old one.
  const std::uint64_t identityBefore = assigned.identity();
  assigned = original;
  EXPECT_NE(assigned.identity(), identityBefore);
  EXPECT_NE(assigned.identity(), original.identity());
  EXPECT_EQ(assigned.cell(5, 5), original.cell(5, 5));
}

}  // namespace
