#pragma once

#include <optional>
#include <string>

#include "screen/terminal/terminfo/terminal_capabilities.h"

// Where the terminal's cursor is, and the cheapest bytes that take it elsewhere: an
// absolute address, a column address, relative steps, a carriage return and lines down,
// or writing again the glyphs the terminal already shows on the way. Coordinates are the
// terminal's, from 0.
namespace terminal {

// The frame's offer for moving right along a row: the glyphs of the cells from fromColumn
// up to toColumn (exclusive), when writing them again changes nothing the terminal shows
// (each cell known, in the attributes and character set in force); nothing otherwise.
class RewriteSource {
 public:
  [[nodiscard]] virtual std::optional<std::string> glyphsBetween(int row, int fromColumn,
                                                                 int toColumn) const = 0;

 protected:
  ~RewriteSource() = default;
};

class CursorMotion {
 public:
  explicit CursorMotion(const TerminalCapabilities& caps);

  // The terminal device turns each line feed written into a carriage return and a line
  // feed (termios OPOST and ONLCR): a bare line feed then starts the next line, in the
  // two bytes the terminal receives for it anyway, where a carriage return before it
  // would make three.
  void setLineFeedReturns(bool returns) { lineFeedReturns_ = returns; }

  // Appends the cheapest way to (row, column) and remembers the cursor there. Nothing
  // when it is there already; only an absolute address while its place is unknown.
  void moveTo(int row, int column, const RewriteSource& rewrite, std::string& out);

  [[nodiscard]] bool isAt(int row, int column) const {
    return known_ && row_ == row && column_ == column;
  }
  [[nodiscard]] bool known() const { return known_; }
  [[nodiscard]] int row() const { return row_; }
  [[nodiscard]] int column() const { return column_; }

  // The terminal put the cursor there by itself (a clear homes it).
  void placedAt(int row, int column);
  // Something moved the cursor in a way not worth following.
  void forget() { known_ = false; }
  // cells glyphs were written at the cursor on a line lineWidth cells wide. Past the
  // last column the cursor has wrapped, or waits at the margin (xenl), where the
  // margins wrap (wrapsAtMargin): not worth telling apart, so its place is unknown.
  void wrote(int cells, int lineWidth, bool wrapsAtMargin);

 private:
  // A move with parameters, and the fewest bytes any expansion of it takes.
  struct ParameterisedMove {
    explicit ParameterisedMove(std::string capability);
    // Whether it is there and might come out no longer than `bytes`.
    [[nodiscard]] bool mayTakeAtMost(std::size_t bytes) const {
      return !capability.empty() && fewestBytes <= bytes;
    }
    std::string capability;
    std::size_t fewestBytes;
  };

  ParameterisedMove cursorAddress_;  // cup
  ParameterisedMove columnAddress_;  // hpa
  std::string cursorRight_;          // cuf1
  ParameterisedMove cursorRightBy_;  // cuf
  std::string cursorLeft_;           // cub1
  ParameterisedMove cursorLeftBy_;   // cub
  std::string carriageReturn_;
  std::string cursorDown_;          // cud1
  ParameterisedMove cursorDownBy_;  // cud
  bool lineFeedReturns_ = false;

  bool known_ = false;
  int row_ = 0;
  int column_ = 0;
};

}  // namespace terminal
