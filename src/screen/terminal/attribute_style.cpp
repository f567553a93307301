/*
 * Turns a PC attribute byte into a terminal style by one of two routes: colour where the display
 * kind is not monochrome and the terminal has at least 8 colours, otherwise monochrome, which
 * leaves both colours at the terminal's default.
 */
#include "screen/terminal/attribute_style.h"

#include <array>

namespace terminal {
namespace {

// PC colour numbers run blue-green-red in bits 0-2; ANSI numbers run red-green-blue.
constexpr std::array<int, 8> AnsiOfPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int IntensityBit = 0x08;
constexpr int BlinkBit = 0x80;

// For example, 0x1E (yellow on blue) gives foreground 3 + 8 = 11 and background 4 with 16 colours,
// or foreground 3 and bold with 8.
TerminalStyle colourStyle(Attribute attribute, const StyleRules& rules) {
  TerminalStyle style;
  const bool bright = (attribute & IntensityBit) != 0;
  style.foreground = AnsiOfPcColour[attribute & 0x07];
  if (bright) {
    if (rules.colours >= 16) {
      style.foreground += 8;
    } else {
      style.bold = true;
    }
  }
  style.background = AnsiOfPcColour[(attribute >> 4) & 0x07];
  // 0xC0 has background 4, ANSI 1: it blinks, or becomes 9 without blink but with 16 colours. With
  // neither, the bit is dropped.
  if ((attribute & BlinkBit) != 0) {
    if (rules.hasBlink) {
      style.blink = true;
    } else if (rules.colours >= 16) {
      style.background += 8;
    }
  }
  return style;
}

TerminalStyle monochromeStyle(Attribute attribute, const StyleRules& rules) {
  TerminalStyle style;
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  // Tested before the intensity bit, so 0x08 is invisible too.
  if (foreground == 0 && background == 0) {
    style.invisible = true;
    return style;
  }
  style.reverse = foreground == 0;
  style.bold = (attribute & IntensityBit) != 0;
  style.blink = rules.hasBlink && (attribute & BlinkBit) != 0;
  return style;
}

bool presentsColour(const StyleRules& rules) { return !rules.monochrome && rules.colours >= 8; }

}  // namespace

TerminalStyle styleOf(Attribute attribute, const StyleRules& rules) {
  return presentsColour(rules) ? colourStyle(attribute, rules) : monochromeStyle(attribute, rules);
}

}  // namespace terminal
