#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "screen/cell_screen.h"
#include "screen/pc_machine.h"
#include "screen/terminal/input/terminal_probe.h"
#include "screen/terminal/output/attribute_output.h"
#include "screen/terminal/output/attribute_style.h"
#include "screen/terminal/output/cursor_motion.h"
#include "screen/terminal/terminfo/terminal_capabilities.h"

// Brings a terminal from what it shows to a new frame of the PC screen. Pure logic: it
// returns the bytes to write and remembers what the terminal then shows (cells, cursor
// visibility and shape), so that the next frame sends only what changed: runs of equal
// cells as one repeat or erase where that is cheaper, the bottom-right cell without
// scrolling, the PC screen centred on a larger terminal. The cursor's moves and the
// attribute changes are chosen by cursor_motion.h and attribute_output.h.
//
// A frame of the screen shown last looks only at the cells written since (the cell
// screen numbers its writes); every other cell still shows what it holds. A frame after
// the terminal was cleared, or of another screen, compares every cell.
namespace terminal {

struct RendererOptions {
  bool utf8 = true;  // the locale is UTF-8: glyphs as Unicode, else line drawing or ASCII
  // Not UTF-8, on the Linux console: its own PC font mapping shows every glyph (PcFontOn).
  bool pcFont = false;
  pc::DisplayKind display = pc::DisplayKind::Colour;
  Palette palette = Palette::Terminal;
  // 24-bit colours can be sent (see takesDirectColour).
  bool directColour = false;
  // The terminal device turns a line feed into a carriage return and a line feed
  // (CursorMotion::setLineFeedReturns).
  bool lineFeedReturns = false;
};

// Whether the terminal says it takes 24-bit colours: terminfo's RGB or Tc flag, or
// COLORTERM (colorTerm, null when unset) set to truecolor or 24bit. Inside GNU screen
// (screenSession: the value of STY) COLORTERM is left over from the terminal around it,
// and screen does not pass such colours on, so there only terminfo counts.
[[nodiscard]] bool takesDirectColour(const TerminalCapabilities& caps, const char* colorTerm,
                                     const char* screenSession);

// Whether the 80 x 25 screen fits on a terminal of that many columns and lines.
[[nodiscard]] constexpr bool pcScreenFits(int columns, int lines) {
  return columns >= pc::ScreenColumns && lines >= pc::ScreenRows;
}

// The terminal cursor styles (DECSCUSR numbers, as terminfo's Ss takes them) that stand
// for the PC's scan-line shapes. All blink, as the PC's cursor does.
enum class TerminalCursorStyle { BlinkingBlock = 1, BlinkingUnderline = 3, BlinkingBar = 5 };

class ScreenRenderer final : private RewriteSource {
 public:
  ScreenRenderer(TerminalCapabilities capabilities, RendererOptions options);

  // The terminal's size changed: the next frame clears it and draws everything.
  void setTerminalSize(int columns, int lines);
  void setDisplayKind(pc::DisplayKind display);
  void setPalette(Palette palette);
  // The terminal device's line feed translation changed (see RendererOptions).
  void setLineFeedReturns(bool returns) { cursor_.setLineFeedReturns(returns); }
  [[nodiscard]] bool terminalFits() const;

  // Checks for the start-up probe that the terminal repeats a character (rep) as its
  // description says: a plain one and a frame glyph (tmux repeats only ASCII, urxvt and
  // GNU screen nothing). Empty where rep is missing. Drawn in the top-left corner of the
  // full-screen display, before the first frame, which clears them.
  [[nodiscard]] std::vector<RepeatTest> repeatTests() const;
  // What those checks found, in their order. Until a kind of glyph is found to repeat,
  // its runs go out cell by cell. The terminal's cells count as unknown afterwards.
  void setRepeatsWorked(const std::vector<bool>& worked);
  // The same for answers that came after a frame had drawn over the checks: what the
  // terminal shows stays known, and the frames from now on use what was found.
  void learnRepeatsWorked(const std::vector<bool>& worked);
  // The cursor style the terminal reported at start (a DECSCUSR number), given back on
  // leaving. Nothing when it reported none: the renderer then leaves the cursor's style
  // alone altogether, since a style it set could not be undone (a reset is no undo: tmux,
  // for one, makes it a steady block whatever the user had).
  void setReportedCursorStyle(std::optional<int> style);

  // Enters the full-screen display (alternate screen, automatic margins off where they
  // can be, cleared screen); the renderer starts from a blank terminal.
  [[nodiscard]] std::string enterFullScreen();
  // Everything needed to show the screen as it is now; while the terminal is too small,
  // a one-line notice instead (sent once).
  [[nodiscard]] std::string frame(const pc::CellScreen& screen);
  // Puts back attributes, cursor style and visibility, automatic margins, clears what was
  // drawn and leaves the alternate screen.
  [[nodiscard]] std::string leaveFullScreen();
  // What the terminal shows is no longer known (another program had it while this one
  // was stopped): the next frame clears it and sends every cell and mode again.
  void forgetShownScreen() { forgetTerminal(); }
  // The bytes leaveFullScreen() would send, for endings that cannot run the renderer
  // (signal handlers precompute them).
  [[nodiscard]] std::string restoreSequence() const;

