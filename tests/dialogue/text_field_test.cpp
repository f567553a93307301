/*
 * Drives the text fields wn_gtext, wn_ghidden and wns_gedit with scripted keys on a simulated PC
 * and checks what they return, store, draw and beep. A field call runs until an ending key, so a
 * test queues its keys first and examines the edit afterwards. At each key wait the console saves
 * a copy of the screen and the cells written since the last wait; snapshot 0 is therefore the
 * first drawing, and snapshot k the state after k keys were read. Table-driven tests build a new
 * machine for each row, so bells, keys and snapshots start from nothing.
 */
#include "dialogue/text_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "screen/bios.h"
#include "screen/cell_screen.h"
#include "screen/pc_keys.h"
#include "screen/pc_machine.h"
#include "screen/window_kit.h"
#include "support/screen_snapshot.h"
#include "support/scripted_console.h"

namespace {

using pc::CursorPosition;
using pc::CursorShape;
namespace keys = pc::keys;

constexpr Attribute MainAttr = 0x13;
constexpr Attribute FieldAttr = 0x70;

// The file-name field as the program asks for it, in a main window at the top-left corner
// with a 78-column interior: cell i of the field is at screen (6, 46 + i).
constexpr int NameRow = 5;
constexpr int NameColumn = 25;
constexpr const char* NamePrompt = "File To Be Altered  ";
// The field begins right behind the prompt, so 20 has to equal the length of NamePrompt and must
// change with it. 25 + 20 gives window column 45, and the window frame adds one more to reach
// screen column 46.
constexpr int NameFieldColumn = NameColumn + 20;
constexpr int NameWidth = 30;
constexpr char NameFill = '_';
constexpr const char* NameHelp = "Enter file name to be configured or ESC to Quit.";

// The password field.
constexpr int PasswordRow = 12;
constexpr int PasswordColumn = 24;
constexpr const char* PasswordPrompt = "Enter Password  ";
// Here 16 is the length of PasswordPrompt: 24 + 16 = 40 in the window, so the first password cell
// is at screen column 41.
constexpr int PasswordFieldColumn = PasswordColumn + 16;
constexpr int PasswordWidth = 8;

// A field shows the editing shape while it takes keys and the full shape once a character has been
// refused because no cell is left. It leaves the normal shape behind when it returns, whatever
// shape was set before the call.
constexpr CursorShape ColourEditing{4, 7};
constexpr CursorShape ColourFull{0, 4};
constexpr CursorShape ColourNormal{6, 7};

// Thirty characters: exactly fills the file-name field.
const std::string FullName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";

// In a key code the high byte is the scan code and the low byte the character. Ctrl-M therefore
// carries Enter's character 0x0D with another scan code, and Alt-X has character 0 because it
// types nothing.
constexpr KeyCode CtrlA = 0x1E01;
constexpr KeyCode CtrlM = 0x320D;
constexpr KeyCode CtrlBracket = 0x1A1B;
constexpr KeyCode AltX = 0x2D00;
// 0x82 is 130, and the scan code is 0 because the character comes from a number typed on the
// keypad and not from one key.
constexpr KeyCode AltKeypad130 = 0x0082;
constexpr KeyCode CtrlBackspace = 0x0E7F;
constexpr KeyCode CtrlH = 0x2308;
// This has the same character as Tab, 0x09, but a different scan code (Tab is 0x0F09). The tests
// use it to show that a field recognises Tab by the whole code and not by its character.
constexpr KeyCode CtrlI = 0x1709;
// Keypad keys with Num Lock on: a cursor key's scan code with a digit's character.
constexpr KeyCode Keypad8 = 0x4838;
constexpr KeyCode Keypad6 = 0x4D36;
constexpr KeyCode Keypad7 = 0x4737;
constexpr KeyCode Keypad1 = 0x4F31;
constexpr KeyCode KeypadPoint = 0x532E;
constexpr KeyCode Keypad0 = 0x5230;
constexpr KeyCode Keypad4 = 0x4B34;
constexpr KeyCode Keypad2 = 0x5032;

// A key sequence written as text and key codes: keys({"AB", keys::Left, "X"}).
struct KeyPart {
  KeyPart(const char* text) {  // NOLINT: implicit on purpose, for readable tables
    // The cast keeps bytes above 0x7F positive where char is signed; without it such a byte would
    // be sign-extended and its code would gain a high byte of 0xFF.
    for (const char* c = text; *c != '\0'; ++c) codes.push_back(static_cast<std::uint8_t>(*c));
  }
  KeyPart(const std::string& text) : KeyPart(text.c_str()) {}  // NOLINT
  KeyPart(KeyCode code) : codes{code} {}                       // NOLINT
  std::vector<KeyCode> codes;
};

// Joins the parts in the order given, one code for each character of a string: {"AB", keys::Enter}
// becomes three codes, 0x41, 0x42 and Enter's.
std::vector<KeyCode> keySequence(std::initializer_list<KeyPart> parts) {
  std::vector<KeyCode> all;
  for (const KeyPart& part : parts) all.insert(all.end(), part.codes.begin(), part.codes.end());
  return all;
}

// Gives the text exactly width characters, because a field hands back and displays its full width
// and not just what was typed. A text longer than width would be cut by the resize.
std::string padded(const std::string& text, int width, char pad) {
  std::string result = text;
  result.resize(static_cast<std::size_t>(width), pad);
  return result;
}

// What the display showed at one keyboard wait, and which cells were written since the
// wait before (so the writes listed at wait k + 1 are the ones key k caused).
struct Shown {
  // Held by value, so later drawing on the live screen does not alter what was recorded for this
  // wait.
  pc::CellScreen screen;
  std::vector<CursorPosition> writes;
};

class RecordingConsole : public support::ScriptedConsole {
 public:
  // The writes have to be read before the mark is moved, since moving it first would leave each
  // snapshot with an empty list. The base class is called last, so the recording is finished
  // before it does its own part.
  void present(const pc::CellScreen& screen) override {
    shown_.push_back({screen, writesSinceMark()});
    markWrites();
    ScriptedConsole::present(screen);
  }
  [[nodiscard]] const std::vector<Shown>& shown() const { return shown_; }

