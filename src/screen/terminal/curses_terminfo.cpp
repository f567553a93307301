/*
 * Loads a terminal's terminfo entry into a TerminalCapabilities value that no longer depends on
 * curses, then puts the previous curses terminal back. Strings pass through withoutPadding() on
 * their way in, and expandParameters() later fills in the parameters of one such string.
 */
#include "screen/terminal/curses_terminfo.h"

#include <curses.h>
#include <term.h>

#include <cctype>
// term.h names every capability as a macro; these collide with plain words used here.
#undef columns
#undef lines
#undef bell

namespace terminal {
namespace {

std::string stringCapability(const char* name) {
  // tigetstr takes a non-const name in some ncurses versions.
  const char* value = tigetstr(const_cast<char*>(name));
  // Absent (null) and not a string capability (-1) both become an empty string, which
  // expandParameters() passes through as empty.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return withoutPadding(value);
}

// tigetnum gives a negative number for an absent or non-numeric capability. That becomes 0, so a
// terminal without "colors" falls below the 8 that styleOf() asks for colour.
int numberCapability(const char* name) {
  const int value = tigetnum(const_cast<char*>(name));
  return value < 0 ? 0 : value;
}

// tigetflag gives 0 for an absent flag and -1 for a name that is no flag; both read as false.
bool flagCapability(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

// Reads from the current curses terminal, so it must run between setupterm and the switch back.
void readCapabilities(TerminalCapabilities& caps) {
  caps.cursorAddress = stringCapability("cup");
  caps.columnAddress = stringCapability("hpa");
  caps.cursorRightBy = stringCapability("cuf");
  caps.cursorLeftBy = stringCapability("cub");
  caps.cursorDownBy = stringCapability("cud");
  caps.repeatCharacter = stringCapability("rep");
  caps.eraseCharacters = stringCapability("ech");
  caps.setForeground = stringCapability("setaf");
  caps.setBackground = stringCapability("setab");
  caps.setRgbForeground = stringCapability("setrgbf");
  caps.setRgbBackground = stringCapability("setrgbb");
  caps.setCursorStyle = stringCapability("Ss");
  caps.cursorRight = stringCapability("cuf1");
  caps.cursorLeft = stringCapability("cub1");
  caps.carriageReturn = stringCapability("cr");
  caps.exitAttributes = stringCapability("sgr0");
  caps.bold = stringCapability("bold");
  caps.reverse = stringCapability("rev");
  caps.blink = stringCapability("blink");
  caps.enterAlternateScreen = stringCapability("smcup");
  caps.exitAlternateScreen = stringCapability("rmcup");
  caps.cursorInvisible = stringCapability("civis");
  caps.cursorNormal = stringCapability("cnorm");
  caps.cursorVeryVisible = stringCapability("cvvis");
  caps.resetCursorStyle = stringCapability("Se");
  caps.bell = stringCapability("bel");
  caps.enterAutoMargins = stringCapability("smam");
  caps.exitAutoMargins = stringCapability("rmam");
  caps.lineDrawingPairs = stringCapability("acsc");
  caps.enterLineDrawing = stringCapability("smacs");
  caps.exitLineDrawing = stringCapability("rmacs");
  caps.enableLineDrawing = stringCapability("enacs");
  caps.clearScreen = stringCapability("clear");
  caps.clearToEndOfLine = stringCapability("el");
  caps.insertCharacter = stringCapability("ich1");
  caps.enterInsertMode = stringCapability("smir");
  caps.exitInsertMode = stringCapability("rmir");
  caps.keypadTransmit = stringCapability("smkx");
  caps.keypadLocal = stringCapability("rmkx");
  caps.keyBackspace = stringCapability("kbs");
  caps.saveCursor = stringCapability("sc");
  caps.restoreCursor = stringCapability("rc");
  caps.colours = numberCapability("colors");
  caps.columns = numberCapability("cols");
  caps.lines = numberCapability("lines");
  caps.automaticMargins = flagCapability("am");
  caps.newlineGlitch = flagCapability("xenl");
  caps.backgroundColourErase = flagCapability("bce");
  caps.moveInStandout = flagCapability("msgr");
  // Some entries give RGB as a number or a string; tigetflag then returns -1, and Tc alone
  // decides.
  caps.directColour = flagCapability("RGB") || flagCapability("Tc");
}

}  // namespace

std::optional<TerminalCapabilities> loadTerminalCapabilities(const char* termName, int fd) {
  // setupterm replaces the current terminal; keep whatever was there before, so that
  // loading for a test or a second terminal does not disturb anyone.
  TERMINAL* previous = cur_term;
  int status = 0;
  // The status pointer makes setupterm report a missing or unusable entry here rather than print a
  // message and exit.
  if (setupterm(termName, fd, &status) != OK || status != 1) {
    if (cur_term != previous) del_curterm(set_curterm(previous));
    return std::nullopt;
  }
  TerminalCapabilities caps;
  // termname() speaks of the current terminal, so with a null termName it has to be asked before
  // the previous one is set again.
  caps.terminalName = termName != nullptr ? termName : (termname() != nullptr ? termname() : "");
  readCapabilities(caps);
  // Only now may the entry go: the strings from tigetstr belong to it, and caps holds copies.
  TERMINAL* loaded = set_curterm(previous);
  if (loaded != previous) del_curterm(loaded);
  return caps;
}

// The parameters are zero-based where the capability contains %i: a cup of \E[%i%p1%d;%p2%dH with
// 4 and 9 gives \E[5;10H.
std::string expandParameters(const std::string& capability, int first, int second, int third) {
  if (capability.empty()) return {};
  const char* expanded = tparm(capability.c_str(), static_cast<long>(first),
                               static_cast<long>(second), static_cast<long>(third), 0L, 0L, 0L,
                               0L, 0L, 0L);
  // tparm's result lies in storage of its own that a later call may overwrite, so it is copied at
  // once.
  return expanded == nullptr ? std::string{} : withoutPadding(expanded);
}

// Removes delays of the form $<5>, $<2.5*> or $<10/>, which tputs would interpret but a plain
// write would send to the display: \E[J$<50>x becomes \E[Jx.
std::string withoutPadding(std::string_view capability) {
  std::string result;
  result.reserve(capability.size());
  for (std::size_t i = 0; i < capability.size(); ++i) {
    if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
      std::size_t end = i + 2;
      while (end < capability.size() &&
             (std::isdigit(static_cast<unsigned char>(capability[end])) != 0 ||
              capability[end] == '.' || capability[end] == '*' || capability[end] == '/')) {
        ++end;
      }
      // Without a closing bracket, or with nothing between the brackets, it is no delay, and the
      // dollar sign is kept as ordinary text.
      if (end < capability.size() && capability[end] == '>' && end > i + 2) {
        // Left on the closing bracket; the loop's own step moves past it.
        i = end;
        continue;
      }
    }
    result += capability[i];
  }
  return result;
}

}  // namespace terminal
