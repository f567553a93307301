#include "dialogue/hot_key_dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"
#include "dialogue/colour_scheme.h"
#include "screen/bios.h"
#include "screen/cell_screen.h"
#include "screen/pc_keys.h"
#include "screen/pc_machine.h"
#include "screen/pc_types.h"
#include "screen/window_kit.h"
#include "support/screen_snapshot.h"
#include "support/scripted_console.h"

namespace {

using Name = std::array<std::uint8_t, 8>;
using pc::makeKeyCode;
using support::Region;

constexpr dialogue::ColourScheme Scheme = dialogue::ColourDisplayScheme;
// Turns each cell's attribute into one letter, so that a highlighted name in a plain row reads as
// "HHHHHHDDD".
const support::AttributeLegend Legend = {
    {Scheme.mainAttr, 'M'}, {Scheme.dialogAttr, 'D'}, {Scheme.highlightAttr, 'H'}};

constexpr std::uint8_t Ctrl = pc::CtrlFlag;
constexpr std::uint8_t Alt = pc::AltFlag;
constexpr std::uint8_t LeftShift = pc::LeftShiftFlag;
// This bit and the next lie outside the Ctrl and Alt bits (4 and 8) that the record keeps, so Alt
// with both of them set must still be stored as 8.
constexpr std::uint8_t CapsLock = 0x40;
constexpr std::uint8_t InsertOn = 0x80;

// The names the dialog writes for the A key, byte for byte.
constexpr Name CtrlA = {0x43, 0x54, 0x52, 0x4C, 0x2D, 0x41, 0x00, 0x20};
// Spaces fill the name up to eight bytes after its 0: here the 0 is byte 5, and bytes 6 and 7 are
// spaces.
constexpr Name AltA = {0x41, 0x4C, 0x54, 0x2D, 0x41, 0x00, 0x20, 0x20};
// The longest form uses all eight bytes, with the letter in byte 6. A space written to byte 6
// therefore erases the letter, where in CtrlA it erases the 0.
constexpr Name UndefA = {0x55, 0x4E, 0x44, 0x45, 0x46, 0x2D, 0x41, 0x00};

// The dialog's frame and interior on the screen.
constexpr Region DialogArea{6, 10, 12, 55};
// The interior lies one cell inside the frame on every side: row 6 + 1, column 10 + 1, width 55 -
// 2.
constexpr int InteriorTop = 7;
constexpr int InteriorLeft = 11;
constexpr int InteriorWidth = 53;
// Screen cells of the two name fields: window row 2 column 36, window row 7 column 22.
constexpr int StoredNameRow = InteriorTop + 2;
constexpr int StoredNameColumn = InteriorLeft + 36;
// On the screen this is row 14, and the name chosen starts at column 11 + 22 = 33.
constexpr int ChoiceRow = InteriorTop + 7;
constexpr int ChoiceNameColumn = InteriorLeft + 22;

// Where the driver leaves the cursor before the dialog: on its separator line.
constexpr pc::CursorPosition SeparatorCursor{19, 1};

// The scan code and mask are those of Ctrl+A whatever name is passed, so a test must compare them
// with the stored record and not derive them from the name. The other fields mix 0x00 and 0xFF
// with ordinary bytes, so that a stray write or a copy that stops at a 0 would show.
config::ConfigRecord recordWithName(const Name& name) {
  config::ConfigRecord record;
  record.hotKeyName = name;
  record.passThrough = {0x1B, 0x00, 0xFF, 0x20, 0x1E, 0x04, 0x7F};
  record.hotKeyScan = 0x1E;
  record.hotKeyShift = 4;
  record.passwordKeys = {0x10, 0x11, 0x00, 0x12, 0x3B, 0xFF, 0x00, 0x01};
  record.passwordTerminator = 0;
  return record;
}

// A run of the dialog over a main window as the driver leaves it: framed, with text that
// the dialog covers and the cursor on the separator.
struct DialogBench {
  explicit DialogBench(const config::ConfigRecord& stored)
      : machine(console, pc::DisplayKind::Colour), record(stored) {
    console.watchWrites(machine.screen());
    wn_startup();
    mainWindow = wn_create(0, 0, 0, 78, 23, Scheme.mainAttr, Scheme.mainAttr);
    // A constructor cannot use the ASSERT macros, so the failure is recorded and mainWindow stays
    // null, which the destructor checks.
    if (mainWindow == nullptr) {
      ADD_FAILURE() << "main window: " << wn_failure();
      return;
    }
    wn_puts(mainWindow, 5, 2, "Text that lies beneath the dialog's window and comes back");
    wn_puts(mainWindow, 16, 9, "Under the bottom edge");
    // vid_repchar is given no position and draws from the cursor, so the cursor must be placed
    // first. 78 cells from column 1 end at column 78.
    vid_setpos(0, SeparatorCursor.row, SeparatorCursor.column);
    vid_repchar(0, 0xC4, Scheme.mainAttr, 78);
    // Copied last, so that it holds the finished main window and the cursor on the separator.
    before = machine.screen();
  }
  ~DialogBench() {
    // The window has to be closed while the window kit is still running.
    if (mainWindow != nullptr) wn_close(mainWindow);
    wn_shutdown();
  }
  // A copy would shut the window kit down a second time, and the console would still be watching
  // the first object's screen.
  DialogBench(const DialogBench&) = delete;
  DialogBench& operator=(const DialogBench&) = delete;

