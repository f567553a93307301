#pragma once

#include <string>
#include <string_view>

#include "screen/terminal/terminfo/terminfo_entry.h"

// The terminal's capabilities as terminfo describes them, read once into plain data so
// that everything else (the renderer, the session) stays free of ncurses. Strings are
// empty when the terminal lacks the capability; padding ($<..>) is already removed.
namespace terminal {

struct TerminalCapabilities {
  std::string terminalName;

  // Parameterised strings: expand with expandParameters().
  std::string cursorAddress;     // cup (row, column)
  std::string columnAddress;     // hpa (column)
  std::string cursorRightBy;     // cuf (count)
  std::string cursorLeftBy;      // cub (count)
  std::string cursorDownBy;      // cud (count)
  std::string repeatCharacter;   // rep (character, count)
  std::string eraseCharacters;   // ech (count)
  std::string setForeground;     // setaf (ANSI colour number)
  std::string setBackground;     // setab
  std::string setRgbForeground;  // setrgbf (red, green, blue), a user-defined capability
  std::string setRgbBackground;  // setrgbb
  std::string setCursorStyle;    // Ss (DECSCUSR number), a user-defined capability

  std::string cursorRight;     // cuf1
  std::string cursorLeft;      // cub1
  std::string cursorDown;      // cud1
  std::string carriageReturn;  // cr
  std::string exitAttributes;  // sgr0
  std::string bold;
  std::string reverse;  // rev
  std::string blink;
  std::string enterAlternateScreen;  // smcup
  std::string exitAlternateScreen;   // rmcup
  std::string cursorInvisible;       // civis
  std::string cursorNormal;          // cnorm
  std::string cursorVeryVisible;     // cvvis
  std::string resetCursorStyle;      // Se
  std::string bell;                  // bel
  std::string enterAutoMargins;      // smam
  std::string exitAutoMargins;       // rmam
  std::string lineDrawingPairs;      // acsc
  std::string enterLineDrawing;      // smacs
  std::string exitLineDrawing;       // rmacs
  std::string enableLineDrawing;     // enacs: makes smacs work (designates the set)
  std::string clearScreen;           // clear
  std::string clearToEndOfLine;      // el
  std::string insertCharacter;       // ich1
  std::string enterInsertMode;       // smir
  std::string exitInsertMode;        // rmir
  std::string keypadTransmit;        // smkx
  std::string keypadLocal;           // rmkx
  std::string keyBackspace;          // kbs
  std::string saveCursor;            // sc
  std::string restoreCursor;         // rc

  int colours = 0;  // colors; 0 when the terminal has none
  int columns = 0;  // cols as terminfo (or the kernel) reports them at load time
  int lines = 0;
  bool automaticMargins = false;       // am
  bool newlineGlitch = false;          // xenl: the cursor waits at the right margin
  bool backgroundColourErase = false;  // bce
  bool moveInStandout = false;         // msgr: the cursor may move with attributes set
  bool directColour = false;           // RGB or tmux's Tc: 24-bit colours work
};

// The capabilities the entry describes.
[[nodiscard]] TerminalCapabilities capabilitiesOf(const TerminfoEntry& entry);

// Expands a parameterised capability with up to three numeric parameters, padding removed.
[[nodiscard]] std::string expandParameters(const std::string& capability, int first, int second = 0,
                                           int third = 0);

// A number of bytes that every expansion of the capability has at least: its plain bytes
// outside any %? condition, which tparm copies whatever the parameters. Lets a caller skip
// an expansion that could not beat what it has.
[[nodiscard]] std::size_t fewestExpandedBytes(std::string_view capability);

// Removes terminfo padding delays ($<5>, $<2*/>) from a capability string.
[[nodiscard]] std::string withoutPadding(std::string_view capability);

}  // namespace terminal
