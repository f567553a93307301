#include "screen/cell_screen.h"

namespace pc {

CellScreen::Identity::Identity() {
  static std::uint64_t screensMade = 0;
  value = ++screensMade;
}

CellScreen::CellScreen() { cells_.fill(Cell{}); }

void CellScreen::clear(Cell value) {
  cells_.fill(value);
  ++writeCount_;
  cellWrites_.fill(writeCount_);
  rowWrites_.fill(writeCount_);
}

}  // namespace pc
