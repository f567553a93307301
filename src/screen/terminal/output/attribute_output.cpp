#include "screen/terminal/output/attribute_output.h"

namespace terminal {
namespace {

// Two SGR sequences as one (ESC [ 38;5;37 m and ESC [ 48;5;19 m as ESC [ 38;5;37;48;5;19 m),
// where both are plain SGR; otherwise one after the other.
std::string joinedSgr(const std::string& first, const std::string& second) {
  const auto isPlainSgr = [](const std::string& s) {
    return s.size() > 3 && s.starts_with("\x1b[") && s.back() == 'm' &&
           s.find_first_not_of("0123456789;:", 2) == s.size() - 1;
  };
  if (!isPlainSgr(first) || !isPlainSgr(second)) return first + second;
  return first.substr(0, first.size() - 1) + ";" + second.substr(2);
}

// sgr0 never enters the line-drawing set, but it often leaves it: plainly when it holds
// rmacs, or in its own words (ansi's \E[0;10m against rmacs \E[10m). Only the plain case
// is taken as known.
bool resetLeavesLineDrawing(const TerminalCapabilities& caps) {
  return !caps.exitLineDrawing.empty() &&
         caps.exitAttributes.find(caps.exitLineDrawing) != std::string::npos;
}

}  // namespace

AttributeOutput::AttributeOutput(const TerminalCapabilities& caps)
    : exitAttributes_(caps.exitAttributes),
      bold_(caps.bold),
      reverse_(caps.reverse),
      blink_(caps.blink),
      setForeground_(caps.setForeground),
      setBackground_(caps.setBackground),
      setRgbForeground_(caps.setRgbForeground),
      setRgbBackground_(caps.setRgbBackground),
      enterLineDrawing_(caps.enterLineDrawing),
      exitLineDrawing_(caps.exitLineDrawing),
      resetLeavesLineDrawing_(resetLeavesLineDrawing(caps)) {}

void AttributeOutput::forget() {
  style_.reset();
  lineDrawing_.reset();
}

void AttributeOutput::setStyle(const TerminalStyle& style, std::string& out) {
  if (style_ && *style_ == style) return;
  TerminalStyle now = style_.value_or(TerminalStyle{});
  // Attributes can be added one by one; taking one away takes a reset.
  const bool mustReset = !style_ || (now.bold && !style.bold) || (now.reverse && !style.reverse) ||
                         (now.blink && !style.blink) ||
                         (style.foreground < 0 && now.foreground >= 0) ||
                         (style.background < 0 && now.background >= 0);
  if (mustReset) {
    reset(out);
    now = TerminalStyle{};
  }
  if (style.bold && !now.bold) out += bold_;
  if (style.reverse && !now.reverse) out += reverse_;
  if (style.blink && !now.blink) out += blink_;
  const bool sameKind = style.directColour == now.directColour;
  std::string foreground;
  std::string background;
  if (style.foreground >= 0 && (style.foreground != now.foreground || !sameKind)) {
    foreground = colourSequence(style.foreground, style.directColour, true);
  }
  if (style.background >= 0 && (style.background != now.background || !sameKind)) {
    background = colourSequence(style.background, style.directColour, false);
  }
  out += joinedSgr(foreground, background);
  style_ = style;
}

std::string AttributeOutput::colourSequence(int colour, bool direct, bool isForeground) const {
  if (!direct) return expandParameters(isForeground ? setForeground_ : setBackground_, colour);
  const int red = (colour >> 16) & 0xFF;
  const int green = (colour >> 8) & 0xFF;
  const int blue = colour & 0xFF;
  const std::string& described = isForeground ? setRgbForeground_ : setRgbBackground_;
  if (!described.empty()) return expandParameters(described, red, green, blue);
  // The direct-colour form with semicolons, which every terminal taking 24-bit colour reads.
  return std::string("\x1b[") + (isForeground ? "38" : "48") + ";2;" + std::to_string(red) + ";" +
         std::to_string(green) + ";" + std::to_string(blue) + "m";
}

void AttributeOutput::reset(std::string& out) {
  out += exitAttributes_;
  style_ = TerminalStyle{};
  // Unless sgr0 plainly leaves the line-drawing set, the set in force is no longer known.
  if (resetLeavesLineDrawing_) {
    lineDrawing_ = false;
  } else if (lineDrawing_ == true) {
    lineDrawing_.reset();
  }
}

void AttributeOutput::setLineDrawing(bool on, std::string& out) {
  if (lineDrawing_ == on) return;
  if (on) {
    out += enterLineDrawing_;
  } else if (lineDrawing_.has_value() || !exitLineDrawing_.empty()) {
    out += exitLineDrawing_;
  }
  lineDrawing_ = on;
}

}  // namespace terminal
