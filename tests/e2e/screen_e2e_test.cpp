// The window kit on a real terminal: the kit demo run in a pseudo-terminal with libvterm
// as its screen. What the terminal shows is checked cell by cell, as a user would see it.

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/shell_run.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Where the demo's field lies on an 80 x 25 terminal: window row 5, column 45 of a window
// whose frame has its corner at (0, 0).
constexpr int FieldRow = 6;
constexpr int FieldColumn = 46;
// An empty field is shown as 30 underscores, so finding all of them in the row also means that
// nothing typed is visible.
const std::string Field(30, '_');

// What the terminal shows before the demo starts, to be seen again after it.
constexpr const char* Marker = "BEFORE-THE-DEMO";

// ANSI colour numbers, for the PC colours the demo uses.
const Colour Black = Colour::indexed(0);
// ANSI and PC numbers swap the red and blue bits: blue is 1 on the PC and 4 here, cyan 3 and 6.
// Black and light grey are the same in both.
const Colour Blue = Colour::indexed(4);
const Colour Cyan = Colour::indexed(6);
const Colour LightGrey = Colour::indexed(7);

// One start of the demo. The default size is the one FieldRow and FieldColumn are counted for; on
// a larger terminal the offsets of fieldShown have to be added.
struct DemoRun {
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  int rows = 25;
  int columns = 80;
};

DemoRun withArguments(std::vector<std::string> arguments) {
  DemoRun run;
  run.arguments = std::move(arguments);
  return run;
}
DemoRun withEnvironment(std::map<std::string, std::string> environment) {
  DemoRun run;
  run.environment = std::move(environment);
  return run;
}
// Rows come first here, while the demo's own notices give columns first: sized(20, 70) is reported
// as "70 x 20".
DemoRun sized(int rows, int columns) {
  DemoRun run;
  run.rows = rows;
  run.columns = columns;
  return run;
}

// The demo started from a shell that first prints the marker on the normal screen.
PtyOptions demoOptions(const DemoRun& run) {
  PtyOptions options;
  options.environment = run.environment;
  options.rows = run.rows;
  options.columns = run.columns;
  // The program must be the first word, with its arguments behind it in the order given.
  std::vector<std::string> words{KIT_DEMO};
  words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  // No core file from the crash case.
  return startedByShell(options, words,
                        {.prelude = "ulimit -c 0", .printed = std::string(Marker) + "\\r\\n"});
}

::testing::AssertionResult fieldShown(PtySession& session, int rowOffset = 0,
                                      int columnOffset = 0) {
  // The offsets are the distance of the 80 x 25 screen from the terminal's top left corner, and
  // are zero unless the terminal is larger.
  const int row = FieldRow + rowOffset;
  const int column = FieldColumn + columnOffset;
  // Both the text and the cursor must be in place. The text can arrive a moment before the cursor
  // does, and a test that went on at that point could read a wrong cursor position.
  return session.waitFor("the field with the cursor at its start", [=](const PtySession& s) {
    return s.rowText(row).find(Field) != std::string::npos && s.cursorRow() == row &&
           s.cursorColumn() == column;
  });
}

// Bytes the program wrote while `action` ran and the output then settled.
std::string bytesFor(PtySession& session, const std::function<void()>& action) {
  // Output still under way from an earlier step has to settle first, or it would be counted as the
  // action's own.
  EXPECT_TRUE(session.waitForQuiet(50ms));
  const std::size_t before = session.output().size();
  action();
  EXPECT_TRUE(session.waitForQuiet(50ms));
  return session.output().substr(before);
}

// Holds the demo session of the running test. A test calls start, waits for the field to show, and
// only then sends keys, signals or sizes and reads the screen through s(). Tests with a table of
// cases call start once for each case, which replaces the session before.
class ScreenOnTerminal : public ::testing::Test {
 protected:
  void start(const DemoRun& run = {}) {
    session_ = std::make_unique<PtySession>(demoOptions(run));
    // A fatal check in a helper leaves only the helper, so after a failed start the test itself
    // goes on to its next statement.
    ASSERT_TRUE(session_->started()) << session_->startError();
  }
  // Valid only after start, since the pointer is empty until then.
  PtySession& s() { return *session_; }

