#include "screen/terminal/output/screen_renderer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "screen/cp437.h"
#include "screen/terminal/output/cp437_glyphs.h"

// The frame's changed cells as bytes: rows and runs, a run as one repeat or erase where that
// is cheaper, each cell's glyph and style, the terminal's last cell, and the cursor.
namespace terminal {
namespace {

// The character the acsc pairs give for a VT100 line-drawing key, or 0.
char lineDrawingCharacter(const std::string& pairs, char key) {
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (pairs[i] == key) return pairs[i + 1];
  }
  return 0;
}

// A shape from the top line (the field is full) is a block, a thin one at the bottom (the
// normal cursor) an underline, a taller one (the editing cursor) a bar.
TerminalCursorStyle cursorStyleOf(pc::CursorShape shape) {
  if (shape.firstLine == 0) return TerminalCursorStyle::BlinkingBlock;
  if (shape.lastLine >= shape.firstLine && shape.lastLine - shape.firstLine <= 1) {
    return TerminalCursorStyle::BlinkingUnderline;
  }
  return TerminalCursorStyle::BlinkingBar;
}

}  // namespace

void ScreenRenderer::drawCells(const pc::CellScreen& screen, std::string& out) {
  const bool everyCell = compareEveryCell_ || screen.identity() != shownScreen_;
  if (!everyCell && screen.writeCount() == shownWrites_) return;
  for (int row = 0; row < pc::ScreenRows; ++row) {
    if (everyCell || screen.rowWrittenSince(row, shownWrites_)) {
      drawRow(screen, row, everyCell, out);
    }
  }
}

ScreenRenderer::ShownCell ScreenRenderer::wantedCell(const pc::CellScreen& screen, int row,
                                                     int column) const {
  const pc::Cell cell = screen.cell(row, column);
  TerminalStyle style = desiredStyle(cell.attribute);
  std::uint8_t character = cell.character == 0 ? std::uint8_t{' '} : cell.character;
  if (style.invisible) {
    character = ' ';
    style.invisible = false;
  }
  return ShownCell{character, style, true};
}

void ScreenRenderer::drawRow(const pc::CellScreen& screen, int row, bool everyCell,
                             std::string& out) {
  // Up to here the cells belong to a run that was no cheaper as a repeat or an erase: the
  // rest of it, shorter and ending at the same place, would not be either.
  int cellByCellUntil = 0;
  for (int column = 0; column < pc::ScreenColumns;) {
    // A cell not written since the last frame still shows what it holds.
    if (!everyCell) {
      column = screen.nextColumnWrittenSince(row, column, shownWrites_);
      if (column == pc::ScreenColumns) return;
    }
    const ShownCell want = wantedCell(screen, row, column);
    const ShownCell& now = shown(row, column);
    if (now.known && now.character == want.character && now.style == want.style) {
      ++column;
      continue;
    }
    if (column >= cellByCellUntil) {
      // The run takes in the equal cells after it whether or not they changed.
      int length = 1;
      while (column + length < pc::ScreenColumns) {
        const ShownCell next = wantedCell(screen, row, column + length);
        if (next.character != want.character || !(next.style == want.style)) break;
        ++length;
      }
      if (length >= 4) {
        if (writeRun(screen, row, column, length, want.character, want.style, out)) {
          column += length;
          continue;
        }
        cellByCellUntil = column + length;
      }
    }
    writeCell(row, column, want.character, want.style, out);
    ++column;
  }
}

// A run of equal cells (a frame line, a cleared interior) costs far less as one repeat
// or erase than as glyphs one by one. False when neither is cheaper or allowed.
bool ScreenRenderer::erasingToLineEndLosesNothing(const pc::CellScreen& screen, int row,
                                                  int fromColumn,
                                                  const TerminalStyle& style) const {
  // Right of the PC screen the terminal shows blanks in the default colours.
  if (columnOffset_ + pc::ScreenColumns != columns_) return false;
  const ShownCell blank{' ', style, true};
  for (int column = fromColumn; column < pc::ScreenColumns; ++column) {
    const ShownCell want = wantedCell(screen, row, column);
    const ShownCell& now = shown(row, column);
    const bool rightNow = now.known && now.character == want.character && now.style == want.style;
    if (rightNow && !(want.character == blank.character && want.style == blank.style)) {
      return false;
    }
  }
  return true;
}

