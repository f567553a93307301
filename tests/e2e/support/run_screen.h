#pragma once

// What the tests of a whole run know of its 80 x 25 screen: where the prompts and the
// dialog are, how the file-name field shows, the frame, and the bytes that end the
// start-up questions; and the one wait for a state of that screen, wherever it lies on the
// terminal.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pty_session.h"

namespace e2e {

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;

// The file-name field: screen row 6, 30 cells from column 46, behind its prompt.
inline constexpr int NameFieldRow = 6;
inline constexpr int NameFieldColumn = 46;
inline constexpr int NameFieldWidth = 30;
inline const std::string NamePrompt = "File To Be Altered  ";

// The password field: screen row 13 from column 41, behind its prompt.
inline constexpr int PasswordFieldRow = 13;
inline constexpr int PasswordFieldColumn = 41;
inline const std::string PasswordPrompt = "Enter Password  ";

// The hot-key dialog's first line.
inline constexpr int DialogRow = 9;
inline const std::string DialogText = "The current Hot Key is";

// The last of the start-up questions: the secondary device attributes, then the cursor
// report every terminal answers. The first frame follows them.
inline const std::string ProbeEnd = "\x1b[>c\x1b[6n";

// The name field as it shows `text` (at most its width): the prompt, the text, then the
// fill character '_'.
inline std::string nameFieldShowing(const std::string& text) {
  return NamePrompt + text + std::string(NameFieldWidth - text.size(), '_');
}

// `glyph` `count` times: a line of the frame.
inline std::string repeated(const std::string& glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

// The main window's frame: its top and bottom rows, and the separator below the header.
inline const std::string TopFrame = "╔" + repeated("═", 78) + "╗";
inline const std::string BottomFrame = "╚" + repeated("═", 78) + "╝";
inline const std::string SeparatorRow = "║" + repeated("─", 78) + "║";

// Where the screen lies on a terminal of `rows` x `columns`: centred, so a screen row or
// column is this much further down or right on the terminal.
struct ScreenPlace {
  int top;
  int left;
};
inline ScreenPlace screenPlaceOn(int rows, int columns) {
  return {(rows - ScreenRows) / 2, (columns - ScreenColumns) / 2};
}

// A state to wait for: screen row `row` holds `text` and, where a column is given, the
// cursor shows on that row at that screen column.
struct ScreenState {
  int row;
  std::string text;
  std::optional<int> cursorColumn{};
};

// The file-name prompt showing `name`, the cursor at the field's start.
inline ScreenState namePrompt(const std::string& name = "ZOD.COM") {
  return {NameFieldRow, NamePrompt + name, NameFieldColumn};
}
// The file-name field showing exactly `text`, the cursor on its cell `cursorCell`.
inline ScreenState nameField(const std::string& text, int cursorCell) {
  return {NameFieldRow, nameFieldShowing(text), NameFieldColumn + cursorCell};
}
// The password prompt, the cursor at the field's start.
inline ScreenState passwordPrompt() {
  return {PasswordFieldRow, PasswordPrompt, PasswordFieldColumn};
}
// The hot-key dialog, naming `hotKey` where one is given.
inline ScreenState hotKeyDialog(const std::string& hotKey = "") {
  return {DialogRow, hotKey.empty() ? DialogText : DialogText + " " + hotKey};
}
// The cursor alone, at a screen row and column.
inline ScreenState cursorAt(int row, int column) { return {row, "", column}; }

// Reads the session's output until its screen shows `state`, on the terminal's size of the
// moment; a failure names the state and dumps the screen.
::testing::AssertionResult waitForScreen(PtySession& session, const ScreenState& state,
                                         Milliseconds timeout = DefaultTimeout);
// Reads the output until the program has asked its start-up questions (ProbeEnd is out).
::testing::AssertionResult waitForQuestions(PtySession& session);

}  // namespace e2e