  std::unique_ptr<PtySession> session_;
};

TEST_F(ScreenOnTerminal, DrawsTheFrameHeaderSeparatorAndFieldInColour) {
  start();
  ASSERT_TRUE(fieldShown(s()));
  EXPECT_TRUE(s().alternateScreen());
  // The marker was printed on the normal screen, so it must be out of sight while the alternate
  // one is shown.
  EXPECT_FALSE(s().screenContains(Marker));

  struct Case {
    const char* name;
    int row, column;
    const char* text;
    Colour foreground, background;
  };
  // Positions count from 0, so the last cell of an 80 x 25 terminal is row 24, column 79. The
  // field covers columns 46 to 75, and 76 must already have the window's colours again.
  const Case cases[] = {
      {"top-left corner", 0, 0, "\u2554", Cyan, Blue},
      {"top edge", 0, 40, "\u2550", Cyan, Blue},
      {"top-right corner", 0, 79, "\u2557", Cyan, Blue},
      {"left edge", 12, 0, "\u2551", Cyan, Blue},
      {"right edge", 12, 79, "\u2551", Cyan, Blue},
      {"bottom-left corner", 24, 0, "\u255a", Cyan, Blue},
      // The cell that scrolls a terminal with automatic margins when written carelessly.
      {"bottom-right corner", 24, 79, "\u255d", Cyan, Blue},
      {"header text", 1, 2, "W", Cyan, Blue},
      {"separator start", 4, 1, "\u2500", Cyan, Blue},
      {"separator end", 4, 78, "\u2500", Cyan, Blue},
      {"blank interior", 20, 40, " ", Cyan, Blue},
      {"field start", FieldRow, FieldColumn, "_", Black, LightGrey},
      {"field end", FieldRow, FieldColumn + 29, "_", Black, LightGrey},
      {"after the field", FieldRow, FieldColumn + 30, " ", Cyan, Blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Cell cell = s().cell(c.row, c.column);
    EXPECT_EQ(cell.text, c.text);
    EXPECT_EQ(cell.foreground, c.foreground);
    EXPECT_EQ(cell.background, c.background);
    // The colours must come from their numbers alone: bold or reverse could give a similar look by
    // another way.
    EXPECT_FALSE(cell.bold || cell.blink || cell.reverse);
  }
  // 26 columns are the frame cell, one space and the 24 characters of the title.
  EXPECT_EQ(s().textAt(1, 0, 26), "\u2551 Window kit demonstration");
  // The bottom edge did not scroll away, and nothing below the screen either.
  EXPECT_EQ(s().textAt(24, 0, 3), "\u255a\u2550\u2550");
  EXPECT_TRUE(s().rowContains(FieldRow, "Text to be typed:"));
  EXPECT_TRUE(s().cursorVisible());
}

TEST_F(ScreenOnTerminal, TypedCharactersShowInTheFieldAndMoveTheCursor) {
  start();
  ASSERT_TRUE(fieldShown(s()));
  // The wait inside the action matters. Without it the output could count as settled before the
  // demo had reacted, and an empty string would pass the size check below.
  const std::string bytes = bytesFor(s(), [&] {
    s().send("a");
    ASSERT_TRUE(s().waitFor("the cursor after 'a'", [](const PtySession& p) {
      return p.cursorColumn() == FieldColumn + 1;
    }));
  });
  // Only the changed cell goes out: the screen is not drawn again.
  EXPECT_LE(bytes.size(), 8u) << testing::PrintToString(bytes);

  s().sendKeys({"b", "~", " ", "Z"}, 5ms);
  ASSERT_TRUE(s().waitFor("the cursor after five characters",
                          [](const PtySession& p) { return p.cursorColumn() == FieldColumn + 5; }));
  // A typed space replaces its underscore like any other character, so five keys leave 25
  // underscores. The next check looks at that space, column 49, which must keep the field's
  // background.
  EXPECT_EQ(s().textAt(FieldRow, FieldColumn, 30), "ab~ Z" + std::string(25, '_'));
  EXPECT_EQ(s().cell(FieldRow, FieldColumn + 3).background, LightGrey);
  EXPECT_EQ(s().cursorRow(), FieldRow);
  EXPECT_EQ(s().bellCount(), 0);
}

TEST_F(ScreenOnTerminal, HiddenFieldMovesOnlyTheCursorAndNeverSendsTheCharacters) {
  start(withArguments({"--hidden"}));
  ASSERT_TRUE(fieldShown(s()));
  // The frame and the header hold letters of their own, so drawing must be over before the
  // starting point for the typed part is taken.
  ASSERT_TRUE(s().waitForQuiet(50ms));
  const std::size_t typingFrom = s().output().size();
  s().sendKeys({"Q", "z", "9", "#"}, 5ms);
  ASSERT_TRUE(s().waitFor("the cursor after four characters",
                          [](const PtySession& p) { return p.cursorColumn() == FieldColumn + 4; }));
  EXPECT_TRUE(s().rowContains(FieldRow, Field));
  // Escape ends the demo, and waiting for the exit lets the log include everything written up to
  // the end, not just what came while typing.
  s().send("\x1b");
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  // Sequences are removed first, because a cursor address may well contain a 9 that nobody typed.
  // The four characters are also ones that the demo's closing line does not use.
  const std::string shown = printedText(std::string_view(s().output()).substr(typingFrom));
  EXPECT_EQ(shown.find_first_of("Qz9#"), std::string::npos) << shown;
}

TEST_F(ScreenOnTerminal, RefusedKeysRingTheBellAndAFullFieldChangesTheCursor) {
  start();
  ASSERT_TRUE(fieldShown(s()));
  // The cursor's style is set once the terminal has said which one to give back.
  ASSERT_TRUE(s().waitFor("the cursor style set", [](const PtySession& p) {
    const std::string& out = p.output();
    for (std::size_t at = out.find("\x1b["); at != std::string::npos;
         at = out.find("\x1b[", at + 1))
      if (out.size() >= at + 5 && std::isdigit(static_cast<unsigned char>(out[at + 2])) != 0 &&
          out.compare(at + 3, 2, " q") == 0)
        return true;
    return false;
  }));
  const CursorShape editing = s().cursorShape();
  s().send("\t");
  ASSERT_TRUE(s().waitFor("the bell", [](const PtySession& p) { return p.bellCount() == 1; }));
  EXPECT_EQ(s().cursorShape(), editing);

  s().send(std::string(30, 'x'));
  ASSERT_TRUE(s().waitForRowText(FieldRow, std::string(30, 'x')));
  // A full field keeps the cursor on its last cell.
  EXPECT_EQ(s().cursorColumn(), FieldColumn + 29);
  s().send("y");
  ASSERT_TRUE(
      s().waitFor("the second bell", [](const PtySession& p) { return p.bellCount() == 2; }));
  // The bell rings at once; the new shape goes out with the next frame.
  EXPECT_TRUE(s().waitFor("the full-field cursor",
                          [editing](const PtySession& p) { return p.cursorShape() != editing; }));
  EXPECT_EQ(s().textAt(FieldRow, FieldColumn, 30), std::string(30, 'x'));
}

TEST_F(ScreenOnTerminal, EscapeRestoresTheUsersScreenAndPrintsThere) {
  start();
  ASSERT_TRUE(fieldShown(s()));
  // The keys and the escape go out in a single write, so the demo must handle both letters before
  // it ends. The count of 2 in its closing line shows that it did.
  s().send("ab\x1b");
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));

  EXPECT_FALSE(s().alternateScreen());
  // The marker is on the normal screen's first row, so finding it there shows that the demo
  // neither cleared nor scrolled that screen.
  EXPECT_TRUE(s().rowContains(0, Marker)) << s().screenDump();
  EXPECT_FALSE(s().screenContains("Window kit"));
  EXPECT_TRUE(s().screenContains("kit demo ended with 2 characters typed")) << s().screenDump();
  EXPECT_TRUE(s().cursorVisible());
  // The terminal's own cursor shape and its tty settings are back.
  EXPECT_EQ(s().cursorShape(), CursorShape::Block);
  ASSERT_TRUE(s().terminalSettings().has_value());
  EXPECT_TRUE(sameTerminalSettings(*s().terminalSettings(), s().initialTerminalSettings()))
      << describeTerminalSettings(*s().terminalSettings()) << "\nwas\n"
      << describeTerminalSettings(s().initialTerminalSettings());
}

