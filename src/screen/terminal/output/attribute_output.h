#pragma once

#include <optional>
#include <string>

#include "screen/terminal/output/attribute_style.h"
#include "screen/terminal/terminfo/terminal_capabilities.h"

// The attributes and the character set the terminal has in force, and the fewest bytes
// that change them: attribute changes are added where the terminal can add them and
// start from a reset where it cannot take one away; colour changes go out as one SGR.
// Knows nothing of cells or of the cursor.
namespace terminal {

[[nodiscard]] inline bool hasAnyAttribute(const TerminalStyle& style) {
  return !(style == TerminalStyle{});
}

class AttributeOutput {
 public:
  explicit AttributeOutput(const TerminalCapabilities& caps);

  // Appends what sets the style, and remembers it as set.
  void setStyle(const TerminalStyle& style, std::string& out);
  // Appends sgr0: the default style, and the character set as far as sgr0 tells.
  void reset(std::string& out);
  // Appends what enters or leaves the line-drawing set.
  void setLineDrawing(bool on, std::string& out);

  // What the terminal has in force is no longer known.
  void forget();
  // The terminal was just put in the normal character set by other means.
  void knowNormalCharacterSet() { lineDrawing_ = false; }

  // The style in force; nothing when unknown.
  [[nodiscard]] const std::optional<TerminalStyle>& style() const { return style_; }
  // Whether the line-drawing set is in force; nothing when unknown.
  [[nodiscard]] std::optional<bool> lineDrawing() const { return lineDrawing_; }
  // Some attribute or colour may be in force.
  [[nodiscard]] bool anyAttributeSet() const { return style_ && hasAnyAttribute(*style_); }

 private:
  [[nodiscard]] std::string colourSequence(int colour, bool direct, bool isForeground) const;

  std::string exitAttributes_;  // sgr0
  std::string bold_;
  std::string reverse_;
  std::string blink_;
  std::string setForeground_;
  std::string setBackground_;
  std::string setRgbForeground_;
  std::string setRgbBackground_;
  std::string enterLineDrawing_;
  std::string exitLineDrawing_;
  bool resetLeavesLineDrawing_ = false;

  std::optional<TerminalStyle> style_;
  std::optional<bool> lineDrawing_;
};

}  // namespace terminal
