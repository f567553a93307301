#include "screen/terminal/output/screen_renderer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "screen/cp437.h"
#include "screen/terminal/output/cp437_glyphs.h"

namespace terminal {
namespace {

constexpr TerminalStyle DefaultStyle{};
// How many glyphs a repeat check leaves: the first and eight repeats of it.
constexpr int RepeatCheckLength = 9;
// The frame's double horizontal line stands for every glyph that is not plain ASCII.
constexpr std::uint8_t FrameGlyph = 0xCD;

// A shape with bit 5 of the first line set hides the cursor on the PC.
bool shapeHidesCursor(pc::CursorShape shape) { return (shape.firstLine & 0x20) != 0; }

}  // namespace

bool takesDirectColour(const TerminalCapabilities& caps, const char* colorTerm,
                       const char* screenSession) {
  if (caps.directColour) return true;
  if (colorTerm == nullptr || (screenSession != nullptr && *screenSession != '\0')) return false;
  const std::string_view value = colorTerm;
  return value == "truecolor" || value == "24bit";
}

namespace {

// With the console's PC font mapping, the "line drawing" the attributes switch in and out
// is that mapping, and it needs no set designated first.
TerminalCapabilities withPcFont(TerminalCapabilities caps, const RendererOptions& options) {
  if (options.utf8 || !options.pcFont) return caps;
  caps.enterLineDrawing = std::string(PcFontOn);
  caps.exitLineDrawing = std::string(PcFontOff);
  caps.enableLineDrawing.clear();
  return caps;
}

}  // namespace

ScreenRenderer::ScreenRenderer(TerminalCapabilities capabilities, RendererOptions options)
    : caps_(withPcFont(std::move(capabilities), options)),
      options_(options),
      attributes_(caps_),
      cursor_(caps_) {
  styleRules_.colours = caps_.colours;
  styleRules_.hasBlink = !caps_.blink.empty();
  styleRules_.monochrome = options_.display == pc::DisplayKind::Monochrome;
  styleRules_.palette = options_.palette;
  styleRules_.directColour = options_.directColour;
  rebuildStyles();
  cursor_.setLineFeedReturns(options_.lineFeedReturns);
  setTerminalSize(caps_.columns, caps_.lines);
  // rep as "the character, then a count that repeats it" (ECMA-48 REP): recognised by
  // the character appearing once, at the start, whatever character is given.
  if (!caps_.repeatCharacter.empty()) {
    const std::string withX = expandParameters(caps_.repeatCharacter, 'X', 9);
    const std::string withY = expandParameters(caps_.repeatCharacter, 'Y', 9);
    repeatsLastGlyph_ = withX.size() > 1 && withX[0] == 'X' && withY[0] == 'Y' &&
                        withX.substr(1) == withY.substr(1) &&
                        withX.find('X', 1) == std::string::npos;
  }
}

std::vector<ScreenRenderer::RepeatCheck> ScreenRenderer::repeatChecks() const {
  std::vector<RepeatCheck> checks;
  if (caps_.repeatCharacter.empty() || caps_.cursorAddress.empty() ||
      columns_ <= RepeatCheckLength || lines_ < 2) {
    return checks;
  }
  const std::string blanks = expandParameters(caps_.repeatCharacter, ' ', RepeatCheckLength);
  if (!blanks.empty()) {
    checks.push_back(
        {true, {expandParameters(caps_.cursorAddress, 0, 0) + blanks, 0, RepeatCheckLength}});
  }
  const Glyph frame = glyphOf(FrameGlyph);
  std::string frames;
  if (frame.bytes.size() == 1 && frame.lineDrawing) {
    frames = caps_.enterLineDrawing +
             expandParameters(caps_.repeatCharacter, static_cast<unsigned char>(frame.bytes[0]),
                              RepeatCheckLength) +
             caps_.exitLineDrawing;
  } else if (!frame.plain() && repeatsLastGlyph_) {
    frames =
        frame.bytes + expandParameters(caps_.repeatCharacter, 'X', RepeatCheckLength).substr(1);
  }
  if (!frames.empty()) {
    checks.push_back(
        {false, {expandParameters(caps_.cursorAddress, 1, 0) + frames, 1, RepeatCheckLength}});
  }
  return checks;
}

std::vector<RepeatTest> ScreenRenderer::repeatTests() const {
  std::vector<RepeatTest> tests;
  for (const RepeatCheck& check : repeatChecks()) tests.push_back(check.test);
  return tests;
}

void ScreenRenderer::setRepeatsWorked(const std::vector<bool>& worked) {
  learnRepeatsWorked(worked);
  forgetTerminal();
}

void ScreenRenderer::learnRepeatsWorked(const std::vector<bool>& worked) {
  const std::vector<RepeatCheck> checks = repeatChecks();
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const bool works = i < worked.size() && worked[i];
    (checks[i].plainGlyph ? plainRepeats_ : otherRepeats_) = works;
  }
}

void ScreenRenderer::setTerminalSize(int columns, int lines) {
  if (columns == columns_ && lines == lines_) return;
  columns_ = columns;
  lines_ = lines;
  rowOffset_ = std::max(0, (lines - pc::ScreenRows) / 2);
  columnOffset_ = std::max(0, (columns - pc::ScreenColumns) / 2);
  needsClear_ = true;
  noticeShown_ = false;
}

void ScreenRenderer::setDisplayKind(pc::DisplayKind display) {
  const bool monochrome = display == pc::DisplayKind::Monochrome;
  if (monochrome == styleRules_.monochrome) return;
  options_.display = display;
  styleRules_.monochrome = monochrome;
  rebuildStyles();
  needsClear_ = true;
}

