/*
 * Turns a PC attribute byte into a terminal style by one of two paths. The colour path splits the
 * byte into two PC colour numbers, and terminalColour gives each as a palette number, a 256-colour
 * index or 24-bit RGB. The monochrome path leaves both colours at -1 and works with reverse, bold,
 * blink and invisible alone. The nearest 256-colour indexes are worked out at compile time, so
 * drawing a cell costs only a lookup.
 */
#include "screen/terminal/output/attribute_style.h"

#include <array>

namespace terminal {
namespace {

// PC colour numbers run blue-green-red in bits 0-2; ANSI numbers run red-green-blue.
constexpr std::array<int, 8> AnsiOfPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The colour display's 16 colours: two thirds of full for a colour bit, a third more for
// intensity, and brown's green halved.
constexpr std::array<std::uint32_t, 16> PcRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

constexpr int IntensityBit = 0x08;
constexpr int BlinkBit = 0x80;

// The levels of the 6 x 6 x 6 cube (colours 16-231) and of the grey ramp (232-255), as
// xterm and its followers define them.
constexpr int cubeLevel(int index) { return index == 0 ? 0 : 55 + 40 * index; }
constexpr int greyLevel(int index) { return 8 + 10 * index; }

constexpr int squaredDistance(std::uint32_t rgb, int red, int green, int blue) {
  const int dr = static_cast<int>((rgb >> 16) & 0xFF) - red;
  const int dg = static_cast<int>((rgb >> 8) & 0xFF) - green;
  const int db = static_cast<int>(rgb & 0xFF) - blue;
  return dr * dr + dg * dg + db * db;
}

constexpr int nearestOn256(std::uint32_t rgb) {
  // Starts from the cube's black. Only a strictly smaller distance replaces the best, so a tie
  // keeps the lower index. 0xAAAAAA is 75 away from the cube's 175, 175, 175 (145) but 12 from
  // grey level 168, and so becomes 248.
  int best = 16;
  int bestDistance = squaredDistance(rgb, 0, 0, 0);
  for (int index = 0; index < 216; ++index) {
    const int distance =
        squaredDistance(rgb, cubeLevel(index / 36), cubeLevel(index / 6 % 6), cubeLevel(index % 6));
    if (distance < bestDistance) {
      best = 16 + index;
      bestDistance = distance;
    }
  }
  for (int index = 0; index < 24; ++index) {
    const int level = greyLevel(index);
    const int distance = squaredDistance(rgb, level, level, level);
    if (distance < bestDistance) {
      best = 232 + index;
      bestDistance = distance;
    }
  }
  return best;
}

constexpr std::array<int, 16> makeOn256() {
  std::array<int, 16> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = nearestOn256(PcRgb[i]);
  return table;
}
constexpr std::array<int, 16> PcOn256 = makeOn256();

bool usesPcColours(const StyleRules& rules) {
  return rules.palette == Palette::Pc && (rules.directColour || rules.colours >= 256);
}

// The colour as the terminal is to be told it, for a PC colour number 0-15.
int terminalColour(int pcColour, const StyleRules& rules) {
  // Only the three colour bits are reordered; the intensity bit passes through. PC 12 gives 1 + 8
  // = 9.
  if (!usesPcColours(rules)) return AnsiOfPcColour[pcColour & 0x07] + (pcColour & IntensityBit);
  if (rules.directColour) return static_cast<int>(pcColourRgb(pcColour));
  return pcColourOn256(pcColour);
}

TerminalStyle colourStyle(Attribute attribute, const StyleRules& rules) {
  TerminalStyle style;
  // Has to agree with the form terminalColour picks: AttributeOutput splits the number into red,
  // green and blue when this is set, and would send a palette number as a near-black colour.
  style.directColour = usesPcColours(rules) && rules.directColour;
  const bool bright = (attribute & IntensityBit) != 0;
  const bool hasBrightColours = usesPcColours(rules) || rules.colours >= 16;
  int foreground = attribute & 0x07;
  if (bright) {
    if (hasBrightColours) {
      foreground |= IntensityBit;
    } else {
      style.bold = true;
    }
  }
  style.foreground = terminalColour(foreground, rules);
  int background = (attribute >> 4) & 0x07;
  // With neither blink nor bright colours bit 7 is dropped. Without blink but with 16 palette
  // colours, 0x9F has background 1, raised to 9 and sent as 4 + 8 = 12.
  if ((attribute & BlinkBit) != 0) {
    if (rules.hasBlink) {
      style.blink = true;
    } else if (hasBrightColours) {
      background |= IntensityBit;
    }
  }
  style.background = terminalColour(background, rules);
  return style;
}

TerminalStyle monochromeStyle(Attribute attribute, const StyleRules& rules) {
  TerminalStyle style;
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  // The masks leave out intensity and blink, so 0x08, 0x80 and 0x88 are invisible too.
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

std::uint32_t pcColourRgb(int pcColour) { return PcRgb[static_cast<std::size_t>(pcColour & 0x0F)]; }

int pcColourOn256(int pcColour) { return PcOn256[static_cast<std::size_t>(pcColour & 0x0F)]; }

TerminalStyle styleOf(Attribute attribute, const StyleRules& rules) {
  return presentsColour(rules) ? colourStyle(attribute, rules) : monochromeStyle(attribute, rules);
}

}  // namespace terminal