 private:
  struct ShownCell {
    std::uint8_t character = ' ';
    TerminalStyle style;
    bool known = false;
  };
  struct Glyph {
    std::string bytes;
    bool lineDrawing = false;
    // One ASCII byte in the normal character set: the kind every repeating terminal repeats.
    [[nodiscard]] bool plain() const { return bytes.size() == 1 && !lineDrawing; }
  };
  struct RepeatCheck {
    bool plainGlyph = true;
    RepeatTest test;
  };

  [[nodiscard]] std::vector<RepeatCheck> repeatChecks() const;
  // The line shown instead of the screen while the terminal is too small.
  [[nodiscard]] std::string tooSmallNotice() const;
  void forgetTerminal();
  void clearTerminal(std::string& out);
  void rebuildStyles();
  void drawCells(const pc::CellScreen& screen, std::string& out);
  // How the cell is to look on the terminal: NUL and invisible cells as blanks.
  [[nodiscard]] ShownCell wantedCell(const pc::CellScreen& screen, int row, int column) const;
  // Sends the row's cells that differ from what the terminal shows, equal runs as one
  // where cheaper; looks only at the cells written since the last frame unless everyCell.
  void drawRow(const pc::CellScreen& screen, int row, bool everyCell, std::string& out);
  void writeCell(int row, int column, std::uint8_t character, const TerminalStyle& style,
                 std::string& out);
  bool writeRun(const pc::CellScreen& screen, int row, int column, int length,
                std::uint8_t character, const TerminalStyle& style, std::string& out);
  // Whether erasing from fromColumn to the terminal's right edge in this style would take
  // away nothing the terminal shows rightly: every cell there that is as the screen wants
  // it is a blank in that style.
  [[nodiscard]] bool erasingToLineEndLosesNothing(const pc::CellScreen& screen, int row,
                                                  int fromColumn, const TerminalStyle& style) const;
  void writeBottomRightCell(int row, int column, std::uint8_t character, const TerminalStyle& style,
                            std::string& out);
  void placeCursor(const pc::CellScreen& screen, std::string& out);
  void moveTo(int row, int column, std::string& out);
  [[nodiscard]] std::optional<std::string> glyphsBetween(int row, int fromColumn,
                                                         int toColumn) const override;
  // A glyph was written at the cursor.
  void advanceAfterWrite();
  // Writing the terminal's last column wraps: automatic margins on and not turned off.
  [[nodiscard]] bool marginsWrap() const { return caps_.automaticMargins && !marginsOff_; }
  [[nodiscard]] Glyph glyphOf(std::uint8_t character) const;
  [[nodiscard]] TerminalStyle desiredStyle(Attribute attribute) const;
  [[nodiscard]] ShownCell& shown(int row, int column);
  [[nodiscard]] const ShownCell& shown(int row, int column) const;

  TerminalCapabilities caps_;
  RendererOptions options_;
  StyleRules styleRules_;
  // styleOf() under styleRules_ for every attribute byte.
  std::array<TerminalStyle, 256> styles_{};
  int columns_ = 0;
  int lines_ = 0;
  int rowOffset_ = 0;
  int columnOffset_ = 0;

  bool repeatsLastGlyph_ = false;  // rep may repeat any glyph, multi-byte ones too
  bool plainRepeats_ = false;      // the terminal was seen to repeat a plain glyph
  bool otherRepeats_ = false;      // ... and a line-drawing or non-ASCII one
  // The style to leave with (0, the terminal's default, until a probe has told), and
  // whether styles may be set at all.
  int leavingCursorStyle_ = 0;
  bool setsCursorStyle_ = true;
  bool fullScreen_ = false;
  bool marginsOff_ = false;
  bool needsClear_ = true;
  bool noticeShown_ = false;
  std::array<ShownCell, pc::ScreenRows * pc::ScreenColumns> shown_{};
  // The screen the last frame showed and how many writes it had taken then; every cell is
  // compared while compareEveryCell_ (the terminal was cleared since).
  std::uint64_t shownScreen_ = 0;
  pc::CellScreen::WriteCount shownWrites_ = 0;
  bool compareEveryCell_ = true;
  AttributeOutput attributes_;
  CursorMotion cursor_;
  // What the terminal is known to show of the cursor; nothing when unknown.
  std::optional<bool> cursorShown_;
  std::optional<TerminalCursorStyle> cursorStyle_;
};

}  // namespace terminal