 private:
  std::vector<Shown> shown_;
};

// The raw characters of width cells from a screen position.
std::string cellsAt(const pc::CellScreen& screen, int row, int column, int width) {
  // Nothing is clipped here, so the caller must ask for cells that lie on the screen. Cells are
  // returned as stored, which lets the picture tests compare control and high characters too.
  std::string text;
  for (int cell = 0; cell < width; ++cell)
    text += static_cast<char>(screen.cell(row, column + cell).character);
  return text;
}

std::string nameCells(const pc::CellScreen& screen) {
  return cellsAt(screen, NameRow + 1, NameFieldColumn + 1, NameWidth);
}

// The field cell under the hardware cursor, or -1 when the cursor is not on the field's row.
int nameCursorCell(const pc::CellScreen& screen) {
  if (screen.cursor().row != NameRow + 1) return -1;
  // Screen column 46 gives cell 0 and column 52 gives cell 6. Neither end is checked, so a cursor
  // outside the field yields a number outside 0 to 29, which fails the comparison in the test.
  return screen.cursor().column - (NameFieldColumn + 1);
}

// A PC with the program's main window open, its display recorded at every key wait.
struct FieldPc {
  // The order matters: the write watch is set before the kit starts, so the drawing of the main
  // window is recorded too and turns up in the writes of wait 0. The constructor cannot report a
  // failed window, so mainWindow may be null until a test checks it.
  explicit FieldPc(pc::DisplayKind display = pc::DisplayKind::Colour) : machine(console, display) {
    console.watchWrites(machine.screen());
    wn_startup();
    mainWindow = wn_create(0, 0, 0, 78, 23, MainAttr, MainAttr);
  }
  // Members are destroyed after this body has run, so the kit shuts down while the machine and
  // console it draws on still exist.
  ~FieldPc() { wn_shutdown(); }
  FieldPc(const FieldPc&) = delete;
  FieldPc& operator=(const FieldPc&) = delete;

  [[nodiscard]] pc::CellScreen& screen() { return machine.screen(); }

  // The file-name field on `initial`, the buffer then holding the text handed back.
  int editName(const std::string& initial, std::string& text) {
    char buffer[100];
    // The '#' filling makes stray writes visible: a byte beyond the copied text that the field
    // leaves alone still holds '#'.
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, initial.c_str());
    // Read after the copy because a long default reaches this far. The 37-character path in the
    // key table puts 'O' at index 31, while "ZOD.COM" leaves '#' there; either must survive the
    // call.
    const char pastTerminator = buffer[NameWidth + 1];
    const int result = wn_gtext(2, nullptr, 0, mainWindow, NameRow, NameColumn, NamePrompt,
                                FieldAttr, NameFill, NameWidth, buffer, NameHelp, "");
    text = buffer;
    // A result of 0 means that no edit took place, so the buffer has not been filled to the
    // field's width and these two checks do not apply.
    if (result != 0) {
      EXPECT_EQ(buffer[NameWidth], '\0');
      EXPECT_EQ(buffer[NameWidth + 1], pastTerminator) << "nothing written past the terminator";
    }
    return result;
  }

  // The console must stay declared before the machine, which is constructed with a reference to
  // it. Members are built in declaration order and destroyed in reverse.
  RecordingConsole console;
  pc::PcMachine machine;
  WindowHandle mainWindow = nullptr;
};

class TextFieldTest : public ::testing::Test, public FieldPc {
 protected:
  // The window is checked here because a fatal assertion returns from its function and cannot be
  // used in a constructor. A failure in SetUp also keeps the test body from running.
  void SetUp() override { ASSERT_NE(mainWindow, nullptr); }
};

// Restores the default picture heap when a test is done with its own.
struct HeapGuard {
  // The exchange happens in the initialiser: setPictureHeap installs the new heap and returns the
  // one it replaced, which the destructor puts back even when a fatal assertion leaves the test
  // early.
  explicit HeapGuard(dialogue::PictureHeap heap) : previous(dialogue::setPictureHeap(heap)) {}
  ~HeapGuard() { dialogue::setPictureHeap(previous); }
  dialogue::PictureHeap previous;
};

TEST_F(TextFieldTest, DrawsThePromptInTheWindowAttributeAndTheFieldInItsOwn) {
  // This is a copy and not a reference, since it has to keep the screen as it was before the field
  // was drawn.
  const pc::CellScreen before = screen();
  // A shape the field does not use itself, so finding the normal shape at the end proves that the
  // field set it and did not merely leave the cursor alone.
  bios::setCursorShape(1, 2);
  console.queueKey(keys::Enter);
  std::string text;
  ASSERT_EQ(editName("ZOD.COM", text), 13);

  const pc::CellScreen& atFirstKey = console.shown().front().screen;
  // One row of 50 cells: 20 of prompt from screen column 26 and 30 of field from column 46, ending
  // at column 75.
  const support::Region line{NameRow + 1, NameColumn + 1, 1, 50};
  EXPECT_EQ(support::screenText(atFirstKey, line),
            std::vector<std::string>{"File To Be Altered  ZOD.COM_______________________"});
  EXPECT_EQ(support::screenAttributes(atFirstKey, line, {{MainAttr, 'M'}, {FieldAttr, 'F'}}),
            std::vector<std::string>{std::string(20, 'M') + std::string(30, 'F')});
  EXPECT_EQ(atFirstKey.cursor(), (CursorPosition{NameRow + 1, NameFieldColumn + 1}));
  EXPECT_EQ(atFirstKey.cursorShape(), ColourEditing);

  // Nothing outside the prompt and the field changes, and the field stays drawn.
  for (int row = 0; row < pc::ScreenRows; ++row) {
    for (int column = 0; column < pc::ScreenColumns; ++column) {
      // Columns 26 to 75 are the 50 cells of the prompt and field. Each other cell of the screen
      // must equal the copy taken before the call, in attribute as well as character.
      const bool onLine = row == NameRow + 1 && column > NameColumn && column <= 75;
      if (onLine) continue;
      ASSERT_EQ(screen().cell(row, column), before.cell(row, column))
          << "row " << row << ", column " << column;
    }
  }
  EXPECT_EQ(support::screenText(screen(), line), support::screenText(atFirstKey, line));
  EXPECT_EQ(screen().cursorShape(), ColourNormal);
}

