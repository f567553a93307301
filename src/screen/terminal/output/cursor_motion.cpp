#include "screen/terminal/output/cursor_motion.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace terminal {
namespace {

// Left steps one by one beyond this many cost more than any counted move.
constexpr int MostLeftSteps = 4;

void keepShortest(std::optional<std::string>& best, std::string candidate) {
  if (!best || candidate.size() < best->size()) best = std::move(candidate);
}

}  // namespace

CursorMotion::ParameterisedMove::ParameterisedMove(std::string move)
    : capability(std::move(move)), fewestBytes(fewestExpandedBytes(capability)) {}

CursorMotion::CursorMotion(const TerminalCapabilities& caps)
    : cursorAddress_(caps.cursorAddress),
      columnAddress_(caps.columnAddress),
      cursorRight_(caps.cursorRight),
      cursorRightBy_(caps.cursorRightBy),
      cursorLeft_(caps.cursorLeft),
      cursorLeftBy_(caps.cursorLeftBy),
      carriageReturn_(caps.carriageReturn),
      cursorDown_(caps.cursorDown),
      cursorDownBy_(caps.cursorDownBy) {}

void CursorMotion::placedAt(int row, int column) {
  known_ = true;
  row_ = row;
  column_ = column;
}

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
  const bool sameRow = known_ && row_ == row;
  const int distance = column - column_;
  // The moves without parameters first: a parameterised one is worth expanding only where
  // it might come out as short as they (the earlier in the order below wins a tie).
  std::optional<std::string> glyphs;
  std::string leftSteps;
  std::size_t plainBest = SIZE_MAX;
  if (sameRow && distance > 0) {
    if (distance == 1 && !cursorRight_.empty()) plainBest = cursorRight_.size();
    // Moving right over cells the terminal already shows costs only their glyphs:
    // one byte each for plain text.
    glyphs = rewrite.glyphsBetween(row, column_, column);
    if (glyphs) plainBest = std::min(plainBest, glyphs->size());
  } else if (sameRow && !cursorLeft_.empty() && -distance <= MostLeftSteps) {
    for (int i = 0; i < -distance; ++i) leftSteps += cursorLeft_;
    plainBest = leftSteps.size();
  }
  // To the start of the next line: a carriage return and one line down. Only after the
  // return, since cud1 is often a line feed, which the tty may turn into a newline; where
  // it does, that line feed alone.
  const bool nextLineStart =
      known_ && row == row_ + 1 && column == 0 && !carriageReturn_.empty() && !cursorDown_.empty();
  const std::string nextLine =
      lineFeedReturns_ && cursorDown_ == "\n" ? cursorDown_ : carriageReturn_ + cursorDown_;
  if (nextLineStart) plainBest = nextLine.size();

  std::optional<std::string> best;
  if (cursorAddress_.mayTakeAtMost(plainBest)) {
    keepShortest(best, expandParameters(cursorAddress_.capability, row, column));
  }
  if (sameRow) {
    if (columnAddress_.mayTakeAtMost(plainBest)) {
      keepShortest(best, expandParameters(columnAddress_.capability, column));
    }
    if (distance > 0) {
      if (distance == 1 && !cursorRight_.empty()) keepShortest(best, cursorRight_);
      if (cursorRightBy_.mayTakeAtMost(plainBest)) {
        keepShortest(best, expandParameters(cursorRightBy_.capability, distance));
      }
      if (glyphs) keepShortest(best, std::move(*glyphs));
    } else {
      if (!leftSteps.empty()) keepShortest(best, std::move(leftSteps));
      if (cursorLeftBy_.mayTakeAtMost(plainBest)) {
        keepShortest(best, expandParameters(cursorLeftBy_.capability, -distance));
      }
    }
  } else if (known_ && row > row_ && column == 0 && !carriageReturn_.empty()) {
    if (nextLineStart) keepShortest(best, nextLine);
    if (plainBest > carriageReturn_.size() &&
        cursorDownBy_.mayTakeAtMost(plainBest - carriageReturn_.size())) {
      keepShortest(best, carriageReturn_ + expandParameters(cursorDownBy_.capability, row - row_));
    }
  }
  if (best) out += *best;
  placedAt(row, column);
}

}  // namespace terminal
