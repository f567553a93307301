#include "screen/cell_screen.h"

namespace pc {
namespace {

bool onScreen(int row, int column) {
  return row >= 0 && row < ScreenRows && column >= 0 && column < ScreenColumns;
}

}  // namespace

CellScreen::CellScreen() { cells_.fill(Cell{}); }

Cell CellScreen::cell(int row, int column) const {
  if (!onScreen(row, column)) return Cell{};
  return cells_[static_cast<std::size_t>(row * ScreenColumns + column)];
}

void CellScreen::setCell(int row, int column, Cell value) {
  if (!onScreen(row, column)) return;
  cells_[static_cast<std::size_t>(row * ScreenColumns + column)] = value;
  if (writeObserver_) writeObserver_(row, column);
}

void CellScreen::clear(Cell value) { cells_.fill(value); }

bool CellScreen::cursorVisible() const { return onScreen(cursor_.row, cursor_.column); }

}  // namespace pc
