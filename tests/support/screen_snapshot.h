#pragma once

#include <string>
#include <utility>
#include <vector>

#include "screen/cell_screen.h"
#include "screen/pc_types.h"

// Compares parts of the cell screen as text, so that a test reads like the screen.
namespace support {

// A rectangle of the screen in screen coordinates.
struct Region {
  int row = 0;
  int column = 0;
  int rows = pc::ScreenRows;
  int columns = pc::ScreenColumns;
};

// One UTF-8 string per row of the region, every CP437 byte as the glyph it shows (the
// frame as box-drawing characters, 0x01 as a smiley); trailing blanks of each row and
// trailing empty rows are left out.
[[nodiscard]] std::vector<std::string> screenText(const pc::CellScreen& screen, Region region = {});

// Letters for attributes, e.g. {{0x13, 'M'}, {0x70, 'F'}}.
using AttributeLegend = std::vector<std::pair<Attribute, char>>;

// One letter per cell of the region, by the legend; an attribute it does not name shows
// as '?'. Nothing is trimmed: blank cells have attributes too.
[[nodiscard]] std::vector<std::string> screenAttributes(const pc::CellScreen& screen, Region region,
                                                        const AttributeLegend& legend);

// The hardware cursor as "row R, column C", or "hidden" when it is off the screen.
[[nodiscard]] std::string cursorText(const pc::CellScreen& screen);

}  // namespace support
