#pragma once

// An in-memory terminal (libvterm) that reads a byte stream back into cells, so that tests
// check what a user would see rather than the bytes themselves.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace support {

struct Colour {
  enum class Kind { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  std::uint8_t index = 0;  // Indexed: 0-7 normal, 8-15 bright, up to 255
  std::uint8_t red = 0, green = 0, blue = 0;

  static Colour indexed(std::uint8_t i) { return {Kind::Indexed, i, 0, 0, 0}; }
  static Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {Kind::Rgb, 0, r, g, b};
  }
  friend bool operator==(const Colour&, const Colour&) = default;
  [[nodiscard]] std::string describe() const;  // "default", "index 4", "rgb 255,0,0"
};
void PrintTo(const Colour& colour, std::ostream* out);

// One cell of the emulated screen.
struct TerminalCell {
  // The character in UTF-8: " " for an empty cell, "" for the right half of a wide
  // character or a cell outside the screen.
  std::string text;
  Colour foreground;
  Colour background;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
};

// The cursor's shape as set by DECSCUSR (ESC [ n SP q).
enum class CursorShape { Block = 1, Underline = 2, Bar = 3 };

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

class TerminalEmulator {
 public:
  explicit TerminalEmulator(TerminalSize size = {});
  TerminalEmulator(int rows, int columns) : TerminalEmulator(TerminalSize{rows, columns}) {}
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  void feed(std::string_view bytes);
  void resize(TerminalSize size);
  // Receives what the terminal itself answers to the stream (the device-attributes reply,
  // cursor reports), in the order of the queries.
  void onReply(std::function<void(std::string_view)> replyHandler);

  [[nodiscard]] TerminalSize size() const { return size_; }
  [[nodiscard]] TerminalCell cell(int row, int column) const;
  // The row's text in UTF-8, one character per cell, blanks as spaces, all columns.
  [[nodiscard]] std::string rowText(int row) const;
  // The same with trailing blanks removed.
  [[nodiscard]] std::string trimmedRowText(int row) const;
  // `count` cells of a row from `column`, in UTF-8 (wide glyphs count two cells), cut at
  // the right edge.
  [[nodiscard]] std::string textAt(int row, int column, int count) const;
  [[nodiscard]] bool rowContains(int row, std::string_view text) const;
  [[nodiscard]] bool screenContains(std::string_view text) const;
  // Rows with trailing blanks and trailing empty rows removed, each prefixed "NN|".
  [[nodiscard]] std::string screenDump() const;

  [[nodiscard]] int cursorRow() const;
  [[nodiscard]] int cursorColumn() const;
  [[nodiscard]] bool cursorVisible() const { return modes_.cursorVisible; }
  [[nodiscard]] CursorShape cursorShape() const { return modes_.cursorShape; }
  [[nodiscard]] bool cursorBlinks() const { return modes_.cursorBlinks; }
  [[nodiscard]] bool alternateScreen() const { return modes_.alternateScreen; }
  // How often the bell (BEL outside a sequence) rang.
  [[nodiscard]] int bellCount() const { return modes_.bells; }
  // Lines scrolled off the top of the normal screen: a full-screen frame must never scroll.
  [[nodiscard]] int scrolledLines() const { return modes_.scrolledLines; }

  // Kept up to date by libvterm's callbacks.
  struct Modes {
    bool cursorVisible = true;
    bool cursorBlinks = true;
    bool alternateScreen = false;
    CursorShape cursorShape = CursorShape::Block;
    int bells = 0;
    int scrolledLines = 0;
  };

 private:
  struct Vterm;  // libvterm and its callbacks

  TerminalSize size_;
  Modes modes_;
  std::function<void(std::string_view)> replyHandler_;
  std::unique_ptr<Vterm> vterm_;
};

}  // namespace support