bool ScreenRenderer::writeRun(const pc::CellScreen& screen, int row, int column, int length,
                              std::uint8_t character, const TerminalStyle& style,
                              std::string& out) {
  const int terminalRow = row + rowOffset_;
  const int terminalColumn = column + columnOffset_;
  const bool touchesBottomRight =
      terminalRow == lines_ - 1 && terminalColumn + length >= columns_ && marginsWrap();
  if (touchesBottomRight) return false;
  const Glyph glyph = glyphOf(character);
  const std::size_t literalCost = glyph.bytes.size() * static_cast<std::size_t>(length);
  // Only what the terminal was seen to repeat: where rep is claimed but not honoured,
  // the run would be one cell and the rest of the row shifted.
  const bool mayRepeat = glyph.plain() ? plainRepeats_ : otherRepeats_;
  std::optional<std::string> repeat;
  if (mayRepeat && !caps_.repeatCharacter.empty() && glyph.bytes.size() == 1) {
    repeat =
        expandParameters(caps_.repeatCharacter, static_cast<unsigned char>(glyph.bytes[0]), length);
  } else if (mayRepeat && repeatsLastGlyph_) {
    // The character comes first and the rest repeats it: a multi-byte glyph can stand
    // in its place (the frame's double lines are three bytes each in UTF-8).
    repeat = glyph.bytes + expandParameters(caps_.repeatCharacter, 'X', length).substr(1);
  }
  // Erased cells take the background colour only with background colour erase, and
  // never reverse video.
  const std::size_t repeatCost = repeat ? repeat->size() : SIZE_MAX;
  const bool erasable = character == ' ' && !style.reverse && !caps_.eraseCharacters.empty() &&
                        (caps_.backgroundColourErase || style.background < 0);
  // An erase and the move past it take at least this much: they are worked out only where
  // they may beat the repeat (which wins a tie).
  const std::size_t leastEraseCost =
      std::min(fewestExpandedBytes(caps_.eraseCharacters),
               caps_.clearToEndOfLine.empty() ? SIZE_MAX : caps_.clearToEndOfLine.size()) +
      fewestExpandedBytes(caps_.cursorRightBy);
  std::optional<std::string> erase;
  bool toLineEnd = false;
  if (erasable && leastEraseCost < repeatCost) {
    erase = expandParameters(caps_.eraseCharacters, length);
    // Erasing to the end of the line is shorter than erasing the run where the cells
    // after it show nothing to keep: those that differ from this frame are drawn after
    // the run (the row is drawn from left to right), and blanks in this style stay right.
    toLineEnd = !caps_.clearToEndOfLine.empty() && caps_.clearToEndOfLine.size() < erase->size() &&
                erasingToLineEndLosesNothing(screen, row, column + length, style);
    if (toLineEnd) erase = caps_.clearToEndOfLine;
  }
  const std::size_t eraseCost =
      erase ? erase->size() + expandParameters(caps_.cursorRightBy, length).size() : SIZE_MAX;
  if (std::min(eraseCost, repeatCost) >= literalCost) return false;

  moveTo(terminalRow, terminalColumn, out);
  attributes_.setStyle(style, out);
  if (repeatCost <= eraseCost) {
    attributes_.setLineDrawing(glyph.lineDrawing, out);
    out += *repeat;
    cursor_.wrote(length, columns_, marginsWrap());
    // Some emulators (libvterm) wait at the margin after a repeat that stops just
    // before the last column, so that the next glyph would wrap: move there anew.
    if (marginsWrap() && cursor_.column() == columns_ - 1) cursor_.forget();
  } else {
    out += *erase;  // the cursor stays where it is
    if (toLineEnd) {
      for (int c = column + length; c < pc::ScreenColumns; ++c) {
        shown(row, c) = ShownCell{' ', style, true};
      }
    }
  }
  for (int i = 0; i < length; ++i) shown(row, column + i) = ShownCell{character, style, true};
  return true;
}

ScreenRenderer::Glyph ScreenRenderer::glyphOf(std::uint8_t character) const {
  Glyph glyph;
  if (character >= 0x20 && character < 0x7F) {
    glyph.bytes = std::string(1, static_cast<char>(character));
  } else if (options_.utf8) {
    glyph.bytes = pc::cp437::toUtf8(character);
  } else if (options_.pcFont && pcFontShows(character)) {
    glyph.bytes = std::string(1, static_cast<char>(character));
    glyph.lineDrawing = true;
  } else {
    const char key = lineDrawingKeyOf(character);
    const char mapped = key != 0 && !caps_.enterLineDrawing.empty()
                            ? lineDrawingCharacter(caps_.lineDrawingPairs, key)
                            : 0;
    if (mapped != 0) {
      glyph.bytes = std::string(1, mapped);
      glyph.lineDrawing = true;
    } else {
      glyph.bytes = std::string(1, asciiFallbackOf(character));
    }
  }
  return glyph;
}

void ScreenRenderer::writeCell(int row, int column, std::uint8_t character,
                               const TerminalStyle& style, std::string& out) {
  const int terminalRow = row + rowOffset_;
  const int terminalColumn = column + columnOffset_;
  if (terminalRow == lines_ - 1 && terminalColumn == columns_ - 1 && marginsWrap()) {
    writeBottomRightCell(row, column, character, style, out);
    return;
  }
  moveTo(terminalRow, terminalColumn, out);
  const Glyph glyph = glyphOf(character);
  attributes_.setStyle(style, out);
  attributes_.setLineDrawing(glyph.lineDrawing, out);
  out += glyph.bytes;
  shown(row, column) = ShownCell{character, style, true};
  advanceAfterWrite();
}

