#pragma once

#include <cstdint>

#include "screen/pc_types.h"

// How a PC attribute byte looks on a terminal.
namespace terminal {

// Where the 16 PC colours come from: the PC's own values, drawn with the terminal's
// 256-colour cube or 24-bit colour where it has them, or the terminal's 16 palette colours
// (the user's theme).
enum class Palette { Pc, Terminal };

struct TerminalStyle {
  // Terminal colour numbers as setaf/setab take them (ANSI order; 8-15 the bright ones),
  // or 24-bit colours (0xRRGGBB) when directColour is set; -1 for the terminal's own
  // default colour.
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool reverse = false;
  bool blink = false;
  // The cell shows as a blank whatever its character (the PC's invisible attributes).
  bool invisible = false;
  bool directColour = false;
  friend bool operator==(const TerminalStyle&, const TerminalStyle&) = default;
};

struct StyleRules {
  int colours = 0;          // terminfo colors: below 8 means no colour presentation
  bool monochrome = false;  // the program runs on a monochrome display kind
  bool hasBlink = true;     // the terminal can blink (terminfo blink)
  Palette palette = Palette::Terminal;
  bool directColour = false;  // the terminal takes 24-bit colours
};

// The PC's 16 colours as 0xRRGGBB, by PC colour number (bit 3 the intensity).
[[nodiscard]] std::uint32_t pcColourRgb(int pcColour);
// The colour of the 256-colour cube or grey ramp (16-255) nearest to the PC colour.
[[nodiscard]] int pcColourOn256(int pcColour);

// Colour: the intensity bit as a bright colour, bit 7 as blink (a bright background where
// the terminal cannot blink but has the colour for it). With the terminal's palette, PC
// colour numbers map to the terminal's order and bright is bold where there are only 8;
// with the PC's palette the exact colours go out where the terminal takes 24-bit colour,
// the nearest of the 256-colour cube where it has 256, and the terminal's palette
// otherwise. Monochrome: black on a lit background is reverse video, black on black is
// blank, the rest normal; the intensity bit is bold.
[[nodiscard]] TerminalStyle styleOf(Attribute attribute, const StyleRules& rules);

}  // namespace terminal
