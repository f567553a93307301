#pragma once

#include "screen/pc_types.h"

// How a PC attribute byte looks on a terminal.
namespace terminal {

struct TerminalStyle {
  // Terminal colour numbers as setaf/setab take them (ANSI order; 8-15 the bright ones),
  // or -1 for the terminal's own default colour.
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool reverse = false;
  bool blink = false;
  // The cell shows as a blank whatever its character (the PC's invisible attributes).
  bool invisible = false;
  friend bool operator==(const TerminalStyle&, const TerminalStyle&) = default;
};

struct StyleRules {
  int colours = 0;          // terminfo colors: below 8 means no colour presentation
  bool monochrome = false;  // the program runs on a monochrome display kind
  bool hasBlink = true;     // the terminal can blink (terminfo blink)
};

// Colour: PC colour numbers mapped to the terminal's order, the intensity bit as a
// bright colour (bold where there are only 8), bit 7 as blink (a bright background where
// the terminal cannot blink but has 16 colours). Monochrome: black on a lit background
// is reverse video, black on black is blank, the rest normal; the intensity bit is bold.
[[nodiscard]] TerminalStyle styleOf(Attribute attribute, const StyleRules& rules);

}  // namespace terminal
