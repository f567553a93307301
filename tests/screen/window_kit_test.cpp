/*
 * Checks the window functions against an 80 by 25 character screen: what they draw, what they
 * refuse and what they put back. Most tests start from a patterned screen with the cursor at row
 * 3, column 1, call the kit, and then compare cells, the cursor, or the positions the console has
 * recorded since markWrites. The window calls name no screen, so they act on the machine that the
 * fixture set up. Windows form a stack, and a covered window refuses output and closing. Calls
 * with a bad handle end the program, so those tests run them in a death test's child process.
 */
#include "screen/window_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "screen/cell_screen.h"
#include "screen/pc_machine.h"
#include "support/pc_fixture.h"
#include "support/screen_snapshot.h"
#include "support/scripted_console.h"

namespace {

using pc::Cell;
using pc::CursorPosition;
using support::Region;
using support::screenAttributes;
using support::screenText;

// The two attributes differ so that a frame cell drawn with the interior's attribute, or the
// reverse, shows in the comparison.
constexpr Attribute TextAttr = 0x13;
constexpr Attribute FrameAttr = 0x1E;

// Every cell different from its neighbours, so a cell restored from the wrong place shows.
void fillWithPattern(pc::CellScreen& screen) {
  for (int row = 0; row < pc::ScreenRows; ++row) {
    for (int column = 0; column < pc::ScreenColumns; ++column) {
      // The characters run from '!' to 'z', so neither a blank nor a frame character can be
      // mistaken for the pattern. Cell (1, 0), for example, holds '(', seven after '!'.
      screen.setCell(row, column,
                     Cell{static_cast<std::uint8_t>('!' + (row * 7 + column) % 90),
                          static_cast<Attribute>(row * pc::ScreenColumns + column)});
    }
  }
}

// Copies the screen row by row, so cell (row, column) lies at index row * 80 + column;
// changedCells relies on that order to turn an index back into a position.
std::vector<Cell> allCells(const pc::CellScreen& screen) {
  std::vector<Cell> cells;
  for (int row = 0; row < pc::ScreenRows; ++row) {
    for (int column = 0; column < pc::ScreenColumns; ++column) {
      cells.push_back(screen.cell(row, column));
    }
  }
  return cells;
}

// The cells that differ between two whole-screen copies, as positions.
std::vector<CursorPosition> changedCells(const std::vector<Cell>& before,
                                         const std::vector<Cell>& after) {
  std::vector<CursorPosition> changed;
  // The size of before bounds the loop for both copies, so after must hold at least as many cells.
  for (std::size_t index = 0; index < before.size(); ++index) {
    if (before[index] != after[index]) {
      // Index 493 gives row 6 and column 13, since 6 * 80 + 13 = 493.
      changed.push_back({static_cast<int>(index) / pc::ScreenColumns,
                         static_cast<int>(index) % pc::ScreenColumns});
    }
  }
  return changed;
}

class WindowKitTest : public support::PcTest {
 protected:
  WindowKitTest() {
    fillWithPattern(screen());
    screen().setCursor({3, 1});
    // The mark comes last, so that filling the pattern does not count among the writes a test
    // looks at.
    console.markWrites();
  }
};

TEST_F(WindowKitTest, CreateThenCloseRestoresEveryCellAndTheCursor) {
  struct Case {
    const char* name;
    int page, row, col, width, height;
    Region covered;
  };
  // Width and height are those of the interior, while covered includes the frame. The dialog of 53
  // by 10 at (6, 10) therefore covers 12 rows and 55 columns; a frameless window covers just its
  // own size.
  const Case cases[] = {
      {"main window, whole screen", 0, 0, 0, 78, 23, {0, 0, 25, 80}},
      {"dialog in the middle", 0, 6, 10, 53, 10, {6, 10, 12, 55}},
      {"one interior cell", 0, 22, 77, 1, 1, {22, 77, 3, 3}},
      {"help line, frameless", FramelessPage, 24, 0, 37, 1, {24, 0, 1, 37}},
      {"frameless, whole screen", FramelessPage, 0, 0, 80, 25, {0, 0, 25, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Cell> before = allCells(screen());

    WindowHandle window = wn_create(c.page, c.row, c.col, c.width, c.height, TextAttr, FrameAttr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(support::cursorText(screen()), "hidden");
    // This checks one direction only: a change outside the covered region fails, but a cell inside
    // it that kept its content does not.
    for (const CursorPosition& cell : changedCells(before, allCells(screen()))) {
      EXPECT_TRUE(cell.row >= c.covered.row && cell.row < c.covered.row + c.covered.rows &&
                  cell.column >= c.covered.column &&
                  cell.column < c.covered.column + c.covered.columns)
          << "cell outside the window changed: " << cell.row << ", " << cell.column;
    }

    EXPECT_EQ(wn_close(window), 1);
    // Comparing the whole screen also catches a saved area that was put back shifted, because the
    // pattern differs from cell to cell.
    EXPECT_EQ(allCells(screen()), before);
    EXPECT_EQ(screen().cursor(), (CursorPosition{3, 1}));
  }
}

TEST_F(WindowKitTest, FramedWindowDrawsDoubleLineFrameAndBlankInterior) {
  WindowHandle window = wn_create(0, 2, 3, 4, 2, TextAttr, FrameAttr);
  ASSERT_NE(window, nullptr);

  // An interior of 4 by 2 at (2, 3) needs 6 columns and 4 rows with its frame, which puts the
  // lower right corner at row 5, column 8.
  const Region framed{2, 3, 4, 6};
  EXPECT_EQ(screenText(screen(), framed),
            (std::vector<std::string>{"╔════╗", "║    ║", "║    ║", "╚════╝"}));
  EXPECT_EQ(screenAttributes(screen(), framed, {{TextAttr, 'T'}, {FrameAttr, 'F'}}),
            (std::vector<std::string>{"FFFFFF", "FTTTTF", "FTTTTF", "FFFFFF"}));
  // The bytes themselves, which the terminal and the driver's snapshots depend on.
  EXPECT_EQ(screen().cell(2, 3).character, 0xC9);
  EXPECT_EQ(screen().cell(2, 8).character, 0xBB);
  EXPECT_EQ(screen().cell(5, 3).character, 0xC8);
  EXPECT_EQ(screen().cell(5, 8).character, 0xBC);
  EXPECT_EQ(screen().cell(2, 4).character, 0xCD);
  EXPECT_EQ(screen().cell(3, 3).character, 0xBA);
  EXPECT_EQ(screen().cell(3, 4).character, ' ');
  EXPECT_EQ(wn_page(window), 0);
}

// An interior of 78 by 23 is the largest that fits with a frame: the corners lie in the corners of
// the screen and the interior runs from (1, 1) to (23, 78).
TEST_F(WindowKitTest, MainWindowFrameSitsOnTheScreenEdge) {
  WindowHandle window = wn_create(0, 0, 0, 78, 23, TextAttr, TextAttr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(screen().cell(0, 0).character, 0xC9);
  EXPECT_EQ(screen().cell(0, 79).character, 0xBB);
  EXPECT_EQ(screen().cell(24, 0).character, 0xC8);
  EXPECT_EQ(screen().cell(24, 79).character, 0xBC);
  EXPECT_EQ(screen().cell(1, 1), (Cell{' ', TextAttr}));
  EXPECT_EQ(screen().cell(23, 78), (Cell{' ', TextAttr}));

  // Window position (r, c) is screen position (r + 1, c + 1).
  EXPECT_EQ(wn_puts(window, 0, 3, "RAZEREZE"), 1);
  // The twelve cells are the frame, the three blanks before window column 3, and the eight
  // letters.
  EXPECT_EQ(screenText(screen(), {1, 0, 1, 12}), (std::vector<std::string>{"║   RAZEREZE"}));
}

TEST_F(WindowKitTest, FramelessWindowHasNoFrameAndLiesOnPageZero) {
  WindowHandle window = wn_create(FramelessPage, 24, 0, 5, 1, 0x70, 0x07);
  ASSERT_NE(window, nullptr);
  const Region row24{24, 0, 1, 6};
  // The region is one column wider than the window. The sixth cell still has the pattern's
  // attribute, which is not in the legend and reads as '?'; the frame attribute 0x07 appears
  // nowhere.
  EXPECT_EQ(screenAttributes(screen(), row24, {{0x70, 'H'}}), (std::vector<std::string>{"HHHHH?"}));
  EXPECT_EQ(wn_puts(window, 0, 0, "Enter"), 1);
  EXPECT_EQ(screenText(screen(), {24, 0, 1, 5}), (std::vector<std::string>{"Enter"}));
  EXPECT_EQ(wn_page(window), 0) << "the display page, where a text field reads the cursor";
  EXPECT_EQ(wn_textattr(window), 0x70);
}

TEST_F(WindowKitTest, WindowThatDoesNotFitIsRefusedAndNothingIsDrawn) {
  struct Case {
    const char* name;
    int page, row, col, width, height;
    bool fits;
  };
  // A framed window needs two more rows and columns than its interior, so a width of 79 asks for
  // 81 columns. A frameless one needs no margin, but 80 columns starting at column 1 still end one
  // past the edge.
  const Case cases[] = {
      {"framed, exactly the screen", 0, 0, 0, 78, 23, true},
      {"framed, one column too wide", 0, 0, 0, 79, 23, false},
      {"framed, one row too high", 0, 0, 0, 78, 24, false},
      {"framed, moved one row down", 0, 1, 0, 78, 23, false},
      {"framed, moved one column right", 0, 0, 1, 78, 23, false},
      {"framed, negative row", 0, -1, 0, 10, 1, false},
      {"framed, negative column", 0, 0, -1, 10, 1, false},
      {"framed, no width", 0, 5, 5, 0, 1, false},
      {"framed, no height", 0, 5, 5, 10, 0, false},
      {"frameless, bottom row", FramelessPage, 24, 0, 80, 1, true},
      {"frameless, bottom row one too wide", FramelessPage, 24, 1, 80, 1, false},
      {"frameless, below the screen", FramelessPage, 25, 0, 1, 1, false},
      {"no such page", 1, 0, 0, 10, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mark is renewed for each case, because the cases that fit draw on the screen and would
    // otherwise spoil the check for no writes in the next refusal.
    console.markWrites();
    WindowHandle window = wn_create(c.page, c.row, c.col, c.width, c.height, TextAttr, FrameAttr);
    if (c.fits) {
      ASSERT_NE(window, nullptr);
      // The second fitting case follows several refusals, so it also shows that a success clears
      // the earlier reason.
      EXPECT_EQ(wn_failure(), "");
      EXPECT_EQ(wn_close(window), 1);
    } else {
      EXPECT_EQ(window, nullptr);
      EXPECT_TRUE(console.writesSinceMark().empty());
      EXPECT_EQ(screen().cursor(), (CursorPosition{3, 1}));
      EXPECT_NE(wn_failure(), "");
    }
  }
}

TEST_F(WindowKitTest, DisplayProblemRefusesTheWindowWithItsReason) {
  // The window itself would fit, so the refusal can come only from the display problem, whose text
  // must reach wn_failure unchanged.
  console.setDisplayProblem("the terminal has 70 x 20 cells; 80 x 25 are needed");
  EXPECT_EQ(wn_create(0, 0, 0, 78, 23, TextAttr, TextAttr), nullptr);
  EXPECT_EQ(wn_failure(), "the terminal has 70 x 20 cells; 80 x 25 are needed");
  EXPECT_TRUE(console.writesSinceMark().empty());

  // The problem is not remembered: once it is gone, the same call succeeds and the reason is empty
  // again.
  console.setDisplayProblem(std::nullopt);
  WindowHandle window = wn_create(0, 0, 0, 78, 23, TextAttr, TextAttr);
  EXPECT_NE(window, nullptr);
  EXPECT_EQ(wn_failure(), "");
}

TEST_F(WindowKitTest, NestedWindowsCloseInStackOrder) {
  const std::vector<Cell> original = allCells(screen());
  WindowHandle main = wn_create(0, 0, 0, 78, 23, 0x13, 0x13);
  ASSERT_NE(main, nullptr);
  // This must come before the dialog is created, because creating a window saves the cursor and
  // then hides it.
  vid_setpos(0, 3, 1);  // the cursor the dialog must give back
  // A copy is taken just before each window opens, so each close can be compared with exactly what
  // lay beneath.
  const std::vector<Cell> underDialog = allCells(screen());
  WindowHandle dialog = wn_create(0, 6, 10, 53, 10, 0x30, 0x30);
  ASSERT_NE(dialog, nullptr);
  const std::vector<Cell> underHelp = allCells(screen());
  WindowHandle help = wn_create(FramelessPage, 24, 0, 37, 1, 0x70, 0x07);
  ASSERT_NE(help, nullptr);

  // Only the top window is in front; the covered ones refuse what would show through.
  EXPECT_EQ(wn_activate(help), 1);
  EXPECT_EQ(wn_activate(dialog), 0);
  // The mark follows the last creation, so the check below covers all the refused calls together
  // and none of the drawing before them.
  console.markWrites();
  EXPECT_EQ(wn_close(main), 0);
  EXPECT_EQ(wn_close(dialog), 0);
  EXPECT_EQ(wn_puts(main, 10, 10, "x"), 0);
  EXPECT_EQ(wn_putsa(dialog, 0, 0, "x", 0x3F), 0);
  EXPECT_EQ(wn_putca(dialog, 0, 0, 'x', 0x3F), 0);
  EXPECT_EQ(wn_locate(dialog, 0, 0), 0);
  EXPECT_TRUE(console.writesSinceMark().empty());

  EXPECT_EQ(wn_close(help), 1);
  EXPECT_EQ(allCells(screen()), underHelp);
  EXPECT_EQ(wn_activate(dialog), 1);
  EXPECT_EQ(wn_close(dialog), 1);
  EXPECT_EQ(allCells(screen()), underDialog);
  EXPECT_EQ(screen().cursor(), (CursorPosition{3, 1}));
  EXPECT_EQ(wn_close(main), 1);
  EXPECT_EQ(allCells(screen()), original);
  EXPECT_EQ(screen().cursor(), (CursorPosition{3, 1}));
}

TEST_F(WindowKitTest, TextIsCutAtTheInteriorsRightEdge) {
  WindowHandle window = wn_create(0, 0, 0, 5, 2, TextAttr, FrameAttr);
  ASSERT_NE(window, nullptr);
  struct Case {
    const char* name;
    std::function<int()> write;
    int result;
    std::vector<CursorPosition> written;
  };
  // The expected positions are on the screen, one row and one column past the window's own. In the
  // first case "abcdef" starts at window column 2 and only a, b and c fit, at screen columns 3 to
  // 5. Cut text still returns 1; a start outside the interior returns 0 and writes nothing, while
  // empty text inside it succeeds without a write.
  const Case cases[] = {
      {"puts runs to the edge",
       [&] { return wn_puts(window, 0, 2, "abcdef"); },
       1,
       {{1, 3}, {1, 4}, {1, 5}}},
      {"putsa on the last column", [&] { return wn_putsa(window, 1, 4, "xy", 0x3F); }, 1, {{2, 5}}},
      {"putca on the last column", [&] { return wn_putca(window, 0, 4, 'z', 0x3F); }, 1, {{1, 5}}},
      {"puts past the edge", [&] { return wn_puts(window, 0, 5, "a"); }, 0, {}},
      {"putca past the edge", [&] { return wn_putca(window, 0, 5, 'a', 0x3F); }, 0, {}},
      {"puts below the interior", [&] { return wn_puts(window, 2, 0, "a"); }, 0, {}},
      {"puts at a negative column", [&] { return wn_puts(window, 0, -1, "ab"); }, 0, {}},
      {"empty text", [&] { return wn_puts(window, 0, 0, ""); }, 1, {}},
  };
  // The cases share one window and run in order, and the picture at the end depends on that: the z
  // of the putca case replaces the c written by the first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.markWrites();
    EXPECT_EQ(c.write(), c.result);
    EXPECT_EQ(console.writesSinceMark(), c.written);
  }
  // The frame on column 6 was never touched.
  EXPECT_EQ(screenText(screen(), {0, 0, 4, 7}),
            (std::vector<std::string>{"╔═════╗", "║  abz║", "║    x║", "╚═════╝"}));
}

TEST_F(WindowKitTest, ControlCharactersAreStoredAsTheirBytes) {
  WindowHandle window = wn_create(0, 0, 0, 10, 1, TextAttr, FrameAttr);
  ASSERT_NE(window, nullptr);
  // These bytes must land in cells and not act as controls: a carriage return, for instance, takes
  // one column like a letter. 0xCD checks a value above 0x7F, which is negative where char is
  // signed.
  EXPECT_EQ(wn_puts(window, 0, 0, "\x01\x07\x0d\x1b\xcd"), 1);
  EXPECT_EQ(wn_putca(window, 0, 5, '\x0a', TextAttr), 1);
  const std::uint8_t expected[] = {0x01, 0x07, 0x0D, 0x1B, 0xCD, 0x0A};
  for (int column = 0; column < 6; ++column) {
    EXPECT_EQ(screen().cell(1, 1 + column).character, expected[column]) << "column " << column;
  }
  // The snapshot shows the bytes as their code page 437 glyphs, so 0x0D reads as a note and 0x0A
  // as an inverse circle.
  EXPECT_EQ(screenText(screen(), {1, 1, 1, 6}), (std::vector<std::string>{"☺•♪←═◙"}));
}

TEST_F(WindowKitTest, PutsaWritesInItsAttributeAndLeavesTheWindowsOwn) {
  WindowHandle window = wn_create(0, 0, 0, 10, 1, TextAttr, TextAttr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(wn_putsa(window, 0, 0, "ALT", 0x3F), 1);
  EXPECT_EQ(wn_textattr(window), TextAttr);
  EXPECT_EQ(wn_puts(window, 0, 3, "-Q"), 1);
  // The last M is an interior blank that neither text reached; the two before it are "-Q" in the
  // window's own attribute.
  EXPECT_EQ(screenAttributes(screen(), {1, 1, 1, 6}, {{TextAttr, 'M'}, {0x3F, 'H'}}),
            (std::vector<std::string>{"HHHMMM"}));
}

TEST_F(WindowKitTest, TextOutputDoesNotMoveTheCursor) {
  WindowHandle window = wn_create(0, 0, 0, 10, 2, TextAttr, TextAttr);
  ASSERT_NE(window, nullptr);
  // Starting at another position makes sure that the (2, 5) checked at the end comes from
  // wn_locate.
  vid_setpos(0, 2, 2);
  ASSERT_EQ(wn_sync(window, 1), 1);
  // Syncing comes first so that this moves the hardware cursor too: window cell (1, 4) is screen
  // cell (2, 5). The writes below fall on another row, before the cursor and just after it, and
  // none may shift it.
  ASSERT_EQ(wn_locate(window, 1, 4), 1);
  EXPECT_EQ(wn_puts(window, 0, 0, "abc"), 1);
  EXPECT_EQ(wn_putsa(window, 1, 0, "abc", 0x70), 1);
  EXPECT_EQ(wn_putca(window, 1, 5, 'x', 0x70), 1);
  EXPECT_EQ(screen().cursor(), (CursorPosition{2, 5}));
}

TEST_F(WindowKitTest, HardwareCursorFollowsTheWindowCursorOnlyWhenSynced) {
  struct Case {
    const char* name;
    int page, row, col;
    CursorPosition cellOneTwo;  // screen position of window cell (1, 2)
  };
  // With the window at (4, 10), cell (1, 2) is at (5, 12) without a frame; the frame adds one row
  // and one column, giving (6, 13).
  const Case cases[] = {
      {"framed", 0, 4, 10, {6, 13}},
      {"frameless", FramelessPage, 4, 10, {5, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowHandle window = wn_create(c.page, c.row, c.col, 20, 3, TextAttr, TextAttr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(wn_cursorfollows(window), 0);

    // Without syncing, the call succeeds and moves just the window's own cursor. The position is
    // kept, as the sync below shows by going straight to it.
    EXPECT_EQ(wn_locate(window, 1, 2), 1);
    EXPECT_EQ(support::cursorText(screen()), "hidden");

    EXPECT_EQ(wn_sync(window, 1), 1);
    EXPECT_EQ(wn_cursorfollows(window), 1);
    EXPECT_EQ(screen().cursor(), c.cellOneTwo);
    EXPECT_EQ(wn_locate(window, 0, 0), 1);
    // Window cell (0, 0) is one row up and two columns left of cell (1, 2), whichever kind of
    // window it is.
    EXPECT_EQ(screen().cursor(), (CursorPosition{c.cellOneTwo.row - 1, c.cellOneTwo.column - 2}));
    EXPECT_EQ(wn_locate(window, 3, 0), 0) << "row past the interior";

    // Turning syncing off leaves the hardware cursor where it was. The next wn_locate goes to the
    // last interior cell of the 20 by 3 window and is accepted, but the screen's cursor stays at
    // window cell (0, 0).
    EXPECT_EQ(wn_sync(window, 0), 1);
    EXPECT_EQ(wn_cursorfollows(window), 0);
    EXPECT_EQ(wn_locate(window, 2, 19), 1);
    EXPECT_EQ(screen().cursor(), (CursorPosition{c.cellOneTwo.row - 1, c.cellOneTwo.column - 2}));
    EXPECT_EQ(wn_close(window), 1);
  }
}

TEST_F(WindowKitTest, CursorHiddenOnCreateComesBackOnCloseAndWithSetpos) {
  WindowHandle window = wn_create(0, 0, 0, 78, 23, TextAttr, TextAttr);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(screen().cursorVisible());
  // Placing the cursor is enough to show it again; no separate call turns it on.
  vid_setpos(0, 3, 1);
  EXPECT_EQ(support::cursorText(screen()), "row 3, column 1");
  vid_setpos(1, 10, 10);  // other pages do not exist
  EXPECT_EQ(screen().cursor(), (CursorPosition{3, 1}));
  EXPECT_EQ(wn_close(window), 1);
  EXPECT_EQ(support::cursorText(screen()), "row 3, column 1");
}

TEST_F(WindowKitTest, RepcharWritesFromTheCursorWithoutMovingIt) {
  struct Case {
    const char* name;
    CursorPosition from;
    int count;
    std::vector<CursorPosition> written;
  };
  // The run starts on the cursor's own cell, wraps after column 79 and ends at (24, 79), so a
  // count of 5 from (24, 78) writes two cells. Row 25 is just below the screen, which is how the
  // cursor is hidden, and nothing is written from there.
  const Case cases[] = {
      {"within a row", {3, 1}, 3, {{3, 1}, {3, 2}, {3, 3}}},
      {"on into the next row", {3, 78}, 3, {{3, 78}, {3, 79}, {4, 0}}},
      {"stops at the end of the screen", {24, 78}, 5, {{24, 78}, {24, 79}}},
      {"no count", {3, 1}, 0, {}},
      {"hidden cursor", {25, 0}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vid_setpos(0, c.from.row, c.from.column);
    console.markWrites();
    vid_repchar(0, 0xC4, TextAttr, c.count);
    // The list of writes decides here, not the cells: when the case without a count runs, row 3
    // already holds this character from the first case.
    EXPECT_EQ(console.writesSinceMark(), c.written);
    for (const CursorPosition& cell : c.written) {
      EXPECT_EQ(screen().cell(cell.row, cell.column), (Cell{0xC4, TextAttr}));
    }
    EXPECT_EQ(screen().cursor(), c.from);
  }
  console.markWrites();
  vid_repchar(1, 0xC4, TextAttr, 3);
  EXPECT_TRUE(console.writesSinceMark().empty()) << "page 1 does not exist";
}

TEST_F(WindowKitTest, SeparatorAcrossTheMainWindow) {
  WindowHandle window = wn_create(0, 0, 0, 78, 23, TextAttr, TextAttr);
  ASSERT_NE(window, nullptr);
  vid_setpos(0, 4, 1);
  // Starting at column 1, 78 characters end at column 78, so both frame columns, 0 and 79, keep
  // their double line.
  vid_repchar(0, 0xC4, TextAttr, 78);
  std::string separator = "║";
  // The line character takes several bytes in UTF-8, so it is appended as a string and not
  // repeated as a single char.
  for (int column = 1; column <= 78; ++column) separator += "─";
  separator += "║";
  EXPECT_EQ(screenText(screen(), {4, 0, 1, 80}), std::vector<std::string>{separator});
  EXPECT_EQ(screen().cursor(), (CursorPosition{4, 1}));
}

TEST_F(WindowKitTest, StartupAndShutdownPutBackTheScreenAndCursor) {
  const std::vector<Cell> original = allCells(screen());
  // The shape is set before wn_startup, so it belongs to the state that shutdown has to bring
  // back.
  screen().setCursorShape({11, 12});

  EXPECT_EQ(wn_startup(), 1);
  wn_retrace(0);
  // The whole list is compared, so neither wn_startup nor wn_retrace may have caused a further
  // event by now.
  EXPECT_EQ(console.events(), std::vector<support::ScriptedConsole::Event>{
                                  support::ScriptedConsole::Event::BeginFullScreen});
  WindowHandle window = wn_create(0, 0, 0, 78, 23, TextAttr, TextAttr);
  ASSERT_NE(window, nullptr);
  vid_setpos(0, 4, 1);
  screen().setCursorShape({6, 7});
  EXPECT_EQ(wn_close(window), 1);
  // The window is already closed, so no window's saved area can undo this cell. It disappears only
  // if shutdown puts back the whole screen as it was at startup.
  screen().setCell(0, 0, Cell{'#', 0x4F});  // written outside any window

  wn_shutdown();
  EXPECT_EQ(allCells(screen()), original);
  EXPECT_EQ(screen().cursor(), (CursorPosition{3, 1}));
  EXPECT_EQ(screen().cursorShape(), (pc::CursorShape{11, 12}));
  EXPECT_EQ(console.count(support::ScriptedConsole::Event::EndFullScreen), 1);

  wn_shutdown();  // a second shutdown has nothing left to end
  EXPECT_EQ(console.count(support::ScriptedConsole::Event::EndFullScreen), 1);
}

// The first machine goes out of scope with a window open and without wn_shutdown. Neither its
// window stack nor its saved screen may carry over to the second one.
TEST(WindowKitMachineTest, NewMachineStartsWithNoWindowsAndNoSavedScreen) {
  WindowHandle leftOpen = nullptr;
  {
    support::ScriptedPc first;
    first.screen().setCell(6, 10, Cell{'#', 0x4F});
    EXPECT_EQ(wn_startup(), 1);
    leftOpen = wn_create(0, 6, 10, 53, 10, TextAttr, TextAttr);
    ASSERT_NE(leftOpen, nullptr);
  }
  support::ScriptedPc second;
  // No wn_startup was called on this machine, so the shutdown must do nothing: it ends no full
  // screen and leaves cell (6, 10) at its default instead of the '#' set on the first.
  wn_shutdown();
  EXPECT_EQ(second.console.count(support::ScriptedConsole::Event::EndFullScreen), 0);
  EXPECT_EQ(second.screen().cell(6, 10), Cell{}) << "the first machine's screen came back";
  // A handle from the earlier machine counts as bad. The call runs in a child process, so its exit
  // with code 1 does not end the test program.
  EXPECT_EXIT((void)wn_activate(leftOpen), ::testing::ExitedWithCode(1),
              "^wn_activate called with a bad handle!!\n$");
}

// Reports the restore on standard error, so a death test sees that it came before the
// message.
class RestoreReportingConsole : public support::ScriptedConsole {
 public:
  void restoreNow() override { std::fputs("[terminal restored]\n", stderr); }
};

class BadHandleTest : public ::testing::Test {
 protected:
  // The console is declared before the machine that is built on it, so it is constructed first and
  // destroyed last.
  RestoreReportingConsole console;
  pc::PcMachine machine{console, pc::DisplayKind::Colour};
};

TEST_F(BadHandleTest, EndsTheProgramNamingTheCall) {
  // This handle was valid until the close, so the cases cover a stale handle as well as a null
  // one.
  WindowHandle closed = wn_create(0, 0, 0, 10, 1, TextAttr, TextAttr);
  ASSERT_NE(closed, nullptr);
  ASSERT_EQ(wn_close(closed), 1);

  struct Case {
    const char* call;
    std::function<void(WindowHandle)> use;
  };
  // The lambdas bring calls with different arguments and results to one signature, so the loop
  // below can run each with both bad handles. A new call that takes a handle needs an entry here,
  // with its name spelled as in the message.
  const Case cases[] = {
      {"wn_close", [](WindowHandle w) { (void)wn_close(w); }},
      {"wn_puts", [](WindowHandle w) { (void)wn_puts(w, 0, 0, "a"); }},
      {"wn_putsa", [](WindowHandle w) { (void)wn_putsa(w, 0, 0, "a", 0x70); }},
      {"wn_putca", [](WindowHandle w) { (void)wn_putca(w, 0, 0, 'a', 0x70); }},
      {"wn_locate", [](WindowHandle w) { (void)wn_locate(w, 0, 0); }},
      {"wn_sync", [](WindowHandle w) { (void)wn_sync(w, 1); }},
      {"wn_activate", [](WindowHandle w) { (void)wn_activate(w); }},
      {"wn_textattr", [](WindowHandle w) { (void)wn_textattr(w); }},
      {"wn_page", [](WindowHandle w) { (void)wn_page(w); }},
      {"wn_cursorfollows", [](WindowHandle w) { (void)wn_cursorfollows(w); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The brackets are escaped because this is a regular expression. For wn_page it asks for the
    // restore line first and then "wn_page called with a bad handle!!", with nothing before or
    // after.
    const std::string expected =
        std::string("^\\[terminal restored\\]\n") + c.call + " called with a bad handle!!\n$";
    EXPECT_EXIT(c.use(nullptr), ::testing::ExitedWithCode(1), expected);
    EXPECT_EXIT(c.use(closed), ::testing::ExitedWithCode(1), expected);
  }
}

}  // namespace