// Each row: the file-name field on `initial`, the keys, and what came of them. `cells` is
// the field as shown at the last key wait (padded with the fill), `text` the buffer handed
// back (padded with spaces), `shape` and `cursor` the cursor at the last key wait.
TEST(TextFieldKeyTest, EachKeyOfTheTable) {
  struct Case {
    const char* name;
    std::string initial;
    std::vector<KeyCode> keys;
    // Enter and Escape come back as their bare characters, 13 and 27, even when typed as Ctrl-M or
    // Ctrl-[. The other ending keys come back as whole key codes: Tab is 0x0F09 = 3849, Up is
    // 0x4800 = 18432.
    int result;
    // An empty cell and a typed fill character both come back as a space, which is why this
    // differs from cells: typing "A_B" shows "A_B" but returns "A B". In the other direction,
    // spaces in the initial text are drawn as the fill.
    std::string text;
    std::string cells;
    int bells;
    CursorShape shape;
    // Counted from 0, so the last cell is 29. A full field also reports 29, because the cursor
    // stays on the last cell when there is no further cell to move to.
    int cursor;
  };
  const std::string allButLast = FullName.substr(0, 29);
  // Being on the last cell and being full look alike until the next key. End then "X" stores X in
  // cell 29, but End, Right, "x" is refused with a bell, because Right moved past the last cell.
  // Several rows type a character after the key under test for this reason. From the full state,
  // Left, Backspace, Delete and Insert all act on or return to cell 29, and the shape shows full
  // only after a refusal.
  const Case cases[] = {
      {"Enter accepts the default name",
       "ZOD.COM",
       {keys::Enter},
       13,
       "ZOD.COM",
       "ZOD.COM",
       0,
       ColourEditing,
       0},
      {"typing overwrites from the first cell", "ZOD.COM", keySequence({"AB.COM", keys::Enter}), 13,
       "AB.COMM", "AB.COMM", 0, ColourEditing, 6},
      {"an underscore typed comes back as a space", "", keySequence({"A_B", keys::Enter}), 13,
       "A B", "A_B", 0, ColourEditing, 3},
      {"the ends of the printable range are stored", "ZOD.COM", keySequence({" ~", keys::Enter}),
       13, " ~D.COM", " ~D.COM", 0, ColourEditing, 2},
      {"Escape keeps the edited text", "ZOD.COM", keySequence({"X", keys::Escape}), 27, "XOD.COM",
       "XOD.COM", 0, ColourEditing, 1},
      {"Ctrl-M ends like Enter", "ZOD.COM", keySequence({"X", CtrlM}), 13, "XOD.COM", "XOD.COM", 0,
       ColourEditing, 1},
      {"Ctrl-[ ends like Escape", "ZOD.COM", keySequence({"X", CtrlBracket}), 27, "XOD.COM",
       "XOD.COM", 0, ColourEditing, 1},
      {"Tab", "ZOD.COM", keySequence({"X", keys::Tab}), 3849, "XOD.COM", "XOD.COM", 0,
       ColourEditing, 1},
      {"Shift-Tab", "ZOD.COM", keySequence({"X", keys::ShiftTab}), 3840, "XOD.COM", "XOD.COM", 0,
       ColourEditing, 1},
      {"Up", "ZOD.COM", keySequence({"X", keys::Up}), 18432, "XOD.COM", "XOD.COM", 0, ColourEditing,
       1},
      {"Down", "ZOD.COM", keySequence({"X", keys::Down}), 20480, "XOD.COM", "XOD.COM", 0,
       ColourEditing, 1},
      {"initial content longer than the field",
       "C:\\LONG DIRECTORY NAME\\SUBDIR\\ZOD.COM",
       {keys::Enter},
       13,
       "C:\\LONG DIRECTORY NAME\\SUBDIR\\",
       "C:\\LONG_DIRECTORY_NAME\\SUBDIR\\",
       0,
       ColourEditing,
       0},
      {"Right moves without changing a cell", "ZOD.COM",
       keySequence({keys::Right, keys::Right, "X", keys::Enter}), 13, "ZOX.COM", "ZOX.COM", 0,
       ColourEditing, 3},
      {"Right past the last cell fills the field; another Right does nothing", "",
       keySequence({keys::End, keys::Right, keys::Right, "x", keys::Enter}), 13, "", "", 1,
       ColourFull, 29},
      {"a character typed into a full field is refused", "",
       keySequence({FullName, "x", keys::Enter}), 13, FullName, FullName, 1, ColourFull, 29},
      {"Backspace after it empties the last cell", "",
       keySequence({FullName, "x", keys::Backspace, keys::Enter}), 13, allButLast, allButLast, 1,
       ColourEditing, 29},
      {"Right in a full field brings back the editing cursor", "",
       keySequence({FullName, "x", keys::Right, keys::Enter}), 13, FullName, FullName, 1,
       ColourEditing, 29},
      {"Home brings back the editing cursor", "",
       keySequence({FullName, "x", keys::Home, keys::Enter}), 13, FullName, FullName, 1,
       ColourEditing, 0},
      {"End keeps the full-field cursor", "", keySequence({FullName, "x", keys::End, keys::Enter}),
       13, FullName, FullName, 1, ColourFull, 29},
      {"F1 keeps the full-field cursor", "",
       keySequence({FullName, "x", keys::F1, "q", keys::Enter}), 13, FullName, FullName, 1,
       ColourFull, 29},
      {"Left in a full field brings back the editing cursor", "",
       keySequence({FullName, "x", keys::Left, keys::Enter}), 13, FullName, FullName, 1,
       ColourEditing, 29},
      {"Backspace and Left on the first cell do nothing", "ZOD.COM",
       keySequence({keys::Backspace, keys::Left, keys::Enter}), 13, "ZOD.COM", "ZOD.COM", 0,
       ColourEditing, 0},
      {"Backspace empties the cell before the cursor", "ZOD.COM",
       keySequence({"AB", keys::Backspace, keys::Enter}), 13, "A D.COM", "A_D.COM", 0,
       ColourEditing, 1},
      {"Ctrl-H empties the cell before the cursor as Backspace does", "ZOD.COM",
       keySequence({"AB", CtrlH, keys::Enter}), 13, "A D.COM", "A_D.COM", 0, ColourEditing, 1},
      {"Ctrl-I is not Tab: a control character, refused", "ZOD.COM",
       keySequence({"X", CtrlI, keys::Enter}), 13, "XOD.COM", "XOD.COM", 1, ColourEditing, 1},
      {"keypad digits with Num Lock are characters, not the keys that share their scan codes",
       "ZOD.COM",
       keySequence({Keypad8, Keypad6, Keypad7, KeypadPoint, Keypad0, Keypad4, Keypad1, Keypad2,
                    keys::Enter}),
       13, "867.0412", "867.0412", 0, ColourEditing, 8},
      {"Left moves back without emptying", "ZOD.COM",
       keySequence({"AB", keys::Left, "X", keys::Enter}), 13, "AXD.COM", "AXD.COM", 0,
       ColourEditing, 2},
      {"Home goes to the first cell", "ZOD.COM", keySequence({"AB", keys::Home, "Q", keys::Enter}),
       13, "QBD.COM", "QBD.COM", 0, ColourEditing, 1},
      {"End goes to the last cell", "ZOD.COM", keySequence({keys::End, "X", keys::Enter}), 13,
       "ZOD.COM" + std::string(22, ' ') + "X", "ZOD.COM" + std::string(22, '_') + "X", 0,
       ColourEditing, 29},
      {"Delete on the first cell", "ZOD.COM", keySequence({keys::Delete, keys::Enter}), 13,
       "OD.COM", "OD.COM", 0, ColourEditing, 0},
      {"Delete in the middle", "ZOD.COM",
       keySequence({keys::Right, keys::Right, keys::Right, keys::Delete, keys::Enter}), 13,
       "ZODCOM", "ZODCOM", 0, ColourEditing, 3},
      {"Delete on the last cell", FullName, keySequence({keys::End, keys::Delete, keys::Enter}), 13,
       allButLast, allButLast, 0, ColourEditing, 29},
      {"Delete in a full field empties the last cell and moves onto it", "",
       keySequence({FullName, keys::Delete, "x", keys::Enter}), 13, allButLast + "x",
       allButLast + "x", 0, ColourEditing, 29},
      {"Insert on the first cell of a full line loses the last character", FullName,
       keySequence({keys::Insert, keys::Enter}), 13, " " + allButLast, " " + allButLast, 0,
       ColourEditing, 0},
      {"Insert in the middle puts a space, not the fill", "ZOD.COM",
       keySequence({keys::Right, keys::Right, keys::Right, keys::Insert, keys::Enter}), 13,
       "ZOD .COM", "ZOD .COM", 0, ColourEditing, 3},
      {"Insert on the last cell", FullName, keySequence({keys::End, keys::Insert, keys::Enter}), 13,
       allButLast + " ", allButLast + " ", 0, ColourEditing, 29},
      {"Delete brings back the editing cursor", "",
       keySequence({FullName, "x", keys::Delete, keys::Enter}), 13, allButLast, allButLast, 1,
       ColourEditing, 29},
      {"Insert keeps the full-field cursor", "",
       keySequence({FullName, "x", keys::Insert, keys::Enter}), 13, allButLast + " ",
       allButLast + " ", 1, ColourFull, 29},
      {"Insert in a full field moves onto the last cell", "",
       keySequence({FullName, keys::Insert, "x", keys::Enter}), 13, allButLast + "x",
       allButLast + "x", 0, ColourEditing, 29},
      {"Ctrl-A is refused", "ZOD.COM", keySequence({CtrlA, keys::Enter}), 13, "ZOD.COM", "ZOD.COM",
       1, ColourEditing, 0},
      {"character 0x7F is refused", "ZOD.COM", keySequence({CtrlBackspace, keys::Enter}), 13,
       "ZOD.COM", "ZOD.COM", 1, ColourEditing, 0},
      {"a character above 0x7E is refused", "ZOD.COM", keySequence({AltKeypad130, keys::Enter}), 13,
       "ZOD.COM", "ZOD.COM", 1, ColourEditing, 0},
      {"F2, PgUp and Alt-X are ignored without a bell", "ZOD.COM",
       keySequence({keys::F2, keys::PageUp, AltX, keys::Enter}), 13, "ZOD.COM", "ZOD.COM", 0,
       ColourEditing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldPc pc;
    pc.console.queueKeys(c.keys);
    std::string text;
    EXPECT_EQ(pc.editName(c.initial, text), c.result);
    EXPECT_EQ(text, padded(c.text, NameWidth, ' '));
    // With the ending key last in the row, an empty queue shows that no earlier key ended the
    // edit. A field that stopped too soon would leave keys behind.
    EXPECT_EQ(pc.console.keysLeft(), 0u);
    EXPECT_EQ(pc.console.bellCount(), c.bells);
    // The last snapshot is taken just before the ending key is read, so it shows the effect of the
    // keys before it and not the clean-up the field does on its way out.
    const pc::CellScreen& last = pc.console.shown().back().screen;
    EXPECT_EQ(nameCells(last), padded(c.cells, NameWidth, NameFill));
    EXPECT_EQ(last.cursorShape(), c.shape);
    EXPECT_EQ(nameCursorCell(last), c.cursor);
  }
}

// After the first drawing, a key rewrites only the cells it changes.
TEST(TextFieldWritesTest, AKeyRewritesOnlyTheCellsItChanges) {
  struct Case {
    const char* name;
    bool hidden;
    std::string initial;
    std::vector<KeyCode> before;
    KeyCode key;
    // The cells are listed in ascending order and counted from 0. Delete and Insert rewrite from
    // the cursor to the end of the field, even where a cell keeps its look: Delete on the first
    // cell of "ZOD.COM" lists all 30.
    std::vector<int> cells;
  };
  // Both ends are included, so range(27, 29) is 27, 28, 29.
  auto range = [](int first, int last) {
    std::vector<int> cells;
    for (int cell = first; cell <= last; ++cell) cells.push_back(cell);
    return cells;
  };
  const Case cases[] = {
      {"a typed character", false, "ZOD.COM", keySequence({"AB"}), 'X', {2}},
      {"a typed character, hidden", true, "ZOD.COM", keySequence({"AB"}), 'X', {2}},
      {"Backspace", false, "ZOD.COM", keySequence({"ABC"}), keys::Backspace, {2}},
      {"Backspace, hidden", true, "ZOD.COM", keySequence({"ABC"}), keys::Backspace, {2}},
      {"Delete on the first cell", false, "ZOD.COM", {}, keys::Delete, range(0, 29)},
      {"Delete near the end",
       false,
       "ZOD.COM",
       {keys::End, keys::Left, keys::Left},
       keys::Delete,
       range(27, 29)},
      {"Delete in a full field", false, FullName, {keys::End, keys::Right}, keys::Delete, {29}},
      {"Insert near the end, hidden",
       true,
       "ZOD.COM",
       {keys::End, keys::Left, keys::Left, keys::Left},
       keys::Insert,
       range(26, 29)},
      {"Insert on the first cell", false, "ZOD.COM", {}, keys::Insert, range(0, 29)},
      {"Insert on the last cell", false, "ZOD.COM", {keys::End}, keys::Insert, {29}},
      {"Left", false, "ZOD.COM", {keys::End}, keys::Left, {}},
      {"Right", false, "ZOD.COM", {}, keys::Right, {}},
      {"Home", false, "ZOD.COM", {keys::End}, keys::Home, {}},
      {"a refused character", false, "ZOD.COM", {}, CtrlA, {}},
      {"a character typed into a full field", false, FullName, {keys::End, keys::Right}, 'x', {}},
      {"F2", false, "ZOD.COM", {}, keys::F2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldPc pc;
    pc.console.queueKeys(c.before);
    pc.console.queueKey(c.key);
    pc.console.queueKey(keys::Enter);
    char buffer[NameWidth + 1];
    std::strcpy(buffer, c.initial.c_str());
    // Both functions take the same arguments, so one call below serves the shown and the hidden
    // rows.
    auto edit = c.hidden ? wn_ghidden : wn_gtext;
    ASSERT_EQ(edit(2, nullptr, 0, pc.mainWindow, NameRow, NameColumn, NamePrompt, FieldAttr,
                   NameFill, NameWidth, buffer, NameHelp, ""),
              13);

    // Wait 0 comes before any key, so the writes of key number n, counted from 0, are found at
    // wait n + 1. With "AB" typed before 'X', X is key 2 and its writes are at index 3. The Enter
    // queued behind it makes sure that this wait exists.
    const Shown& next = pc.console.shown().at(c.before.size() + 1);
    std::vector<int> cells;
    for (const CursorPosition& write : next.writes) {
      EXPECT_EQ(write.row, NameRow + 1);
      EXPECT_EQ(next.screen.cell(write.row, write.column).attribute, FieldAttr);
      cells.push_back(write.column - (NameFieldColumn + 1));
    }
    // Sorting makes the order in which the field writes irrelevant. It drops no duplicates, so a
    // cell written twice would still fail the comparison.
    std::sort(cells.begin(), cells.end());
    EXPECT_EQ(cells, c.cells);
  }
}

TEST(TextFieldShapeTest, CursorShapesOnMonochromeAndColourDisplays) {
  struct Case {
    const char* name;
    pc::DisplayKind display;
    CursorShape editing;
    CursorShape full;
    CursorShape normal;
  };
  const Case cases[] = {
      {"colour", pc::DisplayKind::Colour, {4, 7}, {0, 4}, {6, 7}},
      {"monochrome", pc::DisplayKind::Monochrome, {7, 13}, {0, 7}, {12, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldPc pc(c.display);
    bios::setCursorShape(1, 2);
    pc.console.queueKeys(keySequence({keys::End, keys::Right, "x", keys::Backspace, keys::Enter}));
    std::string text;
    ASSERT_EQ(pc.editName("", text), 13);
    // One shape for each key read. The third, seen when "x" is read, is still the editing shape
    // although Right has already filled the field; the refusal of "x" brings the full shape, and
    // Backspace takes it away again.
    EXPECT_EQ(pc.console.shapesAtTakeKey(),
              (std::vector<CursorShape>{c.editing, c.editing, c.editing, c.full, c.editing}));
    EXPECT_EQ(pc.screen().cursorShape(), c.normal);
  }
}

// The field puts back the hardware cursor and the window's cursor-follow setting it found.
TEST(TextFieldCursorTest, CursorAndFollowSettingComeBack) {
  for (int follow : {0, 1}) {
    SCOPED_TRACE(follow == 0 ? "cursor not following" : "cursor following");
    FieldPc pc;
    wn_sync(pc.mainWindow, follow);
    // A place well outside the field, set after wn_sync, so the final check can tell a restored
    // cursor from one left at the field or moved by the window.
    bios::setCursorPosition(0, 3, 4);
    pc.console.queueKeys(keySequence({"A", keys::Enter}));
    std::string text;
    ASSERT_EQ(pc.editName("", text), 13);

    ASSERT_EQ(pc.console.shown().size(), 2u);
    EXPECT_EQ(pc.console.shown()[0].screen.cursor(),
              (CursorPosition{NameRow + 1, NameFieldColumn + 1}));
    EXPECT_EQ(pc.console.shown()[1].screen.cursor(),
              (CursorPosition{NameRow + 1, NameFieldColumn + 2}));
    EXPECT_EQ(pc.screen().cursor(), (CursorPosition{3, 4}));
    EXPECT_EQ(wn_cursorfollows(pc.mainWindow), follow);
  }
}

// Typed characters never reach the screen: every field cell only ever shows the fill.
TEST_F(TextFieldTest, HiddenPasswordShowsNothingButTheCursorMoving) {
  console.queueKeys(keySequence({"abc", keys::Enter}));
  char buffer[PasswordWidth + 1] = "";
  ASSERT_EQ(
      wn_ghidden(2, nullptr, 0, mainWindow, PasswordRow, PasswordColumn, PasswordPrompt, FieldAttr,
                 ' ', PasswordWidth, buffer, "Enter Password (Maximum 8 Characters)", ""),
      13);
  EXPECT_EQ(std::string(buffer), "abc     ");

  const std::vector<Shown>& shown = console.shown();
  // Three letters and Enter make four waits, the first before any letter is typed.
  ASSERT_EQ(shown.size(), 4u);
  const int fieldRow = PasswordRow + 1;
  const int firstCell = PasswordFieldColumn + 1;
  for (std::size_t wait = 0; wait < shown.size(); ++wait) {
    SCOPED_TRACE("key wait " + std::to_string(wait));
    for (int row = 0; row < pc::ScreenRows; ++row) {
      for (int column = 0; column < pc::ScreenColumns; ++column) {
        // The fill is a space here, so the whole screen has to stay equal to the first snapshot. A
        // typed letter that showed even for one wait would fail.
        ASSERT_EQ(shown[wait].screen.cell(row, column), shown[0].screen.cell(row, column))
            << "row " << row << ", column " << column;
      }
    }
    // The cursor is the one thing that tells the user a key was taken: it moves one cell for each
    // letter, reaching cell 3 when Enter is read.
    EXPECT_EQ(shown[wait].screen.cursor(),
              (CursorPosition{fieldRow, firstCell + static_cast<int>(wait)}));
  }
  EXPECT_EQ(cellsAt(screen(), fieldRow, firstCell, PasswordWidth), std::string(8, ' '));
}

// The hidden form edits exactly like the shown one; only the screen never learns the text.
TEST_F(TextFieldTest, HiddenFieldEditsAsShownOneButDrawsOnlyTheFill) {
  console.queueKeys(keySequence(
      {"ab", keys::Backspace, keys::Insert, keys::Delete, keys::End, "z", keys::Enter}));
  char buffer[PasswordWidth + 1] = "secret";
  ASSERT_EQ(wn_ghidden(2, nullptr, 0, mainWindow, PasswordRow, PasswordColumn, PasswordPrompt,
                       FieldAttr, '*', PasswordWidth, buffer, "", ""),
            13);
  // "ab" gives "abcret", and Backspace empties cell 1. Insert puts a space there and pushes the
  // rest right, Delete takes it out again, and End with "z" fills cell 7. The result is "a cret
  // z", with the emptied cells 1 and 6 returned as spaces.
  EXPECT_EQ(std::string(buffer), "a cret z");

  // The writes listed from the second wait on are the keys' own: "ab", Backspace, Insert
  // and Delete on cell 1 (seven cells each) and "z".
  const std::vector<Shown>& shown = console.shown();
  int fieldWrites = 0;
  for (std::size_t wait = 0; wait < shown.size(); ++wait) {
    EXPECT_EQ(cellsAt(shown[wait].screen, PasswordRow + 1, PasswordFieldColumn + 1, PasswordWidth),
              "********");
    // The writes of the first wait contain the drawing of the window, the prompt and the field,
    // which no key caused.
    if (wait == 0) continue;
    for (const CursorPosition& write : shown[wait].writes) {
      if (write.row == PasswordRow + 1 && write.column > PasswordFieldColumn) ++fieldWrites;
    }
  }
  EXPECT_EQ(fieldWrites, 2 + 1 + 7 + 7 + 1) << "the keys did rewrite the cells, with the fill";
  EXPECT_EQ(cellsAt(screen(), PasswordRow + 1, PasswordFieldColumn + 1, PasswordWidth), "********");
}

// Each row: the help text, whether the help line shows for F1. The key read while it shows
// must not be taken as input, and what it covered comes back.
TEST(TextFieldHelpTest, F1ShowsTheHelpLineUntilTheNextKey) {
  struct Case {
    const char* name;
    // An absent value is passed as a null pointer, which keeps "no help text" apart from an empty
    // one.
    std::optional<std::string> help;
    bool helpWindowFails;
    bool shows;
  };
  const Case cases[] = {
      {"a help text", std::string(NameHelp), false, true},
      {"a help text of 80 characters", std::string(80, 'h'), false, true},
      {"a help text of 81 characters", std::string(81, 'h'), false, false},
      {"an empty help text", std::string(), false, false},
      {"no help text", std::nullopt, false, false},
      {"a help window that cannot be opened", std::string(NameHelp), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldPc pc;
    // Set once FieldPc has opened the main window, so the window that fails to open is the one for
    // the help line.
    if (c.helpWindowFails) pc.console.setDisplayProblem("the terminal is too small");
    // There are three waits in either case. With the help line up, "x" just closes it; without it
    // F1 does nothing and "x" is typed into cell 0, giving "xOD.COM".
    pc.console.queueKeys(keySequence({keys::F1, "x", keys::Enter}));
    char buffer[NameWidth + 1] = "ZOD.COM";
    ASSERT_EQ(wn_gtext(2, nullptr, 0, pc.mainWindow, NameRow, NameColumn, NamePrompt, FieldAttr,
                       NameFill, NameWidth, buffer, c.help ? c.help->c_str() : nullptr, ""),
              13);

    const std::vector<Shown>& shown = pc.console.shown();
    ASSERT_EQ(shown.size(), 3u);
    const pc::CellScreen& duringHelp = shown[1].screen;
    const support::Region bottomRow{24, 0, 1, 80};
    if (c.shows) {
      const int length = static_cast<int>(c.help->size());
      const auto helpCells = static_cast<std::size_t>(length);
      EXPECT_EQ(cellsAt(duringHelp, 24, 0, length), *c.help);
      // Each cell of the bottom row becomes one letter, 'H' where the attribute is the help
      // line's. For a text of 80 characters the search below starts at the end of the string and
      // finds nothing, as it should.
      const std::string letters =
          support::screenAttributes(duringHelp, bottomRow, {{0x70, 'H'}}).front();
      EXPECT_EQ(letters.substr(0, helpCells), std::string(helpCells, 'H'));
      EXPECT_EQ(letters.find('H', helpCells), std::string::npos) << "as wide as the text";
      for (int column = length; column < pc::ScreenColumns; ++column)
        EXPECT_EQ(duringHelp.cell(24, column), shown[0].screen.cell(24, column)) << column;
      EXPECT_FALSE(duringHelp.cursorVisible());
      EXPECT_EQ(std::string(buffer), padded("ZOD.COM", NameWidth, ' ')) << "x was not input";
    } else {
      EXPECT_EQ(support::screenText(duringHelp, bottomRow),
                support::screenText(shown[0].screen, bottomRow));
      EXPECT_EQ(std::string(buffer), padded("xOD.COM", NameWidth, ' ')) << "x was input";
    }
    const pc::CellScreen& after = shown[2].screen;
    for (int column = 0; column < pc::ScreenColumns; ++column)
      EXPECT_EQ(after.cell(24, column), shown[0].screen.cell(24, column)) << column;
    EXPECT_EQ(after.cursor().row, NameRow + 1) << "editing goes on in the field";
    EXPECT_EQ(pc.console.bellCount(), 0);
  }
}

// A bell throws away the keys typed ahead behind the refused one; without a bell they count.
TEST(TextFieldTypeAheadTest, BellThrowsAwayTheKeysWaitingBehindIt) {
  struct Case {
    const char* name;
    std::string initial;
    std::vector<KeyCode> keys;
    // These keys are already waiting when the field reads the last of keys, whereas the ones in
    // after arrive later and survive a bell.
    std::vector<KeyCode> typedAhead;
    std::vector<KeyCode> after;
    std::string text;
    int bells;
  };
  // The expected text shows whether the waiting keys were dropped. In the first row, keeping "yz"
  // would give "yzQ.COM" and not "QOD.COM"; in the second, each kept key would also ring a bell of
  // its own in the full field.
  const Case cases[] = {
      {"behind a refused character",
       "ZOD.COM",
       {CtrlA},
       keySequence({"yz"}),
       keySequence({"Q", keys::Enter}),
       "QOD.COM",
       1},
      {"behind a character typed into a full field",
       FullName,
       {keys::End, keys::Right, 'x'},
       keySequence({"yz"}),
       {keys::Backspace, keys::Enter},
       FullName.substr(0, 29),
       1},
      {"no bell, nothing thrown away",
       "ZOD.COM",
       {'a'},
       keySequence({"bc"}),
       {keys::Enter},
       "abc.COM",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldPc pc;
    pc.console.queueKeys(c.keys);
    for (KeyCode code : c.typedAhead) pc.console.queueTypeAhead(code);
    pc.console.queueKeys(c.after);
    std::string text;
    EXPECT_EQ(pc.editName(c.initial, text), 13);
    EXPECT_EQ(text, padded(c.text, NameWidth, ' '));
    EXPECT_EQ(pc.console.keysLeft(), 0u);
    EXPECT_EQ(pc.console.bellCount(), c.bells);
    if (c.bells > 0) {
      // The recorded number is how many keys had been taken when the bell rang: 1 in the first row
      // and 3 in the second, so the refused key is the last one counted.
      EXPECT_EQ(pc.console.bellsAfterKeys().front(), c.keys.size())
          << "the bell rings before the typed-ahead keys are taken";
    }
  }
}

// A character that the terminal may have sent for Alt with a key is still the character
// to a field: above 0x7E, it is refused with the bell, and the keys typed behind it go.
TEST(TextFieldRefusalTest, CharacterWithAnAltReadingIsRefusedAsACharacter) {
  struct Case {
    const char* name;
    // Holds the character first and then its other reading, a key code with the Alt flag. If a
    // field took that second reading, it would ignore the key silently as it does Alt-X, so the
    // bell tells the two apart.
    pc::KeyStroke stroke;
  };
  const Case cases[] = {
      {"U+00F1, or Alt+Q", {0x00F1, 0, pc::KeyReading{0x1000, pc::AltFlag}}},
      {"U+00E9, or Alt+I", {0x00E9, 0, pc::KeyReading{0x1700, pc::AltFlag}}},
      {"U+00B1, or Alt+1", {0x00B1, 0, pc::KeyReading{0x0200, pc::AltFlag}}},
  };
  for (const bool hidden : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (hidden ? ", hidden" : ""));
      FieldPc pc;
      pc.console.queueText("ab");
      pc.console.queueStroke(c.stroke);
      pc.console.queueTypeAhead('x');
      // Had the bell not cleared the waiting keys, "x" would be stored and Escape would end the
      // edit with 27, before "c" was read.
      pc.console.queueTypeAhead(pc::keys::Escape);
      pc.console.queueKeys({'c', pc::keys::Enter});
      char buffer[NameWidth + 1] = "";
      auto edit = hidden ? wn_ghidden : wn_gtext;
      EXPECT_EQ(edit(2, nullptr, 0, pc.mainWindow, NameRow, NameColumn, NamePrompt, FieldAttr,
                     NameFill, NameWidth, buffer, NameHelp, ""),
                13);
      EXPECT_EQ(std::string(buffer), padded("abc", NameWidth, ' '));
      EXPECT_EQ(pc.console.bellCount(), 1);
      EXPECT_EQ(pc.console.keysLeft(), 0u);
    }
  }
}

// Each row fails before anything is drawn: result 0, no key read, no cell written.
TEST(TextFieldFailureTest, FailuresDrawNothing) {
  struct Case {
    const char* name;
    int mode;
    int width;
    bool heapFails;
    bool windowCovered;
    // A refused mode leaves the buffer untouched, while the other failures hand back an empty
    // string. A caller that ignores the result therefore finds its default name gone in those
    // cases.
    const char* bufferAfter;
  };
  // Widths 80 and 0 lie just outside the accepted range of 1 to 79.
  const Case cases[] = {
      {"width 80", 2, 80, false, false, ""},
      {"width 200", 2, 200, false, false, ""},
      {"width 0", 2, 0, false, false, ""},
      {"no memory for the picture", 2, 30, true, false, ""},
      {"a window that cannot be brought to the front", 2, 30, false, true, ""},
      {"mode 1, data-entry forms", 1, 30, false, false, "ZOD.COM"},
      {"mode 3", 3, 30, false, false, "ZOD.COM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldPc pc;
    if (c.windowCovered) {
      // This window is opened later and overlaps the main window, so the main window is no longer
      // in front when the field asks for it.
      ASSERT_NE(wn_create(0, 10, 10, 20, 3, 0x30, 0x30), nullptr);
    }
    const HeapGuard heap(
        c.heapFails
            ? dialogue::PictureHeap{[](std::size_t) -> void* { return nullptr; }, [](void*) {}}
            : dialogue::PictureHeap{});
    const pc::CellScreen before = pc.screen();
    // Marked after both windows are open, so their own drawing does not count as writes by the
    // field.
    pc.console.markWrites();
    char buffer[100] = "ZOD.COM";
    EXPECT_EQ(wn_gtext(c.mode, nullptr, 0, pc.mainWindow, NameRow, NameColumn, NamePrompt,
                       FieldAttr, NameFill, c.width, buffer, NameHelp, ""),
              0);
    EXPECT_STREQ(buffer, c.bufferAfter);
    EXPECT_TRUE(pc.console.writesSinceMark().empty());
    EXPECT_EQ(pc.console.keysTaken(), 0u);
    EXPECT_EQ(pc.screen().cursor(), before.cursor());
    EXPECT_EQ(pc.screen().cursorShape(), before.cursorShape());
  }
}

// The field leaves the handle to the kit, which ends the program at the first call.
TEST(TextFieldFailureDeathTest, WindowThatIsNotOpenEndsTheProgram) {
  // EXPECT_EXIT runs this block in a child process, so the exit does not end the test program. The
  // machine is built inside the block for the same reason: the child owns the kit that it shuts
  // down with.
  EXPECT_EXIT(
      {
        FieldPc pc;
        char buffer[NameWidth + 1] = "";
        auto* notAWindow = reinterpret_cast<WindowHandle>(&buffer);
        static_cast<void>(wn_gtext(2, nullptr, 0, notAWindow, NameRow, NameColumn, NamePrompt,
                                   FieldAttr, NameFill, NameWidth, buffer, NameHelp, ""));
      },
      ::testing::ExitedWithCode(1), "wn_activate called with a bad handle!!");
}

// The picture is the field's only heap block: width + 2 bytes, given back on every ending.
TEST(TextFieldHeapTest, PictureBlockIsTakenOnceAndGivenBack) {
  // Static locals can be used in the lambdas below without a capture. They keep their values
  // between rounds of the loop, so each round sets them back to zero.
  static int allocations;
  static int releases;
  static std::size_t bytesAsked;
  const HeapGuard heap(dialogue::PictureHeap{[](std::size_t bytes) {
                                               ++allocations;
                                               bytesAsked = bytes;
                                               return std::malloc(bytes);
                                             },
                                             [](void* block) {
                                               ++releases;
                                               std::free(block);
                                             }});
  // In the covered round the block has already been taken when the window turns out to be
  // unusable, so a count of one release shows that this early return frees it too.
  for (bool windowCovered : {false, true}) {
    SCOPED_TRACE(windowCovered ? "window covered" : "field edited");
    allocations = releases = 0;
    bytesAsked = 0;
    FieldPc pc;
    if (windowCovered) {
      ASSERT_NE(wn_create(0, 10, 10, 20, 3, 0x30, 0x30), nullptr);
    } else {
      pc.console.queueKey(keys::Enter);
    }
    std::string text;
    EXPECT_EQ(pc.editName("ZOD.COM", text), windowCovered ? 0 : 13);
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(releases, 1);
    // For a width of 30 the request is 32 bytes.
    EXPECT_EQ(bytesAsked, static_cast<std::size_t>(NameWidth) + 2);
  }
}

// The widest field, 79 cells, fills its fixed edit line to the last byte.
TEST_F(TextFieldTest, WidestFieldHoldsSeventyNineCharacters) {
  // This window has no frame, so window position (0, 0) is screen position (10, 0), without the
  // offset of one that the other tests add. A row of 80 leaves one column free beside the field.
  WindowHandle line = wn_create(FramelessPage, 10, 0, 80, 1, 0x07, 0x07);
  ASSERT_NE(line, nullptr);
  const std::string full(79, 'k');
  console.queueKeys(keySequence({full, "x", keys::Enter}));
  char buffer[81];
  // Only the first byte is then cleared, so the field starts empty while the '#' bytes behind it
  // show how far it writes: 79 characters, the terminator at index 79, and nothing at index 80.
  std::memset(buffer, '#', sizeof buffer);
  buffer[0] = '\0';
  ASSERT_EQ(wn_gtext(2, nullptr, 0, line, 0, 0, "", FieldAttr, '.', 79, buffer, "", ""), 13);
  EXPECT_EQ(std::string(buffer), full);
  EXPECT_EQ(buffer[80], '#');
  EXPECT_EQ(console.bellCount(), 1) << "the 80th character finds the field full";
  EXPECT_EQ(cellsAt(screen(), 10, 0, 80), full + " ");
}

// The sister letters differ only in what a cell accepts and how it stores it.
TEST(TextFieldPictureTest, PictureLettersDecideWhatACellAccepts) {
  struct Case {
    const char* name;
    const char* picture;
    std::vector<KeyCode> keys;
    std::string text;
    std::string cells;
    int bells;
  };
  // The rows on exact conversion use the neighbours of the letter ranges: '`' and '{' stand just
  // outside a to z, '@' and '[' just outside A to Z, and all four must come back unchanged. In the
  // mixed picture "TUL" the same key 'a' is stored as 'a', 'A' and 'a'. An A cell even stores
  // Ctrl-I's 0x09, yet the Tab key still ends the edit.
  const Case cases[] = {
      {"U stores upper case", "UUUUUU", keySequence({"abYZ1-", keys::Enter}), "ABYZ1-", "ABYZ1-",
       0},
      {"U converts exactly a to z", "UUUUUU", keySequence({"az`{ ~", keys::Enter}), "AZ`{ ~",
       "AZ`{ ~", 0},
      {"U refuses control characters", "UUUUUU", keySequence({"a", CtrlA, keys::Enter}), "A",
       "A.....", 1},
      {"L stores lower case", "LLLLLL", keySequence({"ABcd1-", keys::Enter}), "abcd1-", "abcd1-",
       0},
      {"L converts exactly A to Z", "LLLLLL", keySequence({"AZ@[ ~", keys::Enter}), "az@[ ~",
       "az@[ ~", 0},
      {"L refuses characters above 0x7E", "LLLLLL", keySequence({"A", AltKeypad130, keys::Enter}),
       "a", "a.....", 1},
      {"A takes control and high characters", "AAAAAA",
       keySequence({CtrlA, AltKeypad130, 0x00FF, 0x1709, "x", keys::Enter}), "\x01\x82\xFF\x09x",
       "\x01\x82\xFF\x09x.", 0},
      {"A still ends on Enter, Escape and Tab", "AAAAAA", keySequence({"q", keys::Tab}), "q",
       "q.....", 0},
      {"each cell follows its own letter", "TUL", keySequence({"aaa", keys::Enter}), "aAa", "aAa",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldPc pc;
    pc.console.queueKeys(c.keys);
    // The picture has one letter for each cell, so its length is the field's width. The buffer
    // needs one byte more for the terminator.
    const int width = static_cast<int>(std::strlen(c.picture));
    char buffer[10] = "";
    const int result =
        wns_gedit(pc.mainWindow, 2, 0, "", c.picture, '.', FieldAttr, buffer, "", false);
    EXPECT_EQ(result, c.keys.back() == keys::Tab ? keys::Tab : 13);
    EXPECT_EQ(std::string(buffer), padded(c.text, width, ' '));
    // With an empty prompt the field starts at window position (2, 0), which the frame moves to
    // screen (3, 1). The fill is a dot, so spaces seen here were typed.
    EXPECT_EQ(cellsAt(pc.screen(), 3, 1, width), c.cells);
    EXPECT_EQ(pc.console.bellCount(), c.bells);
  }
}

TEST(TextFieldPictureTest, PictureThatCannotBeEditedGivesZeroAndDrawsNothing) {
  const std::string tooLong(80, 'T');
  // Lengths 0 and 80 are the nearest ones that are refused on either side of the widest field of
  // 79. The prompt passed below is not empty, so drawing it before the picture is checked would
  // show up as a write.
  for (const char* picture : {"", tooLong.c_str()}) {
    SCOPED_TRACE(std::strlen(picture));
    FieldPc pc;
    pc.console.markWrites();
    char buffer[100] = "ZOD.COM";
    EXPECT_EQ(wns_gedit(pc.mainWindow, 2, 0, "Name ", picture, '.', FieldAttr, buffer, "", false),
              0);
    EXPECT_TRUE(pc.console.writesSinceMark().empty());
    EXPECT_EQ(pc.console.keysTaken(), 0u);
  }
}

}  // namespace
