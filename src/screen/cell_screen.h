#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "screen/pc_types.h"

namespace pc {

// One character cell of the text screen: a CP437 character byte and its attribute.
struct Cell {
  std::uint8_t character = ' ';
  Attribute attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The 80 x 25 text screen of display page 0 and its hardware cursor. A cursor placed
// outside the 80 x 25 area is hidden; placing it back on the screen shows it again.
class CellScreen {
 public:
  CellScreen();

  [[nodiscard]] Cell cell(int row, int column) const;
  // Writes outside the screen are ignored.
  void setCell(int row, int column, Cell value);
  void clear(Cell value = Cell{});

  [[nodiscard]] CursorPosition cursor() const { return cursor_; }
  void setCursor(CursorPosition position) { cursor_ = position; }
  [[nodiscard]] bool cursorVisible() const;

  [[nodiscard]] CursorShape cursorShape() const { return shape_; }
  void setCursorShape(CursorShape shape) { shape_ = shape; }

  // Called with the row and column of every cell write (tests count the cells a key rewrites).
  using WriteObserver = std::function<void(int row, int column)>;
  void setWriteObserver(WriteObserver observer) { writeObserver_ = std::move(observer); }

 private:
  std::array<Cell, ScreenRows * ScreenColumns> cells_;
  CursorPosition cursor_{};
  CursorShape shape_{};
  WriteObserver writeObserver_;
};

}  // namespace pc
