#pragma once

// What the tests of a whole run know of its screen on an 80 x 25 terminal: where the
// file-name field is and how it shows, and the bytes that end the start-up questions.

#include <string>

namespace e2e {

// The file-name field: screen row 6, 30 cells from column 46, behind its prompt.
inline constexpr int NameFieldRow = 6;
inline constexpr int NameFieldColumn = 46;
inline constexpr int NameFieldWidth = 30;
inline const std::string NamePrompt = "File To Be Altered  ";

// The last of the start-up questions: the secondary device attributes, then the cursor
// report every terminal answers. The first frame follows them.
inline const std::string ProbeEnd = "\x1b[>c\x1b[6n";

// The name field as it shows `text` (at most its width): the prompt, the text, then the
// fill character '_'.
inline std::string nameFieldShowing(const std::string& text) {
  return NamePrompt + text + std::string(NameFieldWidth - text.size(), '_');
}

}  // namespace e2e
