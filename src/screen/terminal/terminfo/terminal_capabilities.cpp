/*
 * Copies a loaded terminfo entry into a plain struct and works on its parameterised strings
 * afterwards. capabilitiesOf fills the struct through readCapabilities, which strips the padding
 * from each string as it is read. Later a caller hands a stored string to expandParameters, which
 * runs the terminfo stack language and strips padding once more if the output calls for it.
 * fewestExpandedBytes walks the same language without evaluating it, to give a lower bound
 * cheaply. Nothing is kept between calls.
 */
#include "screen/terminal/terminfo/terminal_capabilities.h"

#include "screen/terminal/terminfo/terminfo_parameters.h"

#include <cctype>

namespace terminal {
namespace {

void readCapabilities(const TerminfoEntry& entry, TerminalCapabilities& caps) {
  // An absent string comes back empty and stays empty here, so emptiness still marks a missing
  // capability in the struct.
  const auto stringCapability = [&](const char* name) { return withoutPadding(entry.text(name)); };
  const auto numberCapability = [&](const char* name) { return entry.number(name); };
  const auto flagCapability = [&](const char* name) { return entry.flag(name); };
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
  caps.cursorDown = stringCapability("cud1");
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
  // Either flag is enough, and the second is looked up only when the first is false.
  caps.directColour = flagCapability("RGB") || flagCapability("Tc");
}

}  // namespace

TerminalCapabilities capabilitiesOf(const TerminfoEntry& entry) {
  TerminalCapabilities caps;
  caps.terminalName = entry.name();
  readCapabilities(entry, caps);
  return caps;
}

std::string expandParameters(const std::string& capability, int first, int second, int third) {
  // A move or colour change fits in the string's own small buffer: most expansions
  // allocate nothing.
  std::string expanded;
  // The array has nine places, so those after the third are zero and %p4 to %p9 push 0. The
  // expansion is appended, hence the string that starts out empty.
  expandTerminfoString(capability, {first, second, third}, expanded);
  // The description's own padding went at load time; a %c may still have made some.
  if (expanded.find('$') == std::string::npos) return expanded;
  // A delay written with a parameter also gets this far: $<%p1%d> is no padding at load time
  // because of its %, but with first = 5 it expands to $<5> and is removed here.
  return withoutPadding(expanded);
}

// Skips over operators and counts what lies between them. For \E[%i%p1%d;%p2%dH the escape, [, ;
// and H count, giving 4; for ab%?%p1%tcd%;e only a, b and e do, giving 3.
std::size_t fewestExpandedBytes(std::string_view capability) {
  std::size_t plain = 0;
  int depth = 0;  // how many %? ... %; the position is inside
  for (std::size_t i = 0; i < capability.size(); ++i) {
    if (capability[i] != '%') {
      // Bytes inside a condition may belong to a branch that is not taken, so they can't be
      // promised.
      if (depth == 0) ++plain;
      continue;
    }
    if (++i >= capability.size()) break;
    switch (capability[i]) {
      case '?':
        ++depth;
        break;
      case ';':
        // A stray %; must not take the depth below 0, or the plain bytes after it would no longer
        // be counted.
        depth = depth > 0 ? depth - 1 : 0;
        break;
      case '\'':  // %'c': a character constant
        // Lands on the closing quote, which the loop then steps past. The constant itself may be a
        // % and must not be read as the start of an operator.
        i += 2;
        break;
      case '{':  // %{nn}: a number constant
        i = capability.find('}', i);
        // The count so far is returned at once: going on with i at npos would wrap it to 0 and
        // start the walk over, without end. The same holds for the conversion search below.
        if (i == std::string_view::npos) return plain;
        break;
      case 'p':  // %p1, %Pa, %ga: the name follows
      case 'P':
      case 'g':
        // Without this step the name's character would be counted as a plain byte.
        ++i;
        break;
      default:
        // A printf-like conversion (%d, %02d, %:-5x, %s, %c, %%) or a one-letter operator;
        // what a conversion prints counts for nothing.
        if (capability[i] == ':' || capability[i] == '.' || capability[i] == '#' ||
            capability[i] == ' ' || (capability[i] >= '0' && capability[i] <= '9')) {
          // Moves from the first format character to the conversion letter, from the 0 to the d in
          // %02d, so that width and flags aren't counted.
          i = capability.find_first_of("doxXsc", i);
          if (i == std::string_view::npos) return plain;
        }
        break;
    }
  }
  return plain;
}

std::string withoutPadding(std::string_view capability) {
  std::string result;
  result.reserve(capability.size());
  for (std::size_t i = 0; i < capability.size(); ++i) {
    if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
      std::size_t end = i + 2;
      // The cast is needed because isdigit is undefined for negative values, which a plain char
      // above 127 may have.
      while (end < capability.size() &&
             (std::isdigit(static_cast<unsigned char>(capability[end])) != 0 ||
              capability[end] == '.' || capability[end] == '*' || capability[end] == '/')) {
        ++end;
      }
      // Only a closed delay with something in it is dropped. $<> and an unfinished $<5 are kept:
      // the $ is copied below and the scan resumes at the <.
      if (end < capability.size() && capability[end] == '>' && end > i + 2) {
        // Leaves i on the >, and the loop's own increment moves past it.
        i = end;
        continue;
      }
    }
    result += capability[i];
  }
  return result;
}

}  // namespace terminal
