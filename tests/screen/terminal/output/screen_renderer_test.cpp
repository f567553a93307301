#include "screen/terminal/output/screen_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/terminal_emulator.h"

namespace terminal {
namespace {

using support::Colour;

// The description of a terminal as it would be on an 80 x 25 window; nothing when the
// machine has no such description.
std::optional<TerminalCapabilities> capabilitiesAt80x25(const char* term) {
  const std::optional<TerminfoEntry> entry = TerminfoEntry::load(term);
  if (!entry) return std::nullopt;
  TerminalCapabilities caps = capabilitiesOf(*entry);
  caps.columns = 80;
  caps.lines = 25;
  return caps;
}

TerminalCapabilities xterm() {
  auto caps = capabilitiesAt80x25("xterm-256color");
  EXPECT_TRUE(caps.has_value());
  return *caps;
}

constexpr Attribute MainAttr = 0x13;
constexpr Attribute FieldAttr = 0x70;
constexpr int FieldRow = 3;
constexpr int FieldColumn = 30;

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

void putText(pc::CellScreen& screen, int row, int column, const std::string& text, Attribute attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    screen.setCell(row, column + static_cast<int>(i),
                   pc::Cell{static_cast<std::uint8_t>(text[i]), attr});
  }
}

// The driver's main window: a double frame on the screen's edge, a header line and a
// 30-cell field with the cursor in it.
pc::CellScreen mainWindow() {
  pc::CellScreen screen;
  screen.clear(pc::Cell{' ', MainAttr});
  for (int column = 1; column < 79; ++column) {
    screen.setCell(0, column, {0xCD, MainAttr});
    screen.setCell(24, column, {0xCD, MainAttr});
  }
  for (int row = 1; row < 24; ++row) {
    screen.setCell(row, 0, {0xBA, MainAttr});
    screen.setCell(row, 79, {0xBA, MainAttr});
  }
  screen.setCell(0, 0, {0xC9, MainAttr});
  screen.setCell(0, 79, {0xBB, MainAttr});
  screen.setCell(24, 0, {0xC8, MainAttr});
  screen.setCell(24, 79, {0xBC, MainAttr});
  putText(screen, 1, 20, "RAZEREZE  Configuration Utility  1.1", MainAttr);
  for (int column = 1; column < 79; ++column) screen.setCell(2, column, {0xC4, MainAttr});
  putText(screen, FieldRow, 2, "File to be altered:", MainAttr);
  putText(screen, FieldRow, FieldColumn, std::string(30, '_'), FieldAttr);
  putText(screen, FieldRow, FieldColumn, "ZOD.COM", FieldAttr);
  screen.setCursor({FieldRow, FieldColumn});
  screen.setCursorShape({4, 7});
  return screen;
}

// A renderer and the emulator its bytes go to, side by side. The repeat checks run in
// the emulator as the start-up probe runs them, and find what libvterm repeats.
struct Terminal {
  explicit Terminal(TerminalCapabilities caps, RendererOptions options = {})
      : renderer(caps, options), screen(caps.lines, caps.columns) {
    screen.feed(renderer.enterFullScreen());
    std::vector<bool> worked;
    for (const RepeatTest& test : renderer.repeatTests()) {
      screen.feed(test.bytes);
      worked.push_back(screen.cursorRow() == test.row && screen.cursorColumn() == test.column);
    }
    renderer.setRepeatsWorked(worked);
  }
  std::string show(const pc::CellScreen& cells) {
    std::string bytes = renderer.frame(cells);
    screen.feed(bytes);
    return bytes;
  }
  ScreenRenderer renderer;
  support::TerminalEmulator screen;
};

TEST(ScreenRendererTest, FirstFrameShowsEveryCellWithinTheByteBudget) {
  Terminal terminal(xterm());
  const std::string bytes = terminal.show(mainWindow());
  const support::TerminalEmulator& shown = terminal.screen;

  EXPECT_LE(bytes.size(), 1250u);
  RecordProperty("firstFrameBytes", static_cast<int>(bytes.size()));
  EXPECT_TRUE(shown.alternateScreen());
  EXPECT_EQ(shown.scrolledLines(), 0);
  EXPECT_EQ(shown.trimmedRowText(0), "╔" + repeated("═", 78) + "╗");
  EXPECT_EQ(shown.textAt(1, 0, 80), "║" + std::string(19, ' ') +
                                        "RAZEREZE  Configuration Utility  1.1" +
                                        std::string(23, ' ') + "║");
  EXPECT_EQ(shown.cell(2, 1).text, "─");
  EXPECT_EQ(shown.cell(24, 0).text, "╚");
  EXPECT_EQ(shown.cell(24, 79).text, "╝");
  EXPECT_EQ(shown.textAt(FieldRow, 0, 37), "║ File to be altered:         ZOD.COM");
  // PC 0x13: cyan (ANSI 6) on blue (ANSI 4); 0x70: black on light grey.
  const support::TerminalCell interior = shown.cell(10, 40);
  EXPECT_EQ(interior.foreground, Colour::indexed(6));
  EXPECT_EQ(interior.background, Colour::indexed(4));
  const support::TerminalCell field = shown.cell(FieldRow, FieldColumn + 10);
  EXPECT_EQ(field.text, "_");
  EXPECT_EQ(field.foreground, Colour::indexed(0));
  EXPECT_EQ(field.background, Colour::indexed(7));
  EXPECT_EQ(shown.cursorRow(), FieldRow);
  EXPECT_EQ(shown.cursorColumn(), FieldColumn);
  EXPECT_TRUE(shown.cursorVisible());
}

// The same screen through each description's own capabilities (with or without rep,
// ech, bce, Ss, colours) reads back the same; and a change after it too.
TEST(ScreenRendererTest, EveryTerminalDescriptionShowsTheSameScreen) {
  for (const char* term : {"xterm-256color", "linux", "screen", "tmux-256color",
                           "rxvt-unicode-256color", "vt100", "ansi", "xterm-mono"}) {
    SCOPED_TRACE(term);
    auto loaded = capabilitiesAt80x25(term);
    ASSERT_TRUE(loaded.has_value());
    Terminal terminal(*loaded);
    pc::CellScreen cells = mainWindow();
    terminal.show(cells);
    const support::TerminalEmulator& shown = terminal.screen;
    EXPECT_EQ(shown.scrolledLines(), 0);
    EXPECT_EQ(shown.textAt(0, 0, 3), "╔══");
    EXPECT_EQ(shown.textAt(0, 77, 3), "══╗");
    EXPECT_EQ(shown.textAt(1, 19, 10), " RAZEREZE ");
    EXPECT_EQ(shown.textAt(2, 0, 3), "║──");
    EXPECT_EQ(shown.textAt(10, 0, 80), "║" + std::string(78, ' ') + "║");
    EXPECT_EQ(shown.textAt(FieldRow, FieldColumn - 2, 12), "  ZOD.COM___");
    EXPECT_EQ(shown.textAt(24, 77, 2), "══");
    EXPECT_EQ(shown.cursorRow(), FieldRow);
    EXPECT_EQ(shown.cursorColumn(), FieldColumn);
    cells.setCell(FieldRow, FieldColumn, {'Q', FieldAttr});
    cells.setCell(12, 40, {'!', MainAttr});
    cells.setCursor({FieldRow, FieldColumn + 1});
    terminal.show(cells);
    EXPECT_EQ(shown.textAt(FieldRow, FieldColumn, 3), "QOD");
    EXPECT_EQ(shown.textAt(12, 39, 3), " ! ");
    EXPECT_EQ(shown.cursorColumn(), FieldColumn + 1);
  }
}

TEST(ScreenRendererTest, LaterFramesSendOnlyWhatChanged) {
  Terminal terminal(xterm());
  pc::CellScreen cells = mainWindow();
  terminal.show(cells);

  EXPECT_EQ(terminal.show(cells), "") << "an unchanged screen sends nothing";

  // A character typed into the shown field: the cell and the cursor one further.
  cells.setCell(FieldRow, FieldColumn, {'A', FieldAttr});
  cells.setCursor({FieldRow, FieldColumn + 1});
  const std::string typed = terminal.show(cells);
  EXPECT_LE(typed.size(), 4u) << testing::PrintToString(typed);
  EXPECT_EQ(terminal.screen.cell(FieldRow, FieldColumn).text, "A");
  EXPECT_EQ(terminal.screen.cursorColumn(), FieldColumn + 1);

  // A hidden field: the cell keeps its fill character, only the cursor moves.
  cells.setCursor({FieldRow, FieldColumn + 2});
  const std::string moved = terminal.show(cells);
  EXPECT_LE(moved.size(), 4u) << testing::PrintToString(moved);
  EXPECT_EQ(terminal.screen.cursorColumn(), FieldColumn + 2);
  cells.setCursor({FieldRow, FieldColumn + 1});
  EXPECT_LE(terminal.show(cells).size(), 4u);
  EXPECT_EQ(terminal.screen.cursorColumn(), FieldColumn + 1);

  // A cell far from the cursor in another colour: moved to, drawn, cursor back.
  cells.setCell(20, 5, {'x', 0x4E});
  terminal.show(cells);
  EXPECT_EQ(terminal.screen.cell(20, 5).text, "x");
  EXPECT_EQ(terminal.screen.cell(20, 5).foreground, Colour::indexed(11));  // bright yellow
  EXPECT_EQ(terminal.screen.cell(20, 5).background, Colour::indexed(1));   // red
  EXPECT_EQ(terminal.screen.cell(20, 6).background, Colour::indexed(4))
      << "the neighbour keeps its colour";
  EXPECT_EQ(terminal.screen.cursorRow(), FieldRow);
  EXPECT_EQ(terminal.screen.cursorColumn(), FieldColumn + 1);
}

// The PC's palette at each colour depth: the cells read back in the PC's colours (or the
// terminal's where it has no more), and a typed character still costs only its glyph.
TEST(ScreenRendererTest, PcPaletteAtEachColourDepth) {
  struct Depth {
    const char* name;
    const char* term;
    bool directColour;
    std::string mainColours;  // the bytes that set the main window's cyan on blue
    support::TerminalCell interior;
    support::TerminalCell field;
  };
  const support::TerminalCell rgbInterior{.text = " ",
                                          .foreground = Colour::rgb(0x00, 0xAA, 0xAA),
                                          .background = Colour::rgb(0x00, 0x00, 0xAA)};
  const support::TerminalCell rgbField{.text = "_",
                                       .foreground = Colour::rgb(0x00, 0x00, 0x00),
                                       .background = Colour::rgb(0xAA, 0xAA, 0xAA)};
  const Depth depths[] = {
      {.name = "256 colours: the cube",
       .term = "xterm-256color",
       .directColour = false,
       .mainColours = "\x1b[38;5;37;48;5;19m",
       .interior = {.text = " ",
                    .foreground = Colour::indexed(37),
                    .background = Colour::indexed(19)},
       .field = {.text = "_",
                 .foreground = Colour::indexed(16),
                 .background = Colour::indexed(248)}},
      {.name = "24-bit colour",
       .term = "xterm-256color",
       .directColour = true,
       .mainColours = "\x1b[38;2;0;170;170;48;2;0;0;170m",
       .interior = rgbInterior,
       .field = rgbField},
      {.name = "24-bit colour on 8 colours",
       .term = "xterm",
       .directColour = true,
       .mainColours = "\x1b[38;2;0;170;170;48;2;0;0;170m",
       .interior = rgbInterior,
       .field = rgbField},
      {.name = "8 colours: the terminal's",
       .term = "xterm",
       .directColour = false,
       .mainColours = "\x1b[36;44m",
       .interior = {.text = " ",
                    .foreground = Colour::indexed(6),
                    .background = Colour::indexed(4)},
       .field = {.text = "_", .foreground = Colour::indexed(0), .background = Colour::indexed(7)}},
  };
  for (const Depth& depth : depths) {
    SCOPED_TRACE(depth.name);
    auto caps = capabilitiesAt80x25(depth.term);
    ASSERT_TRUE(caps.has_value());
    RendererOptions options;
    options.palette = Palette::Pc;
    options.directColour = depth.directColour;
    Terminal terminal(*caps, options);
    pc::CellScreen cells = mainWindow();
    const std::string first = terminal.show(cells);
    EXPECT_NE(first.find(depth.mainColours), std::string::npos) << testing::PrintToString(first);
    for (const auto& [shown, wanted] :
         {std::pair{terminal.screen.cell(10, 40), depth.interior},
          std::pair{terminal.screen.cell(FieldRow, FieldColumn + 10), depth.field}}) {
      EXPECT_EQ(shown.text, wanted.text);
      EXPECT_EQ(shown.foreground, wanted.foreground);
      EXPECT_EQ(shown.background, wanted.background);
    }

    cells.setCell(FieldRow, FieldColumn, {'A', FieldAttr});
    cells.setCursor({FieldRow, FieldColumn + 1});
    const std::string typed = terminal.show(cells);
    EXPECT_LE(typed.size(), 4u) << testing::PrintToString(typed);
    EXPECT_EQ(terminal.screen.cell(FieldRow, FieldColumn).text, "A");
  }
}

// A description's own direct-colour strings (kitty's, with colons) are used as given.
TEST(ScreenRendererTest, DirectColourThroughTheDescriptionsOwnStrings) {
  auto caps = capabilitiesAt80x25("xterm-kitty");  // from kitty-terminfo
  ASSERT_TRUE(caps.has_value());
  ASSERT_FALSE(caps->setRgbForeground.empty());
  RendererOptions options;
  options.palette = Palette::Pc;
  options.directColour = takesDirectColour(*caps, nullptr, nullptr);
  EXPECT_TRUE(options.directColour) << "its Tc flag";
  ScreenRenderer renderer(*caps, options);
  static_cast<void>(renderer.enterFullScreen());
  const std::string bytes = renderer.frame(mainWindow());
  EXPECT_NE(bytes.find("\x1b[38:2:0:170:170;48:2:0:0:170m"), std::string::npos)
      << testing::PrintToString(bytes);
}

TEST(ScreenRendererTest, TheTerminalPaletteIgnoresTheDepth) {
  RendererOptions options;
  options.palette = Palette::Terminal;
  options.directColour = true;
  Terminal terminal(xterm(), options);
  const std::string bytes = terminal.show(mainWindow());
  EXPECT_EQ(bytes.find("38;"), std::string::npos) << testing::PrintToString(bytes);
  EXPECT_EQ(terminal.screen.cell(10, 40).foreground, Colour::indexed(6));
  EXPECT_EQ(terminal.screen.cell(10, 40).background, Colour::indexed(4));
}

TEST(ScreenRendererTest, SwitchingThePaletteRedrawsInTheNewColours) {
  RendererOptions options;
  options.palette = Palette::Terminal;
  Terminal terminal(xterm(), options);
  const pc::CellScreen cells = mainWindow();
  terminal.show(cells);
  terminal.renderer.setPalette(Palette::Pc);
  terminal.show(cells);
  EXPECT_EQ(terminal.screen.cell(10, 40).foreground, Colour::indexed(37));
  EXPECT_EQ(terminal.screen.cell(10, 40).background, Colour::indexed(19));
  EXPECT_EQ(terminal.screen.cell(FieldRow, FieldColumn).background, Colour::indexed(248));
}

TEST(ScreenRendererTest, DirectColourWhereTheTerminalSaysSo) {
  TerminalCapabilities plain;
  TerminalCapabilities flagged;
  flagged.directColour = true;
  struct Case {
    const char* name;
    const TerminalCapabilities& caps;
    const char* colorTerm;
    const char* screenSession;
    bool direct;
  };
  const Case cases[] = {
      {"nothing says so", plain, nullptr, nullptr, false},
      {"terminfo's flag", flagged, nullptr, nullptr, true},
      {"COLORTERM=truecolor", plain, "truecolor", nullptr, true},
      {"COLORTERM=24bit", plain, "24bit", nullptr, true},
      {"another COLORTERM", plain, "yes", nullptr, false},
      {"an empty COLORTERM", plain, "", nullptr, false},
      {"COLORTERM inside GNU screen", plain, "truecolor", "1234.pts-0.host", false},
      {"an empty STY", plain, "truecolor", "", true},
      {"terminfo's flag inside GNU screen", flagged, nullptr, "1234.pts-0.host", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(takesDirectColour(c.caps, c.colorTerm, c.screenSession), c.direct);
  }
}

TEST(ScreenRendererTest, CursorHidesOffTheScreenAndTakesTheFieldShapes) {
  Terminal terminal(xterm());
  pc::CellScreen cells = mainWindow();
  terminal.show(cells);

  cells.setCursor({25, 0});
  terminal.show(cells);
  EXPECT_FALSE(terminal.screen.cursorVisible());

  cells.setCursor({5, 5});
  terminal.show(cells);
  EXPECT_TRUE(terminal.screen.cursorVisible());
  EXPECT_EQ(terminal.screen.cursorRow(), 5);

  struct Case {
    const char* name;
    pc::CursorShape shape;
  };
  const Case cases[] = {
      {"editing, colour", {4, 7}},  {"editing, mono", {7, 13}}, {"full field, colour", {0, 4}},
      {"full field, mono", {0, 7}}, {"normal, colour", {6, 7}}, {"normal, mono", {12, 13}},
  };
  support::CursorShape shapes[3] = {};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(cases[i].name);
    cells.setCursorShape(cases[i].shape);
    terminal.show(cells);
    EXPECT_TRUE(terminal.screen.cursorVisible());
    shapes[i / 2] = terminal.screen.cursorShape();
    if (i % 2 == 1) {
      EXPECT_EQ(terminal.screen.cursorShape(), shapes[i / 2]) << "same kind, same shape";
    }
  }
  EXPECT_NE(shapes[0], shapes[1]);
  EXPECT_NE(shapes[1], shapes[2]);
  EXPECT_NE(shapes[0], shapes[2]);

  // Leaving puts back the terminal's own shape, the cursor, and the user's screen.
  terminal.screen.feed(terminal.renderer.leaveFullScreen());
  EXPECT_FALSE(terminal.screen.alternateScreen());
  EXPECT_TRUE(terminal.screen.cursorVisible());
  EXPECT_EQ(terminal.screen.cursorShape(), support::CursorShape::Block)
      << "Se: the terminal's default block";
}

TEST(ScreenRendererTest, LargerTerminalShowsTheScreenCentredOnBlanks) {
  TerminalCapabilities caps = xterm();
  caps.columns = 100;
  caps.lines = 40;
  Terminal terminal(caps);
  terminal.show(mainWindow());
  const int top = (40 - 25) / 2;
  const int left = (100 - 80) / 2;
  EXPECT_EQ(terminal.screen.cell(top, left).text, "╔");
  EXPECT_EQ(terminal.screen.cell(top + 24, left + 79).text, "╝");
  EXPECT_EQ(terminal.screen.cursorRow(), top + FieldRow);
  EXPECT_EQ(terminal.screen.cursorColumn(), left + FieldColumn);
  for (const auto& [row, column] :
       {std::pair{0, 0}, {top, left - 1}, {top, left + 80}, {top + 25, left}, {39, 99}}) {
    SCOPED_TRACE(testing::Message() << row << "," << column);
    EXPECT_EQ(terminal.screen.cell(row, column).text, " ");
    EXPECT_EQ(terminal.screen.cell(row, column).background, Colour{});
  }
}

TEST(ScreenRendererTest, TooSmallTerminalShowsANoticeUntilItIsBigEnough) {
  TerminalCapabilities caps = xterm();
  caps.columns = 60;
  caps.lines = 20;
  Terminal terminal(caps);
  const pc::CellScreen cells = mainWindow();
  EXPECT_FALSE(terminal.renderer.terminalFits());
  terminal.show(cells);
  EXPECT_EQ(terminal.screen.trimmedRowText(0), "terminal too small: 80 x 25 needed, 60 x 20 here");
  EXPECT_EQ(terminal.screen.trimmedRowText(1), "");
  EXPECT_FALSE(terminal.screen.cursorVisible());
  EXPECT_EQ(terminal.show(cells), "") << "the notice is sent once";

  // Grown to 80 x 25 (the emulator grows along): the whole screen comes back.
  support::TerminalEmulator bigger(25, 80);
  bigger.feed(caps.enterAlternateScreen + caps.exitAutoMargins);
  terminal.renderer.setTerminalSize(80, 25);
  bigger.feed(terminal.renderer.frame(cells));
  EXPECT_EQ(bigger.cell(0, 0).text, "╔");
  EXPECT_EQ(bigger.textAt(FieldRow, 0, 37), "║ File to be altered:         ZOD.COM");
  EXPECT_EQ(bigger.scrolledLines(), 0);
  EXPECT_TRUE(bigger.cursorVisible());
}

// With automatic margins on, writing the terminal's last cell must not scroll; each way
// terminfo offers is tried on a primary screen, where a scroll would show.
TEST(ScreenRendererTest, BottomRightCellNeverScrolls) {
  struct Case {
    const char* name;
    bool marginsCanBeSwitchedOff;
    bool canInsert;
    const char* expectedCorner;
  };
  const Case cases[] = {
      {"margins switched off", true, false, "╝"},
      {"insert character", false, true, "╝"},
      {"neither: left blank", false, false, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalCapabilities caps = xterm();
    caps.enterAlternateScreen.clear();
    caps.exitAlternateScreen.clear();
    if (!c.marginsCanBeSwitchedOff) caps.exitAutoMargins.clear();
    if (!c.canInsert) {
      caps.insertCharacter.clear();
      caps.enterInsertMode.clear();
    }
    // A terminal that wraps as soon as the last column is written (no xenl).
    caps.newlineGlitch = false;
    Terminal terminal(caps);
    pc::CellScreen cells = mainWindow();
    const std::string bytes = terminal.show(cells);
    EXPECT_EQ(terminal.screen.scrolledLines(), 0);
    // libvterm waits at the margin as xterm does, so the bytes show what a terminal
    // without that grace would do.
    if (c.canInsert) {
      EXPECT_NE(bytes.find(caps.insertCharacter), std::string::npos);
    } else if (!c.marginsCanBeSwitchedOff) {
      EXPECT_EQ(bytes.find("╝"), std::string::npos);
    }
    EXPECT_EQ(terminal.screen.cell(24, 79).text, c.expectedCorner);
    EXPECT_EQ(terminal.screen.cell(24, 78).text, "═");
    EXPECT_EQ(terminal.screen.cell(0, 0).text, "╔");
    // Changing the corner later takes the same care.
    cells.setCell(24, 79, {'#', MainAttr});
    cells.setCell(24, 78, {'=', MainAttr});
    terminal.show(cells);
    EXPECT_EQ(terminal.screen.scrolledLines(), 0);
    EXPECT_EQ(terminal.screen.cell(24, 78).text, "=");
  }
}

TEST(ScreenRendererTest, MonochromeUsesNormalReverseBoldAndBlank) {
  struct Case {
    const char* name;
    Attribute attr;
    bool reverse;
    bool bold;
    const char* text;
  };
  const Case cases[] = {
      {"0x07 normal", 0x07, false, false, "A"},       {"0x70 reverse", 0x70, true, false, "A"},
      {"0x78 reverse bright", 0x78, true, true, "A"}, {"0x0F bright", 0x0F, false, true, "A"},
      {"0x00 blank", 0x00, false, false, " "},
  };
  for (const bool terminalHasColours : {true, false}) {
    SCOPED_TRACE(terminalHasColours ? "monochrome display kind" : "terminal without colours");
    TerminalCapabilities caps = xterm();
    RendererOptions options;
    if (terminalHasColours) {
      options.display = pc::DisplayKind::Monochrome;
    } else {
      caps.colours = 0;
      caps.setForeground.clear();
      caps.setBackground.clear();
    }
    Terminal terminal(caps, options);
    pc::CellScreen cells;
    for (int i = 0; i < 5; ++i) cells.setCell(1, i * 2, {'A', cases[i].attr});
    terminal.show(cells);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(cases[i].name);
      const support::TerminalCell cell = terminal.screen.cell(1, i * 2);
      EXPECT_EQ(cell.text, cases[i].text);
      EXPECT_EQ(cell.reverse, cases[i].reverse);
      EXPECT_EQ(cell.bold, cases[i].bold);
      EXPECT_EQ(cell.foreground, Colour{});
      EXPECT_EQ(cell.background, Colour{});
    }
  }
}

TEST(ScreenRendererTest, WithoutUtf8TheFrameUsesTheLineDrawingSetOrAscii) {
  struct Case {
    const char* name;
    const char* term;
    bool lineDrawing;
    const char* topLeft;
    const char* horizontal;
    const char* vertical;
  };
  const Case cases[] = {
      {"line-drawing set chosen by ESC ( 0", "xterm-256color", true, "┌", "─", "│"},
      {"line-drawing set shifted in (needs enacs)", "screen", true, "┌", "─", "│"},
      {"plain ASCII", "xterm-256color", false, "+", "-", "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = capabilitiesAt80x25(c.term);
    ASSERT_TRUE(loaded.has_value());
    TerminalCapabilities caps = *loaded;
    if (!c.lineDrawing) {
      caps.lineDrawingPairs.clear();
      caps.enterLineDrawing.clear();
    }
    RendererOptions options;
    options.utf8 = false;
    Terminal terminal(caps, options);
    terminal.show(mainWindow());
    EXPECT_EQ(terminal.screen.cell(0, 0).text, c.topLeft);
    EXPECT_EQ(terminal.screen.cell(0, 40).text, c.horizontal);
    EXPECT_EQ(terminal.screen.cell(2, 40).text, c.horizontal);
    EXPECT_EQ(terminal.screen.cell(12, 0).text, c.vertical);
    EXPECT_EQ(terminal.screen.textAt(1, 20, 8), "RAZEREZE") << "text is not line drawing";
    EXPECT_EQ(terminal.screen.cell(FieldRow, FieldColumn + 8).text, "_");
  }
}

// The Linux console in its 8-bit mode: every glyph goes out as its CP437 byte inside the
// console's PC font mapping (ESC [ 11 m), text outside it, and its VT100 set is never
// designated; the double lines stay double.
TEST(ScreenRendererTest, TheLinuxConsolesOwnFontInItsEightBitMode) {
  auto caps = capabilitiesAt80x25("linux");
  ASSERT_TRUE(caps.has_value());
  RendererOptions options;
  options.utf8 = false;
  options.pcFont = true;
  ScreenRenderer renderer(*caps, options);
  const std::string bytes = renderer.enterFullScreen() + renderer.frame(mainWindow());
  EXPECT_NE(bytes.find("\x1b[11m\xC9"), std::string::npos) << "the double corner itself";
  EXPECT_EQ(bytes.find("\x1b)0"), std::string::npos);
  EXPECT_EQ(bytes.find('\x0e'), std::string::npos);
  // Each byte outside the escape sequences, with the mapping it is shown in.
  bool mapped = false;
  std::string text;
  int glyphs = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
      const std::string sequence = bytes.substr(i, end + 1 - i);
      if (sequence == "\x1b[11m") mapped = true;
      if (sequence == "\x1b[10m" || sequence == "\x1b[0;10m") mapped = false;
      i = end;
    } else if (byte == 0x0f) {
      mapped = false;
    } else if (byte >= 0x80) {
      EXPECT_TRUE(mapped) << "byte " << int{byte} << " at " << i;
      ++glyphs;
    } else if (byte >= 'A' && byte <= 'Z' && !mapped) {
      text += static_cast<char>(byte);
    }
  }
  EXPECT_GT(glyphs, 150);  // the frame's lines
  EXPECT_NE(text.find("RAZEREZE"), std::string::npos) << "text outside the mapping";
}

