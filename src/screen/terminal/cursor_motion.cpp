/*
 * Moves a terminal's cursor by building the control sequences its capabilities allow and sending
 * the shortest. The tracked position decides which candidates exist: relative moves need a known
 * position, while absolute addressing works without one. placedAt sets that position, wrote
 * advances it after text, and moveTo both reads and updates it, so output has to be reported in
 * the order it is sent.
 */
#include "screen/terminal/cursor_motion.h"

#include <utility>

namespace terminal {
namespace {

// Left steps one by one beyond this many cost more than any counted move.
constexpr int MostLeftSteps = 4;

// On equal length the earlier candidate stays, so the order of the calls in moveTo breaks ties.
void keepShortest(std::optional<std::string>& best, std::string candidate) {
  if (!best || candidate.size() < best->size()) best = std::move(candidate);
}

}  // namespace

CursorMotion::CursorMotion(const TerminalCapabilities& caps)
    : cursorAddress_(caps.cursorAddress),
      columnAddress_(caps.columnAddress),
      cursorRight_(caps.cursorRight),
      cursorRightBy_(caps.cursorRightBy),
      cursorLeft_(caps.cursorLeft),
      cursorLeftBy_(caps.cursorLeftBy),
      carriageReturn_(caps.carriageReturn),
      cursorDownBy_(caps.cursorDownBy) {}

void CursorMotion::placedAt(int row, int column) {
  known_ = true;
  row_ = row;
  column_ = column;
}

// Five cells from column 10 leave the cursor at 15; from column 75 of an 80-cell line they leave
// it at 79, or unknown where the terminal wraps.
void CursorMotion::wrote(int cells, int lineWidth, bool wrapsAtMargin) {
  column_ += cells - 1;
  if (column_ + 1 < lineWidth) {
    ++column_;
  } else if (wrapsAtMargin) {
    known_ = false;
  }
}

void CursorMotion::moveTo(int row, int column, const RewriteSource& rewrite, std::string& out) {
  if (isAt(row, column)) return;
  std::optional<std::string> best;
  if (!cursorAddress_.empty()) keepShortest(best, expandParameters(cursorAddress_, row, column));
  if (known_ && row_ == row) {
    if (!columnAddress_.empty()) keepShortest(best, expandParameters(columnAddress_, column));
    const int distance = column - column_;
    if (distance > 0) {
      if (distance == 1 && !cursorRight_.empty()) keepShortest(best, cursorRight_);
      if (!cursorRightBy_.empty()) keepShortest(best, expandParameters(cursorRightBy_, distance));
      // Moving right over cells the terminal already shows costs only their glyphs:
      // one byte each for plain text.
      if (auto glyphs = rewrite.glyphsBetween(row, column_, column)) keepShortest(best, *glyphs);
    } else {
      if (!cursorLeft_.empty() && -distance <= MostLeftSteps) {
        std::string steps;
        for (int i = 0; i < -distance; ++i) steps += cursorLeft_;
        keepShortest(best, steps);
      }
      if (!cursorLeftBy_.empty()) keepShortest(best, expandParameters(cursorLeftBy_, -distance));
    }
  } else if (known_ && row > row_ && column == 0 && !carriageReturn_.empty() &&
             !cursorDownBy_.empty()) {
    // The carriage return supplies column 0, so only the row difference is counted: from row 3 to
    // row 7, down by 4.
    keepShortest(best, carriageReturn_ + expandParameters(cursorDownBy_, row - row_));
  }
  if (best) out += *best;
  placedAt(row, column);
}

}  // namespace terminal