  // Edits the bench's own record in place, which is why tests that compare afterwards keep a
  // separate stored record.
  bool run() { return dialogue::chooseHotKey(record, Scheme); }

  // The screen while the dialog waited for its key-th keystroke (0 = the first).
  [[nodiscard]] const pc::CellScreen& atWait(std::size_t key) const {
    // Gives the function something to refer to after a failure; being static, it outlives the
    // call.
    static const pc::CellScreen none;
    // The dialog presents the screen exactly once before each keyboard wait.
    const auto& shown = console.screensAtPresent();
    if (key >= shown.size()) {
      ADD_FAILURE() << "the dialog did not wait for keystroke " << key;
      return none;
    }
    return shown[key];
  }

  // Declared before machine because the constructor hands the console to it; members are built in
  // this order and destroyed in the reverse one.
  support::ScriptedConsole console;
  pc::PcMachine machine;
  WindowHandle mainWindow = nullptr;
  config::ConfigRecord record;
  pc::CellScreen before;
};

// "" when both screens hold the same cells, else the first cell that differs.
std::string firstDifference(const pc::CellScreen& a, const pc::CellScreen& b,
                            bool skipDialog = false) {
  for (int row = 0; row < pc::ScreenRows; ++row) {
    for (int column = 0; column < pc::ScreenColumns; ++column) {
      // The upper bounds are exclusive: the dialog covers rows 6 to 17 and columns 10 to 64.
      const bool inDialog = row >= DialogArea.row && row < DialogArea.row + DialogArea.rows &&
                            column >= DialogArea.column &&
                            column < DialogArea.column + DialogArea.columns;
      if (skipDialog && inDialog) continue;
      if (!(a.cell(row, column) == b.cell(row, column))) {
        return "row " + std::to_string(row) + ", column " + std::to_string(column);
      }
    }
  }
  // The cursor is not part of this comparison, so tests that care about it check it separately.
  return "";
}

// The text of one screen row from a column, trailing blanks left out.
std::string textAt(const pc::CellScreen& screen, int row, int column, int width) {
  const auto rows = support::screenText(screen, Region{row, column, 1, width});
  return rows.empty() ? "" : rows.front();
}

std::string attributesAt(const pc::CellScreen& screen, int row, int column, int width) {
  // Unlike textAt, this keeps the full width: one letter for each cell, blank cells included.
  return support::screenAttributes(screen, Region{row, column, 1, width}, Legend).front();
}

// What row 7 of the window shows after a choice, for the given name.
std::string choiceLine(std::string_view name) {
  // This text is 22 characters long, which puts the name at window column 22. Padding to 30 fixes
  // the start of the ESC hint for names of any length: CTRL-Z ends at column 27 and is followed by
  // two blanks.
  std::string line = "   You have selected  ";
  line += name;
  line.resize(30, ' ');
  return line + "Press ESC to EXIT";
}

std::string nameText(const Name& name) {
  std::string text;
  for (std::uint8_t byte : name) {
    // Stops at the first 0, so the filler spaces behind it do not count: CtrlA gives "CTRL-A", six
    // characters.
    if (byte == 0) break;
    text += static_cast<char>(byte);
  }
  return text;
}

// The three hot key fields are left to the caller, since whether they may change depends on the
// keys of the test.
void expectUntouchedFields(const config::ConfigRecord& record, const config::ConfigRecord& stored) {
  EXPECT_EQ(record.passThrough, stored.passThrough);
  EXPECT_EQ(record.passwordKeys, stored.passwordKeys);
  EXPECT_EQ(record.passwordTerminator, stored.passwordTerminator);
}

std::string framed(std::string_view inside) {
  std::string row = "║";
  row += inside;
  // The text must be plain ASCII of at most 53 characters: size() counts bytes, and a longer text
  // would wrap the unsigned subtraction round to a huge count.
  row.append(static_cast<std::size_t>(InteriorWidth) - inside.size(), ' ');
  return row + "║";
}

std::string edge(const char* left, const char* right) {
  std::string row = left;
  // Added in a loop because the line character takes several bytes in UTF-8, so append with a
  // count of one char cannot be used.
  for (int i = 0; i < InteriorWidth; ++i) row += "═";
  return row + right;
}

TEST(HotKeyDialogTest, ShowsItsFramedWindowWithTheStoredNameAndHidesTheCursor) {
  DialogBench bench(recordWithName(CtrlA));
  bench.console.queueKey(pc::keys::Escape);
  ASSERT_TRUE(bench.run());

  // The window is closed again by the time run() returns, so its contents must come from the
  // screen saved at the first wait.
  const pc::CellScreen& shown = bench.atWait(0);
  EXPECT_EQ(support::screenText(shown, DialogArea),
            (std::vector<std::string>{
                edge("╔", "╗"),
                framed(""),
                framed(""),
                framed("             The current Hot Key is CTRL-A"),
                framed(""),
                framed("   If you wish to change it, hold down CTRL or ALT"),
                framed("   key and press a letter for the new Hot-Key."),
                framed(""),
                framed("   Press ESC to leave a current Hot-Key unchanged."),
                framed(""),
                framed(""),
                edge("╚", "╝"),
            }));

  std::vector<std::string> attributes(12, std::string(55, 'D'));
  // Row 3 and column 37 count the frame: they are window row 2 and column 36. The six cells are
  // the length of CTRL-A.
  attributes[3].replace(37, 6, "HHHHHH");
  EXPECT_EQ(support::screenAttributes(shown, DialogArea, Legend), attributes);

  EXPECT_EQ(firstDifference(shown, bench.before, /*skipDialog=*/true), "")
      << "the dialog drew outside its window";
  EXPECT_EQ(support::cursorText(shown), "hidden");
}

TEST(HotKeyDialogTest, PutsBackTheScreenAndTheCursorWhenItCloses) {
  DialogBench bench(recordWithName(UndefA));
  // Two accepted choices redraw row 7 before Escape, so the restore is tested on a window that has
  // changed since it opened.
  bench.console.queueKey(makeKeyCode(0x10, 0x11), Ctrl);
  bench.console.queueKey(makeKeyCode(0x05, 0x00), Alt);
  bench.console.queueKey(pc::keys::Escape);
  ASSERT_TRUE(bench.run());

  EXPECT_EQ(firstDifference(bench.machine.screen(), bench.before), "");
  EXPECT_EQ(bench.machine.screen().cursor(), SeparatorCursor);
  EXPECT_EQ(support::cursorText(bench.machine.screen()), "row 19, column 1");
}

// Opening the dialog puts a space in byte 6 of the stored name, whatever was there, and the name
// on the screen is taken after that. The space hits the 0 of CTRL-A, the letter of UNDEF-A and the
// G of ABCDEFGH, while ALT-A already has a space there. The scan code and mask keep their values.
TEST(HotKeyDialogTest, EscapeAtOnceKeepsTheStoredKeyButSpacesByteSix) {
  struct Case {
    const char* name;
    Name stored;
    Name after;
    const char* shown;
  };
  const Case cases[] = {
      {"CTRL-A loses its 0 byte",
       CtrlA,
       {0x43, 0x54, 0x52, 0x4C, 0x2D, 0x41, 0x20, 0x20},
       "CTRL-A"},
      {"ALT-A unchanged", AltA, AltA, "ALT-A"},
      {"UNDEF-A loses its letter",
       UndefA,
       {0x55, 0x4E, 0x44, 0x45, 0x46, 0x2D, 0x20, 0x00},
       "UNDEF-"},
      {"no 0 byte in the first six",
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
       {'A', 'B', 'C', 'D', 'E', 'F', ' ', 'H'},
       "ABCDEF"},
      {"empty name",
       {0x00, 'X', 'Y', 'Z', 0x00, 0x00, 0x00, 0x00},
       {0x00, 'X', 'Y', 'Z', 0x00, 0x00, 0x20, 0x00},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const config::ConfigRecord stored = recordWithName(c.stored);
    DialogBench bench(stored);
    bench.console.queueKey(pc::keys::Escape);
    ASSERT_TRUE(bench.run());

    EXPECT_EQ(bench.record.hotKeyName, c.after);
    EXPECT_EQ(bench.record.hotKeyScan, stored.hotKeyScan);
    EXPECT_EQ(bench.record.hotKeyShift, stored.hotKeyShift);
    expectUntouchedFields(bench.record, stored);

    const pc::CellScreen& shown = bench.atWait(0);
    // The highlight must cover exactly the name shown, at most six characters. If the space in
    // byte 6 were drawn as part of UNDEF-, there would be a seventh H, which the text comparison
    // would miss because it drops trailing blanks.
    const std::size_t length = std::strlen(c.shown);
    EXPECT_EQ(textAt(shown, StoredNameRow, StoredNameColumn, 17), c.shown);
    EXPECT_EQ(attributesAt(shown, StoredNameRow, StoredNameColumn, 17),
              std::string(length, 'H') + std::string(17 - length, 'D'));
  }
}

TEST(HotKeyDialogTest, AcceptedKeyWritesNameScanCodeAndMask) {
  struct Case {
    const char* name;
    KeyCode key;
    std::uint8_t shiftFlags;
    Name hotKeyName;
    std::uint8_t scanCode;
    std::uint8_t shiftMask;
  };
  // The scan code picks the letter and the character is ignored: Alt+` arrives with 'x', and scan
  // code 0x29 still gives '`'. The prefix depends on the Ctrl and Alt bits together: 4 gives
  // CTRL-, 8 gives ALT-, and both (12) or neither give UNDEF-. For Alt+Q that makes "ALT-Q", a 0
  // in byte 5 and two spaces.
  const Case cases[] = {
      {"Ctrl+A", makeKeyCode(0x1E, 0x01), Ctrl, CtrlA, 0x1E, 4},
      {"Alt+A", makeKeyCode(0x1E, 0x00), Alt, AltA, 0x1E, 8},
      {"A alone", makeKeyCode(0x1E, 'a'), 0, UndefA, 0x1E, 0},
      {"Ctrl+Alt+A", makeKeyCode(0x1E, 0x00), Ctrl | Alt, UndefA, 0x1E, 12},
      {"Ctrl+Shift+A as Ctrl+A", makeKeyCode(0x1E, 0x01), Ctrl | LeftShift, CtrlA, 0x1E, 4},
      {"Alt with Shift, Caps Lock and Insert as Alt+A", makeKeyCode(0x1E, 0x00),
       Alt | LeftShift | CapsLock | InsertOn, AltA, 0x1E, 8},
      {"Shift+A alone", makeKeyCode(0x1E, 'A'), LeftShift, UndefA, 0x1E, 0},
      {"Alt+Q", makeKeyCode(0x10, 0x00), Alt, {'A', 'L', 'T', '-', 'Q', 0, ' ', ' '}, 0x10, 8},
      {"Ctrl+Z", makeKeyCode(0x2C, 0x1A), Ctrl, {'C', 'T', 'R', 'L', '-', 'Z', 0, ' '}, 0x2C, 4},
      {"Ctrl+1", makeKeyCode(0x02, 0x00), Ctrl, {'C', 'T', 'R', 'L', '-', '1', 0, ' '}, 0x02, 4},
      {"Alt+0", makeKeyCode(0x0B, 0x00), Alt, {'A', 'L', 'T', '-', '0', 0, ' ', ' '}, 0x0B, 8},
      {"Alt+/", makeKeyCode(0x35, 0x00), Alt, {'A', 'L', 'T', '-', '/', 0, ' ', ' '}, 0x35, 8},
      {"Ctrl+]", makeKeyCode(0x1B, 0x1D), Ctrl, {'C', 'T', 'R', 'L', '-', ']', 0, ' '}, 0x1B, 4},
      {"= alone", makeKeyCode(0x0D, '='), 0, {'U', 'N', 'D', 'E', 'F', '-', '=', 0}, 0x0D, 0},
      {"Alt+` with a stray character",
       makeKeyCode(0x29, 'x'),
       Alt,
       {'A', 'L', 'T', '-', '`', 0, ' ', ' '},
       0x29,
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const config::ConfigRecord stored = recordWithName(AltA);
    DialogBench bench(stored);
    bench.console.queueKey(c.key, c.shiftFlags);
    bench.console.queueKey(pc::keys::Escape);
    ASSERT_TRUE(bench.run());

    // For the Ctrl keys byte 6 is 0 again here: the space goes in before the first wait, and the
    // choice then overwrites the whole name. Escape does not space it a second time.
    EXPECT_EQ(bench.record.hotKeyName, c.hotKeyName);
    EXPECT_EQ(bench.record.hotKeyScan, c.scanCode);
    EXPECT_EQ(bench.record.hotKeyShift, c.shiftMask);
    expectUntouchedFields(bench.record, stored);

    // Wait 1 comes after the first key was handled and before Escape is read.
    const pc::CellScreen& shown = bench.atWait(1);
    const std::string name = nameText(c.hotKeyName);
    EXPECT_EQ(textAt(shown, ChoiceRow, InteriorLeft, InteriorWidth), choiceLine(name));
    // The eight cells run from the name's first column up to the ESC hint at window column 30.
    EXPECT_EQ(attributesAt(shown, ChoiceRow, ChoiceNameColumn, 8),
              std::string(name.size(), 'H') + std::string(8 - name.size(), 'D'));
    EXPECT_EQ(textAt(shown, StoredNameRow, StoredNameColumn, 17), "ALT-A")
        << "row 2 keeps the name stored at the start";
  }
}

// A character that the terminal may have sent for Alt with a key (its eighth bit set) is
// that key to the dialog; a character without that reading is no key of the table.
TEST(HotKeyDialogTest, EighthBitCharacterIsReadAsAltWithItsKey) {
  struct Case {
    const char* name;
    pc::KeyStroke stroke;
    Name hotKeyName;
    std::uint8_t scanCode;
    std::uint8_t shiftMask;
  };
  const Case cases[] = {
      {"U+00F1 as Alt+Q",
       {0x00F1, 0, pc::KeyReading{0x1000, Alt}},
       {'A', 'L', 'T', '-', 'Q', 0, ' ', ' '},
       0x10,
       8},
      {"U+00B1 as Alt+1",
       {0x00B1, 0, pc::KeyReading{0x0200, Alt}},
       {'A', 'L', 'T', '-', '1', 0, ' ', ' '},
       0x02,
       8},
      {"U+00E9 with no other reading", {0x00E9, 0}, AltA, 0x1E, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const config::ConfigRecord stored = recordWithName(AltA);
    DialogBench bench(stored);
    bench.console.queueStroke(c.stroke);
    bench.console.queueKey(pc::keys::Escape);
    ASSERT_TRUE(bench.run());
    EXPECT_EQ(bench.record.hotKeyName, c.hotKeyName);
    EXPECT_EQ(bench.record.hotKeyScan, c.scanCode);
    EXPECT_EQ(bench.record.hotKeyShift, c.shiftMask);
  }
}

// Character 27 is tested ahead of the table of keys, so Ctrl+[ leaves the dialog although its scan
// code could stand for a hot key.
TEST(HotKeyDialogTest, CharacterTwentySevenEndsTheDialogWhateverTheScanCode) {
  struct Case {
    const char* name;
    KeyCode key;
    std::uint8_t shiftFlags;
  };
  const Case cases[] = {
      {"Escape", pc::keys::Escape, 0},
      {"Ctrl+[ (a key of the table)", makeKeyCode(0x1A, 27), Ctrl},
      {"character 27 without scan code", makeKeyCode(0x00, 27), Alt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ALT-A already has a space in byte 6, so opening the dialog leaves it as it is and the name
    // can be compared whole.
    const config::ConfigRecord stored = recordWithName(AltA);
    DialogBench bench(stored);
    bench.console.queueKey(c.key, c.shiftFlags);
    bench.console.queueKey(makeKeyCode(0x30, 0x02), Ctrl);  // Ctrl+B, must never be read
    ASSERT_TRUE(bench.run());

    EXPECT_EQ(bench.console.keysTaken(), 1U);
    EXPECT_EQ(bench.record.hotKeyName, AltA);
    EXPECT_EQ(bench.record.hotKeyScan, stored.hotKeyScan);
    EXPECT_EQ(bench.record.hotKeyShift, stored.hotKeyShift);
  }
}

TEST(HotKeyDialogTest, KeysOutsideTheTableChangeNeitherScreenNorRecord) {
  struct Case {
    const char* name;
    KeyCode key;
    std::uint8_t shiftFlags;
  };
  // What counts is the scan code, not the character. Alt+1 coded as 0x78 is ignored, while scan
  // code 0x02 is accepted as the key 1, and a letter that comes with scan code 0 is ignored as
  // well.
  const Case cases[] = {
      {"space bar", makeKeyCode(0x39, ' '), 0},
      {"Ctrl+space", makeKeyCode(0x39, ' '), Ctrl},
      {"Enter", pc::keys::Enter, 0},
      {"Tab", pc::keys::Tab, 0},
      {"Backspace", pc::keys::Backspace, 0},
      {"semicolon", makeKeyCode(0x27, ';'), 0},
      {"Alt+semicolon", makeKeyCode(0x27, 0x00), Alt},
      {"F1", pc::keys::F1, 0},
      {"Alt+F1", makeKeyCode(0x68, 0x00), Alt},
      {"Up", pc::keys::Up, 0},
      {"Ctrl+Left", makeKeyCode(0x73, 0x00), Ctrl},
      {"grey Home", makeKeyCode(0x47, 0xE0), 0},
      {"keypad 5", makeKeyCode(0x4C, '5'), 0},
      {"keypad +", makeKeyCode(0x4E, '+'), 0},
      {"keypad Enter", makeKeyCode(0xE0, 0x0D), 0},
      {"Alt+1 as the BIOS codes it", makeKeyCode(0x78, 0x00), Alt},
      {"a letter without scan code", makeKeyCode(0x00, 'a'), Ctrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const config::ConfigRecord stored = recordWithName(UndefA);
    DialogBench bench(stored);
    bench.console.queueKey(c.key, c.shiftFlags);
    bench.console.queueKey(pc::keys::Escape);
    ASSERT_TRUE(bench.run());

    // These are the screens just after and just before the ignored key.
    EXPECT_EQ(firstDifference(bench.atWait(1), bench.atWait(0)), "");
    // The blank in place of the letter comes from opening the dialog, not from the key.
    EXPECT_EQ(bench.record.hotKeyName, (Name{'U', 'N', 'D', 'E', 'F', '-', ' ', 0}));
    EXPECT_EQ(bench.record.hotKeyScan, stored.hotKeyScan);
    EXPECT_EQ(bench.record.hotKeyShift, stored.hotKeyShift);
    expectUntouchedFields(bench.record, stored);
    EXPECT_EQ(bench.console.bellCount(), 0);
  }
}

// Row 7 after a choice is rewritten in a fixed order: the blank line over the old text,
// "You have selected ", the name, "Press ESC to EXIT". Each span is one run of window
// columns written in turn.
TEST(HotKeyDialogTest, ChoiceRewritesRowSevenInItsOrder) {
  DialogBench bench(recordWithName(CtrlA));
  std::vector<int> columns;  // window columns of row 7 written while the first key is handled
  bench.machine.screen().setWriteObserver([&](int row, int column) {
    // A count of 1 means that the first wait has begun and the second has not. This leaves out the
    // drawing of the window before it and the closing after it.
    if (row == ChoiceRow && bench.console.presentCount() == 1)
      columns.push_back(column - InteriorLeft);
  });
  bench.console.queueKey(makeKeyCode(0x10, 0x00), Alt);  // ALT-Q
  bench.console.queueKey(pc::keys::Escape);
  ASSERT_TRUE(bench.run());

  std::vector<std::string> runs;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // A run goes on while each column is one more than the last. After 49 comes 3, not 50, so a
    // new run starts there.
    const std::size_t first = i;
    while (i + 1 < columns.size() && columns[i + 1] == columns[i] + 1) ++i;
    runs.push_back(std::to_string(columns[first]) + "-" + std::to_string(columns[i]));
  }
  // The blank covers 47 cells, the text 18, ALT-Q 5 and the ESC hint 17. Column 21 is written by
  // the blank alone.
  EXPECT_EQ(runs, (std::vector<std::string>{"3-49", "3-20", "22-26", "30-46"}));
}

// Wait n shows the screen after n keys, so the ignored space bar makes waits 2 and 3 look the
// same. ALT-5 is two characters shorter than UNDEF-/ and would leave its last two on the screen if
// the row were not blanked first.
TEST(HotKeyDialogTest, EachChoiceRewritesRowSevenAndOnlyTheLastStays) {
  const config::ConfigRecord stored = recordWithName(CtrlA);
  DialogBench bench(stored);
  bench.console.queueKey(makeKeyCode(0x35, '/'), 0);      // UNDEF-/
  bench.console.queueKey(makeKeyCode(0x06, 0x00), Alt);   // ALT-5, shorter
  bench.console.queueKey(makeKeyCode(0x39, ' '), 0);      // ignored
  bench.console.queueKey(makeKeyCode(0x2C, 0x1A), Ctrl);  // CTRL-Z
  bench.console.queueKey(pc::keys::Escape);
  ASSERT_TRUE(bench.run());

  struct Shown {
    std::size_t wait;
    const char* name;
  };
  const Shown rows[] = {{1, "UNDEF-/"}, {2, "ALT-5"}, {3, "ALT-5"}, {4, "CTRL-Z"}};
  for (const Shown& s : rows) {
    SCOPED_TRACE(s.name);
    const pc::CellScreen& shown = bench.atWait(s.wait);
    EXPECT_EQ(textAt(shown, ChoiceRow, InteriorLeft, InteriorWidth), choiceLine(s.name));
    const std::size_t length = std::strlen(s.name);
    // The three parts add up to the interior's 53 cells: 22 before the name, the name, and 31 less
    // its length after it.
    EXPECT_EQ(attributesAt(shown, ChoiceRow, InteriorLeft, InteriorWidth),
              std::string(22, 'D') + std::string(length, 'H') + std::string(31 - length, 'D'));
    // The upper field keeps the name from the start, even though the record has changed by then.
    EXPECT_EQ(textAt(shown, StoredNameRow, StoredNameColumn, 17), "CTRL-A");
  }

  EXPECT_EQ(bench.record.hotKeyName, (Name{'C', 'T', 'R', 'L', '-', 'Z', 0, ' '}));
  EXPECT_EQ(bench.record.hotKeyScan, 0x2C);
  EXPECT_EQ(bench.record.hotKeyShift, 4);
  expectUntouchedFields(bench.record, stored);
}

TEST(HotKeyDialogTest, WindowThatCannotOpenGivesFalseAndTouchesNothing) {
  const config::ConfigRecord stored = recordWithName(CtrlA);
  DialogBench bench(stored);
  // Set after the bench is built, because the main window has to open normally and the dialog's
  // window is the one that must fail.
  bench.console.setDisplayProblem("the terminal is smaller than 80 x 25");
  bench.console.queueKey(makeKeyCode(0x1E, 0x01), Ctrl);
  // Marked last before the run, so that the writes of building the main window do not count.
  bench.console.markWrites();

  EXPECT_FALSE(bench.run());

  EXPECT_TRUE(bench.console.writesSinceMark().empty());
  EXPECT_EQ(bench.console.keysTaken(), 0U);
  EXPECT_EQ(firstDifference(bench.machine.screen(), bench.before), "");
  EXPECT_EQ(bench.record.hotKeyName, CtrlA) << "byte 6 is only spaced once the dialog shows";
  EXPECT_EQ(bench.record.hotKeyScan, stored.hotKeyScan);
  EXPECT_EQ(bench.record.hotKeyShift, stored.hotKeyShift);
  expectUntouchedFields(bench.record, stored);
  // Taken back before the bench's destructor closes the main window.
  bench.console.setDisplayProblem(std::nullopt);
}

TEST(ReadKeyAndShiftTest, MasksTheShiftFlagsToCtrlAndAltAndNamesThePrefix) {
  struct Case {
    const char* name;
    std::uint8_t shiftFlags;
    std::uint8_t shiftMask;
    const char* prefix;
  };
  // The mask is the flags ANDed with 12: 0xF3 has neither bit and gives 0, 0xF7 gives 4.
  const Case cases[] = {
      {"none", 0x00, 0, "UNDEF-"},
      {"Ctrl", Ctrl, 4, "CTRL-"},
      {"Alt", Alt, 8, "ALT-"},
      {"Ctrl and Alt", Ctrl | Alt, 12, "UNDEF-"},
      {"every other bit", 0xF3, 0, "UNDEF-"},
      {"Ctrl among all others", 0xF7, 4, "CTRL-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScriptedConsole console;
    // Not passed to readKeyAndShift, yet it must exist: the call has no console argument and
    // reaches the scripted keyboard through the machine.
    pc::PcMachine machine(console, pc::DisplayKind::Colour);
    console.queueKey(makeKeyCode(0x1E, 0x01), c.shiftFlags);

    // Seven bytes hold the longest prefix, "UNDEF-", and its 0. The fill makes sure that the 0
    // found by the comparison was written by the call.
    char prefix[7];
    std::memset(prefix, 'x', sizeof prefix);
    const dialogue::KeyAndShift key = dialogue::readKeyAndShift(prefix);

    // The character and scan code come through as queued, even where the flags do not suit them.
    EXPECT_EQ(key.character, 0x01);
    EXPECT_EQ(key.scanCode, 0x1E);
    EXPECT_EQ(key.shiftMask, c.shiftMask);
    EXPECT_STREQ(prefix, c.prefix);
    EXPECT_EQ(console.keysTaken(), 1U);
  }
}

}  // namespace
