#include "screen/terminal/output/cp437_glyphs.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace terminal {
namespace {

constexpr std::string_view ControlAscii = " oo*****#o#*****><|!PS-|^v><L-^v";
constexpr std::string_view UpperAscii =
    "CueaaaaceeeiiiAA"    // 80
    "EaAooouuyOUcLYPf"    // 90
    "aiounNao?--\?\?!<>"  // A0
    "###|++++++|+++++"    // B0
    "++++-++++++++-++"    // C0
    "+++++++++++#####"    // D0
    "aBrnEoutOOOd8oen"    // E0
    "=+><||/~o..vn2# ";   // F0
static_assert(ControlAscii.size() == 32 && UpperAscii.size() == 128);

// Box-drawing bytes 0xB3-0xDA by the directions their lines leave the cell.
enum Direction : unsigned { Up = 1, Down = 2, Left = 4, Right = 8 };
// clang-format off
constexpr std::array<unsigned, 0xDA - 0xB3 + 1> BoxDirections = {
    Up | Down,                 Up | Down | Left,          Up | Down | Left,  // B3 B4 B5
    Up | Down | Left,          Down | Left,               Down | Left,       // B6 B7 B8
    Up | Down | Left,          Up | Down,                 Down | Left,       // B9 BA BB
    Up | Left,                 Up | Left,                 Up | Left,         // BC BD BE
    Down | Left,               Up | Right,                Up | Left | Right,  // BF C0 C1
    Down | Left | Right,       Up | Down | Right,         Left | Right,       // C2 C3 C4
    Up | Down | Left | Right,  Up | Down | Right,         Up | Down | Right,  // C5 C6 C7
    Up | Right,                Down | Right,              Up | Left | Right,  // C8 C9 CA
    Down | Left | Right,       Up | Down | Right,         Left | Right,       // CB CC CD
    Up | Down | Left | Right,  Up | Left | Right,         Up | Left | Right,  // CE CF D0
    Down | Left | Right,       Down | Left | Right,       Up | Right,         // D1 D2 D3
    Up | Right,                Down | Right,              Down | Right,       // D4 D5 D6
    Up | Down | Left | Right,  Up | Down | Left | Right,  Up | Left,          // D7 D8 D9
    Down | Right,                                                             // DA
};
// clang-format on

char lineDrawingKeyOfBox(unsigned directions) {
  switch (directions) {
    case Left | Right:
      return 'q';
    case Up | Down:
      return 'x';
    case Down | Right:
      return 'l';
    case Down | Left:
      return 'k';
    case Up | Right:
      return 'm';
    case Up | Left:
      return 'j';
    case Up | Down | Right:
      return 't';
    case Up | Down | Left:
      return 'u';
    case Up | Left | Right:
      return 'v';
    case Down | Left | Right:
      return 'w';
    default:
      return 'n';
  }
}

bool namesUtf8(std::string_view locale) {
  std::string lowered;
  for (const char c : locale) {
    if (c != '-' && c != '_')
      lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lowered.find("utf8") != std::string::npos;
}

}  // namespace

char lineDrawingKeyOf(std::uint8_t character) {
  if (character >= 0xB3 && character <= 0xDA)
    return lineDrawingKeyOfBox(BoxDirections[character - 0xB3]);
  switch (character) {
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return 'a';  // shades: the checkerboard
    case 0xDB:
      return '0';  // full block
    case 0x04:
      return '`';  // diamond
    case 0xF8:
      return 'f';  // degree
    case 0xF1:
      return 'g';  // plus/minus
    case 0x07:
    case 0xF9:
    case 0xFA:
      return '~';  // bullets
    case 0x1B:
    case 0x11:
      return ',';  // arrows left
    case 0x1A:
    case 0x10:
      return '+';  // arrows right
    case 0x18:
    case 0x1E:
      return '-';  // arrows up
    case 0x19:
    case 0x1F:
      return '.';  // arrows down
    case 0xF3:
      return 'y';  // less or equal
    case 0xF2:
      return 'z';  // greater or equal
    case 0xE3:
      return '{';  // pi
    case 0x9C:
      return '}';  // pound sign
    default:
      return 0;
  }
}

bool pcFontShows(std::uint8_t character) {
  switch (character) {
    case 0x00:
    case 0x08:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x1B:
      return false;
    default:
      return true;
  }
}

char asciiFallbackOf(std::uint8_t character) {
  if (character < 0x20) return ControlAscii[character];
  if (character == 0x7F) return '^';
  if (character < 0x80) return static_cast<char>(character);
  return UpperAscii[character - 0x80];
}

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* value : {lcAll, lcCtype, lang}) {
    if (value != nullptr && *value != '\0') return namesUtf8(value);
  }
  return false;
}

bool environmentLocaleIsUtf8() {
  return localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace terminal
