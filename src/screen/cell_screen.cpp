#include "screen/cell_screen.h"

namespace pc {

CellScreen::Identity::Identity() {
  static std::uint64_t screensMade = 0;
  value = ++screensMade;
}

CellScreen::CellScreen() { cells_.fill(Cell{}); }

void CellScreen::clear(Cell value) {
  cells_.fill(value);
  const WriteCount write = nextWrite();
  cellWrites_.fill(write);
  rowWrites_.fill(write);
}

// Whoever remembers a count of the old identity compares every cell on its next look.
void CellScreen::startCountingAgain() {
  identity_ = Identity();
  writeCount_ = 0;
  cellWrites_.fill(0);
  rowWrites_.fill(0);
}

}  // namespace pc
