#pragma once

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

// An in-memory terminal emulator (libvterm) that reads a byte stream back into cells, so
// that tests check what a user would see rather than the bytes themselves.
class VtermScreen {
 public:
  VtermScreen(int rows, int columns);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes);

  struct Cell {
    std::string text;     // UTF-8; " " for an empty cell
    int foreground = -1;  // palette index, -1 the default colour, -2 a 24-bit colour
    int background = -1;
    int foregroundRgb = -1;  // the 24-bit colour as 0xRRGGBB, -1 for none
    int backgroundRgb = -1;
    bool bold = false;
    bool reverse = false;
    bool blink = false;
  };
  [[nodiscard]] Cell cell(int row, int column) const;
  // The row's text, one character per cell, trailing blanks removed.
  [[nodiscard]] std::string rowText(int row) const;
  // The characters of length cells from (row, column), as UTF-8.
  [[nodiscard]] std::string text(int row, int column, int length) const;
  [[nodiscard]] int cursorRow() const;
  [[nodiscard]] int cursorColumn() const;

  // Terminal properties the stream set (cursor visibility and DECSCUSR shape, with 0
  // when never set; whether the alternate screen is on).
  bool cursorVisible = true;
  int cursorShape = 0;  // 1 block, 2 underline, 3 bar (libvterm's numbering)
  bool cursorBlinks = true;
  bool alternateScreen = false;
  int bells = 0;
  // Lines scrolled off the top: a frame must never scroll.
  int scrolledLines = 0;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};
