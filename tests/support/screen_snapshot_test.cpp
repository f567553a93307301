/*
 * Checks the snapshot helpers on a screen filled by hand: what is trimmed from text and what is
 * not, how attributes map to letters, and how the cursor is described. Expected strings are
 * relative to the region, not to the screen's corner.
 */
#include "support/screen_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using support::screenAttributes;
using support::screenText;

void write(pc::CellScreen& screen, int row, int column, const std::string& text,
           Attribute attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast keeps CP437 bytes such as 0xC9 from turning negative where char is signed.
    screen.setCell(row, column + static_cast<int>(i),
                   pc::Cell{static_cast<std::uint8_t>(text[i]), attribute});
  }
}

TEST(ScreenSnapshotTest, TextTrimsTrailingBlanksAndRowsButNotLeadingOnes) {
  pc::CellScreen screen;
  write(screen, 2, 3, "ab  ", 0x07);
  write(screen, 4, 1, "\xC9\xCD\x01", 0x07);
  // Character 0 shows as a blank, so this row has to be trimmed away like an empty one.
  write(screen, 5, 1, std::string(1, '\0'), 0x07);

  // The region starts at column 1, so text at column 3 gets two leading blanks. Of rows 1 to 6,
  // rows 1 and 3 stay as empty strings because text follows them, while 5 and 6 are dropped.
  EXPECT_EQ(screenText(screen, {1, 1, 6, 10}), (std::vector<std::string>{"", "  ab", "", "╔═☺"}));
  EXPECT_EQ(screenText(screen, {10, 0, 3, 80}), std::vector<std::string>{});
  EXPECT_EQ(screenText(screen, {2, 4, 1, 1}), (std::vector<std::string>{"b"}));
}

TEST(ScreenSnapshotTest, AttributesFollowTheLegendCellByCell) {
  pc::CellScreen screen;
  write(screen, 0, 0, "ab", 0x13);
  write(screen, 0, 2, "c", 0x70);
  // Cells never written have an attribute the legend does not name, and the second row is kept in
  // full.
  EXPECT_EQ(screenAttributes(screen, {0, 0, 2, 4}, {{0x13, 'M'}, {0x70, 'F'}}),
            (std::vector<std::string>{"MMF?", "????"}));
}

TEST(ScreenSnapshotTest, CursorOnItsOwn) {
  pc::CellScreen screen;
  screen.setCursor({3, 1});
  EXPECT_EQ(support::cursorText(screen), "row 3, column 1");
  // Rows count from 0, so row 25 is off the screen.
  screen.setCursor({25, 0});
  EXPECT_EQ(support::cursorText(screen), "hidden");
}

}  // namespace
