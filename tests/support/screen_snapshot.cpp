/*
 * Turns a rectangle of screen cells into strings that a test can compare: glyphs by way of the
 * CP437 table, or one letter per attribute by way of a legend. Both walk the region row by row in
 * screen coordinates, but only the text form is trimmed, so only the attribute form has a fixed
 * shape.
 */
#include "support/screen_snapshot.h"

#include "screen/cp437.h"

namespace support {

std::vector<std::string> screenText(const pc::CellScreen& screen, Region region) {
  std::vector<std::string> rows;
  for (int row = region.row; row < region.row + region.rows; ++row) {
    std::string text;
    for (int column = region.column; column < region.column + region.columns; ++column) {
      text += pc::cp437::toUtf8(screen.cell(row, column).character);
    }
    // In a row of nothing but blanks the search gives npos, and npos + 1 wraps to 0, so the whole
    // row is erased. Leading blanks stay, which keeps columns aligned.
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(std::move(text));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<std::string> screenAttributes(const pc::CellScreen& screen, Region region,
                                          const AttributeLegend& legend) {
  std::vector<std::string> rows;
  for (int row = region.row; row < region.row + region.rows; ++row) {
    std::string letters;
    for (int column = region.column; column < region.column + region.columns; ++column) {
      const Attribute attribute = screen.cell(row, column).attribute;
      char letter = '?';
      // The search does not stop at a match, so if the legend names an attribute twice the later
      // letter counts.
      for (const auto& [known, name] : legend) {
        if (known == attribute) letter = name;
      }
      letters += letter;
    }
    rows.push_back(std::move(letters));
  }
  return rows;
}

std::string cursorText(const pc::CellScreen& screen) {
  if (!screen.cursorVisible()) return "hidden";
  return "row " + std::to_string(screen.cursor().row) + ", column " +
         std::to_string(screen.cursor().column);
}

}  // namespace support