void ScreenRenderer::setPalette(Palette palette) {
  if (palette == styleRules_.palette) return;
  options_.palette = palette;
  styleRules_.palette = palette;
  rebuildStyles();
  needsClear_ = true;
}

bool ScreenRenderer::terminalFits() const { return pcScreenFits(columns_, lines_); }

std::string ScreenRenderer::tooSmallNotice() const {
  std::string notice = "terminal too small: 80 x 25 needed, " + std::to_string(columns_) + " x " +
                       std::to_string(lines_) + " here";
  if (columns_ > 0 && notice.size() > static_cast<std::size_t>(columns_)) {
    // Never write the last column: on a terminal with automatic margins it would wrap.
    notice.resize(static_cast<std::size_t>(std::max(0, columns_ - 1)));
  }
  return notice;
}

std::string ScreenRenderer::enterFullScreen() {
  std::string out = caps_.enterAlternateScreen;
  marginsOff_ = caps_.automaticMargins && !caps_.exitAutoMargins.empty();
  if (marginsOff_) out += caps_.exitAutoMargins;
  if (!options_.utf8) out += caps_.enableLineDrawing + caps_.exitLineDrawing;
  fullScreen_ = true;
  forgetTerminal();
  attributes_.knowNormalCharacterSet();
  clearTerminal(out);
  return out;
}

std::string ScreenRenderer::leaveFullScreen() {
  std::string out = restoreSequence();
  fullScreen_ = false;
  marginsOff_ = false;
  forgetTerminal();
  return out;
}

void ScreenRenderer::setReportedCursorStyle(std::optional<int> style) {
  setsCursorStyle_ = style.has_value();
  leavingCursorStyle_ = style.value_or(0);
}

std::string ScreenRenderer::restoreSequence() const {
  std::string out = caps_.exitAttributes;
  if (!options_.utf8) out += caps_.exitLineDrawing;
  out += !caps_.cursorNormal.empty() ? caps_.cursorNormal : caps_.cursorVeryVisible;
  // The style the terminal had (the probe asked), rather than terminfo's Se, which is
  // a steady block whatever the user chose; after cnorm, which may stop the blinking.
  if (setsCursorStyle_ && !caps_.setCursorStyle.empty())
    out += expandParameters(caps_.setCursorStyle, leavingCursorStyle_);
  if (marginsOff_) out += caps_.enterAutoMargins;
  if (fullScreen_) {
    // Cleared before leaving, on every terminal: where the alternate screen does not take
    // effect (none in terminfo, GNU screen with altscreen off, xterm's titeInhibit) the
    // user's screen is gone already, and the shell and the lines printed afterwards
    // start on a clean screen instead of somewhere inside the frame. Where it does take
    // effect, the clear only empties the alternate screen, never seen again.
    out += caps_.clearScreen;
    out += caps_.exitAlternateScreen;
  }
  return out;
}

void ScreenRenderer::forgetTerminal() {
  for (ShownCell& cell : shown_) cell.known = false;
  attributes_.forget();
  cursorShown_.reset();
  cursorStyle_.reset();
  cursor_.forget();
  needsClear_ = true;
}

void ScreenRenderer::clearTerminal(std::string& out) {
  // Erase with the default colours: with background colour erase the cleared cells
  // would otherwise take the colour last set.
  attributes_.reset(out);
  out += caps_.clearScreen;
  for (ShownCell& cell : shown_) cell = ShownCell{' ', DefaultStyle, true};
  cursor_.placedAt(0, 0);
  needsClear_ = false;
  compareEveryCell_ = true;
}

std::string ScreenRenderer::frame(const pc::CellScreen& screen) {
  std::string out;
  if (!terminalFits()) {
    if (noticeShown_) return out;
    if (cursorShown_ != false) out += caps_.cursorInvisible;
    cursorShown_ = false;
    clearTerminal(out);
    attributes_.setLineDrawing(false, out);
    out += tooSmallNotice();
    cursor_.forget();
    noticeShown_ = true;
    // Whatever the notice covered must be drawn again once the terminal is big enough.
    needsClear_ = true;
    return out;
  }
  if (needsClear_) clearTerminal(out);
  noticeShown_ = false;
  const bool wantCursor = screen.cursorVisible() && !shapeHidesCursor(screen.cursorShape());
  // Hide first, so that the cursor does not wander visibly over the cells being drawn.
  if (!wantCursor && cursorShown_ != false) {
    out += caps_.cursorInvisible;
    cursorShown_ = false;
  }
  drawCells(screen, out);
  shownScreen_ = screen.identity();
  shownWrites_ = screen.writeCount();
  compareEveryCell_ = false;
  if (wantCursor) placeCursor(screen, out);
  return out;
}

void ScreenRenderer::rebuildStyles() {
  for (std::size_t attribute = 0; attribute < styles_.size(); ++attribute) {
    styles_[attribute] = styleOf(static_cast<Attribute>(attribute), styleRules_);
  }
}

TerminalStyle ScreenRenderer::desiredStyle(Attribute attribute) const { return styles_[attribute]; }

ScreenRenderer::ShownCell& ScreenRenderer::shown(int row, int column) {
  return shown_[static_cast<std::size_t>(row * pc::ScreenColumns + column)];
}

const ScreenRenderer::ShownCell& ScreenRenderer::shown(int row, int column) const {
  return shown_[static_cast<std::size_t>(row * pc::ScreenColumns + column)];
}

}  // namespace terminal