TEST_F(ScreenOnTerminal, SignalsRestoreTheTerminalBeforeTheProgramEnds) {
  struct Case {
    const char* name;
    int signal;
    ExitStatus expected;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, ExitStatus::exited(128 + SIGTERM)},
      {"SIGHUP", SIGHUP, ExitStatus::exited(128 + SIGHUP)},
      {"SIGINT", SIGINT, ExitStatus::exited(128 + SIGINT)},
      {"SIGQUIT", SIGQUIT, ExitStatus::exited(128 + SIGQUIT)},
      // A crash puts the terminal back and then dies of the same signal.
      {"crash", SIGSEGV, ExitStatus::signalled(SIGSEGV)},
  };
  // A crash goes on to the handler the program had before its own; in a sanitizer build
  // that is the sanitizer's, which would report the signal and exit, so it is turned off.
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  const DemoRun withoutSanitizerHandlers =
      withEnvironment({{"ASAN_OPTIONS", std::string(sanitizerOptions ? sanitizerOptions : "") +
                                            ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(withoutSanitizerHandlers);
    ASSERT_TRUE(fieldShown(s()));
    s().sendSignal(c.signal);
    EXPECT_EQ(s().waitForExit(), c.expected);
    EXPECT_FALSE(s().alternateScreen());
    EXPECT_TRUE(s().rowContains(0, Marker));
    EXPECT_TRUE(s().cursorVisible());
    EXPECT_EQ(s().cursorShape(), CursorShape::Block);
    EXPECT_TRUE(sameTerminalSettings(*s().terminalSettings(), s().initialTerminalSettings()));
  }
}

TEST_F(ScreenOnTerminal, BadHandleRestoresTheTerminalAndSaysSoThere) {
  start(withArguments({"--bad-handle"}));
  // Only the field's text is awaited here, not the cursor, as this run is about its end and not
  // about editing.
  ASSERT_TRUE(s().waitForRowText(FieldRow, Field));
  s().send("x");
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(1));
  EXPECT_FALSE(s().alternateScreen());
  EXPECT_TRUE(s().rowContains(0, Marker));
  // The message has to be written after the alternate screen is left, or it would disappear
  // together with that screen.
  EXPECT_TRUE(s().screenContains("wn_puts called with a bad handle!!")) << s().screenDump();
  EXPECT_TRUE(s().cursorVisible());
  EXPECT_EQ(s().cursorShape(), CursorShape::Block);
  EXPECT_TRUE(sameTerminalSettings(*s().terminalSettings(), s().initialTerminalSettings()));
}