// With automatic margins on, writing the terminal's last cell scrolls the screen. Write
// the glyph one cell to the left and push it into place by inserting the glyph that
// belongs there; a terminal that cannot insert keeps the cell blank.
void ScreenRenderer::writeBottomRightCell(int row, int column, std::uint8_t character,
                                          const TerminalStyle& style, std::string& out) {
  const bool canInsert = !caps_.insertCharacter.empty() ||
                         (!caps_.enterInsertMode.empty() && !caps_.exitInsertMode.empty());
  if (!canInsert || column == 0 || caps_.cursorLeft.empty()) {
    shown(row, column) = ShownCell{character, style, true};
    return;
  }
  const int terminalRow = row + rowOffset_;
  const int terminalColumn = column + columnOffset_;
  const ShownCell left = shown(row, column - 1);
  moveTo(terminalRow, terminalColumn - 1, out);
  const Glyph corner = glyphOf(character);
  attributes_.setStyle(style, out);
  attributes_.setLineDrawing(corner.lineDrawing, out);
  out += corner.bytes;
  out += caps_.cursorLeft;
  const std::uint8_t leftCharacter = left.known ? left.character : std::uint8_t{' '};
  const TerminalStyle leftStyle = left.known ? left.style : TerminalStyle{};
  const Glyph leftGlyph = glyphOf(leftCharacter);
  attributes_.setStyle(leftStyle, out);
  attributes_.setLineDrawing(leftGlyph.lineDrawing, out);
  if (!caps_.insertCharacter.empty()) {
    out += caps_.insertCharacter;
    out += leftGlyph.bytes;
  } else {
    out += caps_.enterInsertMode;
    out += leftGlyph.bytes;
    out += caps_.exitInsertMode;
  }
  shown(row, column - 1) = ShownCell{leftCharacter, leftStyle, true};
  shown(row, column) = ShownCell{character, style, true};
  cursor_.forget();
}

void ScreenRenderer::advanceAfterWrite() { cursor_.wrote(1, columns_, marginsWrap()); }

std::optional<std::string> ScreenRenderer::glyphsBetween(int row, int fromColumn,
                                                         int toColumn) const {
  // Only cells shown in the attribute and character set in force look the same when
  // written again.
  const std::optional<TerminalStyle>& style = attributes_.style();
  if (!style) return std::nullopt;
  std::string bytes;
  for (int c = fromColumn; c < toColumn; ++c) {
    const int pcRow = row - rowOffset_;
    const int pcColumn = c - columnOffset_;
    if (pcRow < 0 || pcRow >= pc::ScreenRows || pcColumn < 0 || pcColumn >= pc::ScreenColumns) {
      return std::nullopt;
    }
    const ShownCell& cell = shown(pcRow, pcColumn);
    if (!cell.known || !(cell.style == *style)) return std::nullopt;
    const Glyph glyph = glyphOf(cell.character);
    if (glyph.lineDrawing != attributes_.lineDrawing().value_or(!glyph.lineDrawing)) {
      return std::nullopt;
    }
    bytes += glyph.bytes;
  }
  return bytes;
}

void ScreenRenderer::moveTo(int row, int column, std::string& out) {
  if (cursor_.isAt(row, column)) return;
  if (!caps_.moveInStandout && attributes_.anyAttributeSet()) attributes_.reset(out);
  cursor_.moveTo(row, column, *this, out);
}

void ScreenRenderer::placeCursor(const pc::CellScreen& screen, std::string& out) {
  const pc::CursorPosition cursor = screen.cursor();
  moveTo(cursor.row + rowOffset_, cursor.column + columnOffset_, out);
  // Shown before the style is set: cnorm may stop the blinking (xterm's ?12l), and the
  // style after it gives the blinking back.
  const bool showing = cursorShown_ != true;
  if (showing) {
    out += !caps_.cursorNormal.empty() ? caps_.cursorNormal : caps_.cursorVeryVisible;
    cursorShown_ = true;
  }
  if (setsCursorStyle_ && !caps_.setCursorStyle.empty()) {
    const TerminalCursorStyle wanted = cursorStyleOf(screen.cursorShape());
    if (showing || cursorStyle_ != wanted) {
      out += expandParameters(caps_.setCursorStyle, static_cast<int>(wanted));
      cursorStyle_ = wanted;
    }
  }
  // The next write most likely lands under the cursor (a typed character): set its
  // attribute now, so that the keystroke costs only its glyph.
  const pc::Cell under = screen.cell(cursor.row, cursor.column);
  TerminalStyle style = desiredStyle(under.attribute);
  style.invisible = false;
  if (caps_.moveInStandout || !hasAnyAttribute(style)) attributes_.setStyle(style, out);
}

}  // namespace terminal
