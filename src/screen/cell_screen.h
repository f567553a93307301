#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>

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
//
// Every cell write is numbered, so that whoever shows the screen finds what was written
// since it last looked without comparing every cell: it remembers the screen's identity()
// and writeCount() and asks rowWrittenSince() and nextColumnWrittenSince(). A copy is another
// screen, with an identity of its own: what was shown of the original says nothing of it.
class CellScreen {
 public:
  CellScreen();

  [[nodiscard]] Cell cell(int row, int column) const {
    if (!onScreen(row, column)) return Cell{};
    return cells_[indexOf(row, column)];
  }
  // Writes outside the screen are ignored.
  void setCell(int row, int column, Cell value) {
    if (!onScreen(row, column)) return;
    const std::size_t index = indexOf(row, column);
    cells_[index] = value;
    cellWrites_[index] = rowWrites_[static_cast<std::size_t>(row)] = nextWrite();
    if (writeObserver_) writeObserver_(row, column);
  }
  void clear(Cell value = Cell{});

  // Tells screens apart, also a copy from its original and a screen built where an
  // earlier one was.
  [[nodiscard]] std::uint64_t identity() const { return identity_.value; }
  // How many cell writes this screen has taken (clear() counts as one write to each cell).
  // When the count would overflow, it starts again under a new identity.
  using WriteCount = std::uint32_t;
  [[nodiscard]] WriteCount writeCount() const { return writeCount_; }
  // Whether the row was written after the screen had taken `count` writes, possibly with
  // the values it had before.
  [[nodiscard]] bool rowWrittenSince(int row, WriteCount count) const {
    return rowWrites_[static_cast<std::size_t>(row)] > count;
  }
  // The first column from `column` on whose cell was written since then, or ScreenColumns.
  [[nodiscard]] int nextColumnWrittenSince(int row, int column, WriteCount count) const {
    const WriteCount* writes = &cellWrites_[indexOf(row, 0)];
    while (column < ScreenColumns && writes[column] <= count) ++column;
    return column;
  }

  [[nodiscard]] CursorPosition cursor() const { return cursor_; }
  void setCursor(CursorPosition position) { cursor_ = position; }
  [[nodiscard]] bool cursorVisible() const { return onScreen(cursor_.row, cursor_.column); }

  [[nodiscard]] CursorShape cursorShape() const { return shape_; }
  void setCursorShape(CursorShape shape) { shape_ = shape; }

  // Called with the row and column of every cell write (tests count the cells a key rewrites).
  using WriteObserver = std::function<void(int row, int column)>;
  void setWriteObserver(WriteObserver observer) { writeObserver_ = std::move(observer); }

 private:
  static constexpr std::size_t CellCount = ScreenRows * ScreenColumns;

  [[nodiscard]] static constexpr bool onScreen(int row, int column) {
    return row >= 0 && row < ScreenRows && column >= 0 && column < ScreenColumns;
  }
  [[nodiscard]] static constexpr std::size_t indexOf(int row, int column) {
    return static_cast<std::size_t>(row * ScreenColumns + column);
  }
  [[nodiscard]] WriteCount nextWrite() {
    if (writeCount_ == std::numeric_limits<WriteCount>::max()) startCountingAgain();
    return ++writeCount_;
  }
  void startCountingAgain();
  // A number of its own for every screen made, by construction or by copy.
  struct Identity {
    Identity();
    Identity(const Identity&) : Identity() {}
    Identity& operator=(const Identity&) { return *this = Identity(); }
    Identity& operator=(Identity&&) = default;
    std::uint64_t value;
  };

  std::array<Cell, CellCount> cells_;
  // The number of the last write to each cell and to each row.
  std::array<WriteCount, CellCount> cellWrites_{};
  std::array<WriteCount, ScreenRows> rowWrites_{};
  WriteCount writeCount_ = 0;
  Identity identity_;
  CursorPosition cursor_{};
  CursorShape shape_{};
  WriteObserver writeObserver_;
};

}  // namespace pc