// sgr0 may take the terminal out of the line-drawing set; a glyph drawn after it must
// not come out as the plain letter that stands for it.
TEST(ScreenRendererTest, LineDrawingSurvivesAttributeResets) {
  struct Case {
    const char* name;
    const char* term;
    bool movesInStandout;
    const char* exitLineDrawing;  // null: the description's own
    pc::Cell first, second;
    int secondColumn;
  };
  const Case cases[] = {
      {"reset before a move (no msgr), shifted set",
       "screen",
       false,
       nullptr,
       {0xCD, MainAttr},
       {0xCD, MainAttr},
       30},
      {"reset before a move (no msgr), designated set",
       "xterm-256color",
       false,
       nullptr,
       {0xCD, MainAttr},
       {0xCD, MainAttr},
       30},
      // ansi's sgr0 \E[0;10m leaves the set without spelling out its rmacs \E[10m; the
      // same in bytes the emulator knows: sgr0 ends in SI, rmacs is SI twice.
      {"reset that leaves the set in its own words",
       "screen",
       true,
       "\x0f\x0f",
       {0xCD, 0x1E},
       {0xCD, MainAttr},
       11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = capabilitiesAt80x25(c.term);
    ASSERT_TRUE(loaded.has_value());
    TerminalCapabilities caps = *loaded;
    caps.moveInStandout = c.movesInStandout;
    if (c.exitLineDrawing != nullptr) caps.exitLineDrawing = c.exitLineDrawing;
    RendererOptions options;
    options.utf8 = false;
    Terminal terminal(caps, options);
    pc::CellScreen cells;
    cells.clear({' ', MainAttr});
    cells.setCursor({25, 0});
    terminal.show(cells);
    cells.setCell(5, 10, c.first);
    cells.setCell(5, c.secondColumn, c.second);
    terminal.show(cells);
    EXPECT_EQ(terminal.screen.cell(5, 10).text, "─");
    EXPECT_EQ(terminal.screen.cell(5, c.secondColumn).text, "─");
    cells.setCell(5, 12, {'q', MainAttr});
    terminal.show(cells);
    EXPECT_EQ(terminal.screen.cell(5, 12).text, "q") << "text after it is text again";
  }
}

TEST(ScreenRendererTest, TooSmallNoticeIsPlainTextAfterLineDrawing) {
  // xterm-mono's sgr0 keeps the line-drawing set; xterm's leaves it.
  for (const char* term : {"xterm-mono", "xterm-256color"}) {
    SCOPED_TRACE(term);
    auto caps = capabilitiesAt80x25(term);
    ASSERT_TRUE(caps.has_value());
    RendererOptions options;
    options.utf8 = false;
    Terminal terminal(*caps, options);
    pc::CellScreen cells = mainWindow();
    cells.setCursor({25, 0});
    terminal.show(cells);
    terminal.renderer.setTerminalSize(70, 25);
    terminal.show(cells);
    EXPECT_EQ(terminal.screen.trimmedRowText(0),
              "terminal too small: 80 x 25 needed, 70 x 25 here");
  }
}

TEST(ScreenRendererTest, LeavingPutsBackTheUsersScreenOrClearsOurs) {
  struct Case {
    const char* term;
    const char* rowAfterwards;  // the user's prompt, then a line printed after leaving
  };
  const Case cases[] = {
      {"xterm-256color", "user $ printed"},
      // No alternate screen: the user's screen is gone, and nothing of ours may stay.
      {"linux", "printed"},
      {"vt100", "printed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    auto caps = capabilitiesAt80x25(c.term);
    ASSERT_TRUE(caps.has_value());
    ScreenRenderer renderer(*caps, {});
    support::TerminalEmulator screen(25, 80);
    screen.feed("user $ ");
    screen.feed(renderer.enterFullScreen());
    screen.feed(renderer.frame(mainWindow()));
    screen.feed(renderer.leaveFullScreen());
    screen.feed("printed");
    EXPECT_EQ(screen.trimmedRowText(0), c.rowAfterwards);
    std::string below;
    for (int row = 1; row < 25; ++row) below += screen.trimmedRowText(row);
    EXPECT_EQ(below, "") << "nothing of the frame stays";
    EXPECT_EQ(screen.cell(0, 0).background, Colour{});
  }
}

TEST(ScreenRendererTest, ControlCharactersShowAsGlyphsNeverAsControls) {
  Terminal terminal(xterm());
  pc::CellScreen cells;
  const std::uint8_t bytes[] = {0x01, 0x07, 0x0A, 0x0D, 0x1B, 0x7F, 0x9B};
  for (int i = 0; i < 7; ++i) cells.setCell(5, i, {bytes[i], 0x07});
  const std::string out = terminal.show(cells);
  EXPECT_EQ(terminal.screen.bellCount(), 0);
  EXPECT_EQ(terminal.screen.trimmedRowText(5), "☺•◙♪←⌂¢");
  EXPECT_EQ(terminal.screen.trimmedRowText(6), "");
}

TEST(ScreenRendererTest, RestoreSequenceUndoesTheFullScreenState) {
  TerminalCapabilities caps = xterm();
  ScreenRenderer renderer(caps, {});
  const std::string enter = renderer.enterFullScreen();
  const std::string restore = renderer.restoreSequence();
  EXPECT_NE(enter.find(caps.exitAutoMargins), std::string::npos);
  for (const std::string& part : {caps.exitAttributes, std::string("\x1b[0 q"), caps.cursorNormal,
                                  caps.enterAutoMargins, caps.exitAlternateScreen}) {
    EXPECT_NE(restore.find(part), std::string::npos) << testing::PrintToString(part);
  }
  EXPECT_TRUE(restore.ends_with(caps.clearScreen + caps.exitAlternateScreen))
      << "what was drawn is cleared, then the user's screen comes back last";
  EXPECT_EQ(renderer.leaveFullScreen(), restore);
  // The cursor style the terminal reported comes back rather than its default.
  renderer.setReportedCursorStyle(4);
  EXPECT_NE(renderer.restoreSequence().find("\x1b[4 q"), std::string::npos);
}

// xterm's cnorm (\e[?12l\e[?25h) stops the blinking: the blinking PC cursor must still
// blink after it is shown again, and leaving must give back the user's style, blinking or
// steady, whatever cnorm did.
TEST(ScreenRendererTest, CursorKeepsItsBlinkingAcrossShowingAndLeaving) {
  ASSERT_NE(xterm().cursorNormal.find("\x1b[?12l"), std::string::npos);
  struct Case {
    int reported;  // the user's DECSCUSR style before the run
    bool blinksAfterwards;
  };
  for (const Case c : {Case{1, true}, Case{2, false}, Case{3, true}, Case{6, false}}) {
    SCOPED_TRACE(c.reported);
    Terminal terminal(xterm());
    terminal.renderer.setReportedCursorStyle(c.reported);
    pc::CellScreen cells = mainWindow();
    cells.setCursorShape({6, 7});
    terminal.show(cells);
    EXPECT_TRUE(terminal.screen.cursorBlinks()) << "the first frame";
    cells.setCursor({25, 0});  // off the screen: hidden
    terminal.show(cells);
    ASSERT_FALSE(terminal.screen.cursorVisible());
    cells.setCursor({5, 5});
    terminal.show(cells);
    EXPECT_TRUE(terminal.screen.cursorVisible());
    EXPECT_TRUE(terminal.screen.cursorBlinks()) << "shown again";
    // Up to the switch back to the normal screen, whose cursor restore in libvterm (not in
    // xterm) brings back the blinking saved on entry.
    const std::string leave = terminal.renderer.leaveFullScreen();
    const std::string back = xterm().exitAlternateScreen;
    ASSERT_TRUE(leave.ends_with(back));
    terminal.screen.feed(leave.substr(0, leave.size() - back.size()));
    EXPECT_EQ(terminal.screen.cursorBlinks(), c.blinksAfterwards);
  }
}

// A terminal that does not report its cursor style gets none set: the program could not
// give the user's style back.
TEST(ScreenRendererTest, NoCursorStyleIsSetWhereNoneWasReported) {
  const std::regex cursorStyle("\x1b\\[[0-9] q");
  for (const bool reported : {true, false}) {
    SCOPED_TRACE(reported ? "reported" : "not reported");
    ScreenRenderer renderer(xterm(), {});
    renderer.setReportedCursorStyle(reported ? std::optional<int>(2) : std::nullopt);
    pc::CellScreen screen;
    screen.setCursorShape({4, 7});  // the editing cursor
    const std::string bytes =
        renderer.enterFullScreen() + renderer.frame(screen) + renderer.leaveFullScreen();
    EXPECT_EQ(std::regex_search(bytes, cursorStyle), reported);
  }
}

// REP only for what the terminal was seen to repeat: the checks find it out for a plain
// glyph and for a frame glyph, and each kind unconfirmed goes out cell by cell. The screen
// reads back the same every way, and confirmed repeats keep the first frame small.
TEST(ScreenRendererTest, RepeatsOnlyWhatTheTerminalWasSeenToRepeat) {
  ScreenRenderer probeOnly(xterm(), {});
  const std::vector<RepeatTest> tests = probeOnly.repeatTests();
  ASSERT_EQ(tests.size(), 2u);
  EXPECT_EQ(tests[0].bytes, "\x1b[1;1H \x1b[8b");
  EXPECT_EQ(tests[1].bytes, "\x1b[2;1H\xe2\x95\x90\x1b[8b");
  EXPECT_EQ(tests[0].column, 9);
  EXPECT_EQ(tests[1].row, 1);

  const std::regex repeat("\x1b\\[[0-9]+b");
  const std::regex repeatAfterNonAscii("[\x80-\xff]\x1b\\[[0-9]+b");
  struct Case {
    const char* name;
    std::vector<bool> worked;
    bool anyRepeat;
    bool repeatAfterNonAscii;
    std::size_t maxBytes;
  };
  const Case cases[] = {
      {"both repeat (xterm, kitty)", {true, true}, true, true, 800},
      {"ASCII only (tmux)", {true, false}, true, false, 1600},
      {"none (urxvt, GNU screen)", {false, false}, false, false, 1600},
      {"no answer", {}, false, false, 1600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRenderer renderer(xterm(), {});
    support::TerminalEmulator screen(25, 80);
    screen.feed(renderer.enterFullScreen());
    renderer.setRepeatsWorked(c.worked);
    const std::string bytes = renderer.frame(mainWindow());
    screen.feed(bytes);
    EXPECT_EQ(std::regex_search(bytes, repeat), c.anyRepeat);
    EXPECT_EQ(std::regex_search(bytes, repeatAfterNonAscii), c.repeatAfterNonAscii);
    EXPECT_LE(bytes.size(), c.maxBytes);
    EXPECT_EQ(screen.trimmedRowText(0), "╔" + repeated("═", 78) + "╗");
    EXPECT_EQ(screen.cell(2, 78).text, "─");
    EXPECT_EQ(screen.textAt(FieldRow, 0, 37), "║ File to be altered:         ZOD.COM");
  }
}

// On a terminal that repeats nothing (urxvt, GNU screen) runs of blanks are erased to the
// line's end where that loses nothing the terminal shows rightly, and where the tty turns
// a line feed into a new line a line feed alone starts the next row. What the terminal
// receives (the tty's translation included) shows the same screen.
TEST(ScreenRendererTest, WithoutRepeatsBlanksAreErasedToTheLineEndWhereNothingIsLost) {
  for (const int columns : {80, 100}) {
    SCOPED_TRACE(columns);
    TerminalCapabilities caps = xterm();
    caps.columns = columns;
    RendererOptions options;
    options.lineFeedReturns = true;
    ScreenRenderer renderer(caps, options);
    support::TerminalEmulator screen(25, columns);
    const auto receive = [&screen](const std::string& bytes) {
      std::string received;
      for (const char c : bytes) received += c == '\n' ? std::string("\r\n") : std::string(1, c);
      screen.feed(received);
    };
    receive(renderer.enterFullScreen());
    renderer.setRepeatsWorked({false, false});
    pc::CellScreen cells = mainWindow();
    const std::string first = renderer.frame(cells);
    receive(first);
    const int left = (columns - 80) / 2;
    // Right of a centred screen the terminal keeps its blanks in the default colours.
    EXPECT_EQ(first.find("\x1b[K") != std::string::npos, columns == 80);
    if (columns == 80) {
      EXPECT_LE(first.size(), 1300u);
    }
    EXPECT_EQ(first.find('\r'), std::string::npos);
    EXPECT_EQ(screen.textAt(0, left, 80), "╔" + repeated("═", 78) + "╗");
    EXPECT_EQ(screen.textAt(10, left, 80), "║" + std::string(78, ' ') + "║");
    EXPECT_EQ(screen.cell(10, left + 40).background, Colour::indexed(4));
    EXPECT_EQ(screen.cell(24, left + 79).text, "╝");
    EXPECT_EQ(screen.textAt(FieldRow, left, 37), "║ File to be altered:         ZOD.COM");
    if (columns > 80) {
      EXPECT_EQ(screen.cell(10, left + 80).background, Colour{});
    }

    // Blanks left of text that stays: only those cells are erased.
    putText(cells, FieldRow, 2, std::string(19, ' '), MainAttr);
    const std::string later = renderer.frame(cells);
    receive(later);
    EXPECT_EQ(later.find("\x1b[K"), std::string::npos);
    EXPECT_EQ(screen.textAt(FieldRow, left, 37), "║" + std::string(29, ' ') + "ZOD.COM");
    EXPECT_EQ(screen.cell(FieldRow, left + 79).text, "║");
  }
}

// Without UTF-8 the frame glyph is the line-drawing set's, checked inside that set; a
// description without rep has nothing to check.
TEST(ScreenRendererTest, RepeatChecksFollowTheGlyphsAndTheDescription) {
  ScreenRenderer lineDrawing(xterm(), {.utf8 = false});
  const std::vector<RepeatTest> tests = lineDrawing.repeatTests();
  ASSERT_EQ(tests.size(), 2u);
  EXPECT_EQ(tests[1].bytes, "\x1b[2;1H\x1b(0q\x1b[8b\x1b(B");
  for (const char* term : {"screen", "linux", "vt100"}) {
    SCOPED_TRACE(term);
    auto loaded = capabilitiesAt80x25(term);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(ScreenRenderer(*loaded, {}).repeatTests().empty());
  }
}

// --- Frames of the cells written since the last one ---------------------------------------

// What a window covers: its rectangle and the cells it saved from beneath, as the kit keeps
// them.
struct SavedArea {
  int top, left, rows, columns;
  std::vector<pc::Cell> beneath;
};

SavedArea openWindow(pc::CellScreen& screen, int top, int left, int rows, int columns,
                     Attribute attr) {
  SavedArea area{top, left, rows, columns, {}};
  for (int r = top; r < top + rows; ++r) {
    for (int c = left; c < left + columns; ++c) {
      area.beneath.push_back(screen.cell(r, c));
      const bool edge = r == top || r == top + rows - 1 || c == left || c == left + columns - 1;
      screen.setCell(r, c, {edge ? std::uint8_t{0xB1} : std::uint8_t{' '}, attr});
    }
  }
  return area;
}

void closeWindow(pc::CellScreen& screen, const SavedArea& area) {
  std::size_t next = 0;
  for (int r = area.top; r < area.top + area.rows; ++r) {
    for (int c = area.left; c < area.left + area.columns; ++c)
      screen.setCell(r, c, area.beneath[next++]);
  }
}

// The same writes presented twice: to a renderer that is shown the screen itself, and so
// looks only at the cells written since its last frame, and to one that is shown a copy
// each time, a screen it has never seen, and so compares every cell. Both must send the
// same bytes, on terminals with and without repeats, erases and colours.
TEST(ScreenRendererTest, FramesOfTheWrittenCellsEqualTheFullCompare) {
  struct Step {
    const char* what;
    std::function<void(pc::CellScreen&)> change;
    bool forgetTerminal = false;
  };
  SavedArea lower{};
  SavedArea upper{};
  const Step steps[] = {
      {"the first frame", [](pc::CellScreen&) {}},
      {"a typed character and the cursor after it",
       [](pc::CellScreen& s) {
         s.setCell(FieldRow, FieldColumn + 7, {'X', FieldAttr});
         s.setCursor({FieldRow, FieldColumn + 8});
       }},
      {"a cell written with the value it has",
       [](pc::CellScreen& s) { s.setCell(FieldRow, FieldColumn, s.cell(FieldRow, FieldColumn)); }},
      {"a cell changed and changed back",
       [](pc::CellScreen& s) {
         const pc::Cell old = s.cell(10, 10);
         s.setCell(10, 10, {'#', 0x4F});
         s.setCell(10, 10, old);
       }},
      {"only the attribute of a word",
       [](pc::CellScreen& s) {
         for (int c = 20; c < 28; ++c) s.setCell(1, c, {s.cell(1, c).character, 0x1E});
       }},
      {"a window over the field",
       [&](pc::CellScreen& s) { lower = openWindow(s, 2, 25, 6, 40, 0x4F); }},
      {"a window overlapping it",
       [&](pc::CellScreen& s) { upper = openWindow(s, 5, 50, 8, 25, 0x2E); }},
      {"text in the upper window",
       [](pc::CellScreen& s) { putText(s, 7, 52, "Overlapping", 0x2F); }},
      {"the upper window closed", [&](pc::CellScreen& s) { closeWindow(s, upper); }},
      {"the lower window closed", [&](pc::CellScreen& s) { closeWindow(s, lower); }},
      {"blanks written over a row that was blank around them",
       [](pc::CellScreen& s) {
         for (int c = 30; c < 34; ++c) s.setCell(12, c, {' ', MainAttr});
         s.setCell(12, 40, {'y', MainAttr});
       }},
      {"a run that goes on over cells not written",
       [](pc::CellScreen& s) {
         for (int c = 1; c < 79; ++c) s.setCell(15, c, {0xC4, MainAttr});
       }},
      {"the last row and column",
       [](pc::CellScreen& s) {
         s.setCell(24, 79, {'Z', 0x70});
         s.setCell(24, 78, {'Y', 0x70});
         s.setCell(0, 79, {'W', 0x70});
       }},
      {"the cursor only",
       [](pc::CellScreen& s) {
         s.setCursor({20, 3});
       }},
      {"a change after the terminal was forgotten",
       [](pc::CellScreen& s) {
         s.setCell(20, 3, {'v', MainAttr});
       },
       true},
      {"the screen cleared",
       [](pc::CellScreen& s) {
         s.clear({' ', 0x07});
       }},
      {"the window back on the cleared screen",
       [](pc::CellScreen& s) {
         pc::CellScreen window = mainWindow();
         for (int r = 0; r < pc::ScreenRows; ++r) {
           for (int c = 0; c < pc::ScreenColumns; ++c) s.setCell(r, c, window.cell(r, c));
         }
       }},
  };
  for (const char* term : {"xterm-256color", "linux", "vt100", "screen", "xterm-mono"}) {
    SCOPED_TRACE(term);
    auto caps = capabilitiesAt80x25(term);
    ASSERT_TRUE(caps.has_value());
    Terminal written(*caps);
    Terminal compared(*caps);
    pc::CellScreen screen = mainWindow();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.change(screen);
      if (step.forgetTerminal) {
        written.renderer.forgetShownScreen();
        compared.renderer.forgetShownScreen();
      }
      const std::string bytes = written.show(screen);
      const pc::CellScreen copy = screen;
      EXPECT_EQ(testing::PrintToString(bytes), testing::PrintToString(compared.show(copy)));
    }
    EXPECT_EQ(written.screen.screenDump(), compared.screen.screenDump());
  }
}

// A cell written between frames with what it showed, directly or after other values, sends
// nothing; nor does a frame with nothing written.
TEST(ScreenRendererTest, CellsWrittenBackToTheirOldValueSendNothing) {
  Terminal terminal(xterm());
  pc::CellScreen cells = mainWindow();
  terminal.show(cells);
  EXPECT_EQ(terminal.show(cells), "");

  cells.setCell(FieldRow, FieldColumn, cells.cell(FieldRow, FieldColumn));
  EXPECT_EQ(terminal.show(cells), "");

  const pc::Cell old = cells.cell(12, 40);
  cells.setCell(12, 40, {'a', 0x4E});
  cells.setCell(12, 40, {'b', 0x1F});
  cells.setCell(12, 40, old);
  const SavedArea area = openWindow(cells, 10, 10, 5, 30, 0x2F);
  closeWindow(cells, area);
  EXPECT_EQ(terminal.show(cells), "");
}

// After the terminal was forgotten (another program had it), the next frame alone draws
// every cell: on a terminal showing something else entirely it reads back the screen.
TEST(ScreenRendererTest, AFrameAfterTheTerminalWasForgottenDrawsEveryCell) {
  Terminal terminal(xterm());
  pc::CellScreen cells = mainWindow();
  terminal.show(cells);
  cells.setCell(FieldRow, FieldColumn + 7, {'Q', FieldAttr});
  terminal.show(cells);

  // The modes the program sets on entering are sent again by the session after a stop.
  terminal.renderer.forgetShownScreen();
  support::TerminalEmulator other(25, 80);
  other.feed(xterm().enterAlternateScreen + xterm().exitAutoMargins + "\x1b[44m");
  for (int row = 0; row < 25; ++row)
    other.feed("\x1b[" + std::to_string(row + 1) + "H" + std::string(80, '%'));
  other.feed(terminal.renderer.frame(cells));
  for (int row = 0; row < pc::ScreenRows; ++row) {
    EXPECT_EQ(other.rowText(row), terminal.screen.rowText(row)) << "row " << row;
  }
  EXPECT_EQ(other.cell(FieldRow, FieldColumn + 7).text, "Q");
  EXPECT_EQ(other.cell(10, 40).background, Colour::indexed(4));
}

}  // namespace
}  // namespace terminal
