#include "screen/cell_screen.h"

#include <gtest/gtest.h>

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

}  // namespace