TEST_F(ScreenOnTerminal, CentresTheScreenOnALargerTerminal) {
  start(sized(30, 100));
  constexpr int RowOffset = 2;      // (30 - 25) / 2
  constexpr int ColumnOffset = 10;  // (100 - 80) / 2
  ASSERT_TRUE(fieldShown(s(), RowOffset, ColumnOffset));
  // With the offsets 2 and 10 the corners of the frame lie at row 2, column 10 and at row 26,
  // column 89.
  EXPECT_EQ(s().cell(RowOffset, ColumnOffset).text, "\u2554");
  EXPECT_EQ(s().cell(RowOffset + 24, ColumnOffset + 79).text, "\u255d");
  EXPECT_EQ(s().cell(RowOffset, ColumnOffset).background, Blue);
  struct Case {
    const char* name;
    int row, column;
  };
  const Case around[] = {{"above", RowOffset - 1, 50},
                         {"left", 12, ColumnOffset - 1},
                         {"right", 12, ColumnOffset + 80},
                         {"below", RowOffset + 25, 50},
                         {"corner", 0, 0},
                         {"far corner", 29, 99}};
  // The first four places touch the frame from outside, such as row 1 above it and column 90 to
  // its right. They must keep the terminal's default background, so the blue may not spread beyond
  // the 80 x 25 area.
  for (const Case& c : around) {
    SCOPED_TRACE(c.name);
    const Cell cell = s().cell(c.row, c.column);
    EXPECT_EQ(cell.text, " ");
    EXPECT_EQ(cell.background, Colour{});
  }
}

// A terminal too small at the start gets what a shrink gets: the notice, the keys held
// until it fits, and then the whole screen.
TEST_F(ScreenOnTerminal, TooSmallAtStartShowsTheNoticeUntilItFits) {
  start(sized(20, 70));
  ASSERT_TRUE(s().waitForText("terminal too small: 80 x 25 needed, 70 x 20 here"));
  s().send("ab");
  EXPECT_TRUE(s().running());
  EXPECT_FALSE(s().screenContains("Window kit"));

  s().resize(25, 80);
  ASSERT_TRUE(s().waitFor("the screen with the keys typed meanwhile", [](const PtySession& p) {
    return p.rowContains(1, "Window kit demonstration") && p.rowContains(FieldRow, "ab____") &&
           p.cursorRow() == FieldRow && p.cursorColumn() == FieldColumn + 2;
  }));
  s().send("\x1b");
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  EXPECT_FALSE(s().alternateScreen());
  EXPECT_TRUE(s().rowContains(0, Marker));
  EXPECT_TRUE(sameTerminalSettings(*s().terminalSettings(), s().initialTerminalSettings()));
}

TEST_F(ScreenOnTerminal, ShrinkingShowsANoticeAndGrowingBackRedrawsEverything) {
  start();
  ASSERT_TRUE(fieldShown(s()));
  // Two typed letters give the redraw something to bring back that a fresh start would not show.
  s().send("ab");
  ASSERT_TRUE(s().waitForRowText(FieldRow, "ab____"));

  s().resize(20, 70);
  ASSERT_TRUE(s().waitForText("70 x 20"));
  EXPECT_FALSE(s().screenContains("Window kit"));
  // A terminal that is too small ends the demo only at the start. Later on it must keep running
  // and wait for room.
  EXPECT_TRUE(s().running());

  s().resize(25, 80);
  // The header and the cursor together mark a complete redraw: the cursor must return to column
  // 48, behind the two letters typed before.
  ASSERT_TRUE(s().waitFor("the screen drawn again", [](const PtySession& p) {
    return p.rowContains(1, "Window kit demonstration") && p.cursorColumn() == FieldColumn + 2;
  }));
  EXPECT_FALSE(s().screenContains("70 x 20"));
  EXPECT_EQ(s().cell(0, 0).text, "\u2554");
  EXPECT_EQ(s().cell(24, 79).text, "\u255d");
  EXPECT_TRUE(s().rowContains(FieldRow, "ab____"));
  // The next key must land behind the old text, which shows that the field kept its contents and
  // not just its picture.
  s().send("c");
  ASSERT_TRUE(s().waitForRowText(FieldRow, "abc___"));
}

TEST_F(ScreenOnTerminal, MonochromeUsesNormalReverseAndBold) {
  struct Case {
    const char* name;
    DemoRun run;
  };
  // Both ways to a monochrome screen must look the same, although the second terminal could show
  // colours.
  const Case cases[] = {
      {"terminal without colours", withEnvironment({{"TERM", "vt100"}})},
      {"monochrome display on a colour terminal", withArguments({"--mono"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.run);
    ASSERT_TRUE(fieldShown(s()));
    // 0x70 for the window: reverse video; 0x07 for the field: normal.
    const Cell frame = s().cell(0, 0);
    const Cell text = s().cell(1, 2);
    const Cell field = s().cell(FieldRow, FieldColumn);
    EXPECT_TRUE(frame.reverse);
    EXPECT_TRUE(text.reverse);
    EXPECT_EQ(text.text, "W");
    EXPECT_FALSE(field.reverse);
    EXPECT_EQ(field.text, "_");
    // Default colours on all three cells show that the difference between window and field comes
    // from reverse video alone.
    for (const Cell& cell : {frame, text, field}) {
      EXPECT_EQ(cell.foreground, Colour{});
      EXPECT_EQ(cell.background, Colour{});
      EXPECT_FALSE(cell.bold);
    }
    s().send("\x1b");
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  }
}

// The bright and blinking sample words of the demo (screen row 8, from column 11 and 18),
// as each kind of terminal shows them.
TEST_F(ScreenOnTerminal, BrightAndBlinkBitsShowOnEveryKindOfTerminal) {
  constexpr int Row = 8;
  struct Case {
    const char* name;
    const char* term;
    std::vector<std::string> arguments;
    Cell bright;  // the expected look of "bright" and "blink" (text not compared)
    Cell blink;
  };
  const Colour BrightYellow = Colour::indexed(11);
  const Colour Yellow = Colour::indexed(3);
  // The bright bit is shown in the best way a terminal has. With 256 colours yellow 3 becomes 3 +
  // 8 = 11. With 8 colours there is no 11, so yellow stays 3 and bold is added. Without colours
  // the bright word is bold on reverse, and the blinking one blinks on reverse without bold.
  const Case cases[] = {
      {"256 colours: a bright colour",
       "xterm-256color",
       {"--samples"},
       {"", BrightYellow, Blue, false, false, false, false},
       {"", BrightYellow, Blue, false, false, true, false}},
      {"8 colours: bold for bright",
       "xterm",
       {"--samples"},
       {"", Yellow, Blue, true, false, false, false},
       {"", Yellow, Blue, true, false, true, false}},
      {"monochrome: bold, and blink over reverse",
       "vt100",
       {"--samples"},
       {"", Colour{}, Colour{}, true, false, false, true},
       {"", Colour{}, Colour{}, false, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoRun run = withArguments(c.arguments);
    // The whole environment map is replaced, so TERM is the only variable that this case sets for
    // the demo.
    run.environment = {{"TERM", c.term}};
    start(run);
    ASSERT_TRUE(s().waitForRowText(Row, "Samples: bright blink"));
    ASSERT_TRUE(fieldShown(s()));
    const struct {
      const char* word;
      int column;
      const Cell& expected;
    } words[] = {{"bright", 11, c.bright}, {"blink", 18, c.blink}};
    for (const auto& w : words) {
      SCOPED_TRACE(w.word);
      const Cell cell = s().cell(Row, w.column);
      // Checking the first letter makes sure that the attributes are read from the sample word and
      // not from a cell beside it.
      EXPECT_EQ(cell.text, std::string(1, w.word[0]));
      EXPECT_EQ(cell.foreground, w.expected.foreground);
      EXPECT_EQ(cell.background, w.expected.background);
      EXPECT_EQ(cell.bold, w.expected.bold);
      EXPECT_EQ(cell.blink, w.expected.blink);
      EXPECT_EQ(cell.reverse, w.expected.reverse);
    }
    // The words' neighbours keep the window's own look.
    EXPECT_EQ(s().cell(Row, 17).bold, false);
    // Column 17 is the space between the two words, so neither look may begin early or run on.
    EXPECT_EQ(s().cell(Row, 17).blink, false);
    s().send("\x1b");
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  }
}

TEST_F(ScreenOnTerminal, NonUtf8LocaleDrawsWithTheLineDrawingSet) {
  // Only the locale changes here; the demo must then choose its line characters without UTF-8.
  start(withEnvironment({{"LANG", "C"}}));
  ASSERT_TRUE(fieldShown(s()));
  // libvterm shows the DEC line-drawing set as single lines.
  EXPECT_EQ(s().cell(0, 0).text, "\u250c");
  EXPECT_EQ(s().cell(4, 10).text, "\u2500");
  EXPECT_EQ(s().cell(24, 79).text, "\u2518");
  // unsigned char is needed: where plain char is signed, a byte of 0x80 or more would be negative
  // and would pass the comparison. The fatal check stops at the first such byte and does not
  // report every one.
  for (unsigned char byte : s().output()) {
    ASSERT_LT(byte, 0x80u) << "a byte of UTF-8 in a C locale";
  }
}

}  // namespace
}  // namespace e2e
