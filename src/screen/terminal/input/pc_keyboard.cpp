#include "screen/terminal/input/pc_keyboard.h"

#include <array>
#include <optional>
#include <string_view>

#include "screen/pc_keys.h"

namespace terminal {

namespace {

// The US layout's shifted characters, each above the unshifted one of its key.
constexpr std::string_view Shifted = "~!@#$%^&*()_+{}|:\"<>?";
constexpr std::string_view Unshifted = "`1234567890-=[]\\;',./";

struct KeyOfCharacter {
  char unshifted;
  bool isShifted;
};

KeyOfCharacter keyOfCharacter(char character) {
  if (character >= 'A' && character <= 'Z') return {static_cast<char>(character - 'A' + 'a'), true};
  if (const auto at = Shifted.find(character); at != std::string_view::npos)
    return {Unshifted[at], true};
  return {character, false};
}

char shiftedCharacter(char unshifted) {
  if (unshifted >= 'a' && unshifted <= 'z') return static_cast<char>(unshifted - 'a' + 'A');
  if (const auto at = Unshifted.find(unshifted); at != std::string_view::npos) return Shifted[at];
  return unshifted;
}

// Set-1 make code of the main-block key that types the character unshifted; 0 for none.
constexpr std::uint8_t scanCodeOfKey(char unshifted) {
  switch (unshifted) {
    case ' ':
      return 0x39;
    case '\'':
      return 0x28;
    case ',':
      return 0x33;
    case '-':
      return 0x0C;
    case '.':
      return 0x34;
    case '/':
      return 0x35;
    case '0':
      return 0x0B;
    case ';':
      return 0x27;
    case '=':
      return 0x0D;
    case '[':
      return 0x1A;
    case '\\':
      return 0x2B;
    case ']':
      return 0x1B;
    case '`':
      return 0x29;
    default:
      break;
  }
  if (unshifted >= '1' && unshifted <= '9')
    return static_cast<std::uint8_t>(0x02 + (unshifted - '1'));
  constexpr std::uint8_t Letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (unshifted >= 'a' && unshifted <= 'z') return Letters[unshifted - 'a'];
  return 0;
}

// The same table read the other way: the unshifted character of each make code.
constexpr std::array<char, 0x80> mainBlockCharacters() {
  std::array<char, 0x80> characters{};
  for (char c = ' '; c <= '~'; ++c) {
    const std::uint8_t scanCode = scanCodeOfKey(c);
    if (scanCode != 0) characters[scanCode] = c;
  }
  return characters;
}
constexpr std::array<char, 0x80> MainBlockCharacters = mainBlockCharacters();

// What Ctrl with the key types: ASCII's control characters where the PC has them.
std::uint8_t controlCharacterOf(char unshifted) {
  if (unshifted >= 'a' && unshifted <= 'z') return static_cast<std::uint8_t>(unshifted - 'a' + 1);
  switch (unshifted) {
    case '[':
      return 27;
    case '\\':
      return 28;
    case ']':
      return 29;
    case '6':
      return 30;
    case '-':
      return 31;
    default:
      return 0;  // Ctrl+2 is NUL; keys without a control character also give 0
  }
}

// A key that types no character of its own, or Tab, Enter, Escape or Backspace, as the
// enhanced keyboard's BIOS reports it alone and with each modifier. Alt goes before Ctrl,
// Ctrl before Shift, as the BIOS tests them.
struct SpecialKey {
  KeyCode alone;
  KeyCode withShift;
  KeyCode withCtrl;
  KeyCode withAlt;
};

// F1 to F10 keep their order in each of the four groups.
SpecialKey functionKey(int index) {
  const auto code = [index](int first) { return static_cast<KeyCode>((first + index) << 8); };
  return {code(0x3B), code(0x54), code(0x5E), code(0x68)};
}
static_assert(pc::keys::F10 == pc::keys::F1 + (9 << 8));

std::optional<SpecialKey> specialKey(Key key) {
  using namespace pc::keys;
  switch (key) {
    case Key::Enter:
      return SpecialKey{Enter, Enter, 0x1C0A, 0x1C00};
    case Key::Tab:
      return SpecialKey{Tab, ShiftTab, 0x9400, 0xA500};
    case Key::Escape:
      return SpecialKey{Escape, Escape, Escape, 0x0100};
    case Key::Backspace:
      return SpecialKey{Backspace, Backspace, 0x0E7F, 0x0E00};
    case Key::Insert:
      return SpecialKey{Insert, Insert, 0x9200, 0xA200};
    case Key::Delete:
      return SpecialKey{Delete, Delete, 0x9300, 0xA300};
    case Key::Home:
      return SpecialKey{Home, Home, 0x7700, 0x9700};
    case Key::End:
      return SpecialKey{End, End, 0x7500, 0x9F00};
    case Key::PageUp:
      return SpecialKey{PageUp, PageUp, 0x8400, 0x9900};
    case Key::PageDown:
      return SpecialKey{PageDown, PageDown, 0x7600, 0xA100};
    case Key::Up:
      return SpecialKey{Up, Up, 0x8D00, 0x9800};
    case Key::Down:
      return SpecialKey{Down, Down, 0x9100, 0xA000};
    case Key::Left:
      return SpecialKey{Left, Left, 0x7300, 0x9B00};
    case Key::Right:
      return SpecialKey{Right, Right, 0x7400, 0x9D00};
    case Key::Begin:
      // Alt with a keypad key builds a character code instead; the BIOS has no key for it.
      return SpecialKey{Begin, Begin, 0x8F00, Begin};
    case Key::F11:
      return SpecialKey{F11, 0x8700, 0x8900, 0x8B00};
    case Key::F12:
      return SpecialKey{F12, 0x8800, 0x8A00, 0x8C00};
    case Key::Character:
      return std::nullopt;
    default:
      break;
  }
  return functionKey(static_cast<int>(key) - static_cast<int>(Key::F1));
}

std::uint8_t shiftFlagsOf(const KeyEvent& event, bool shiftHeld) {
  std::uint8_t flags = 0;
  if (shiftHeld) flags |= pc::LeftShiftFlag;
  if (event.ctrl) flags |= pc::CtrlFlag;
  if (event.alt) flags |= pc::AltFlag;
  return flags;
}

// A character beyond U+00FF has no byte of the PC's; it types 0xFF, which is above 0x7E
// as the character itself would be, so that a field refuses it with the bell.
constexpr std::uint8_t NoByteCharacter = 0xFF;

pc::KeyStroke characterKeyStroke(const KeyEvent& event) {
  if (event.character < 0x20 || event.character > 0x7E) {
    const auto byte =
        event.character > 0xFF ? NoByteCharacter : static_cast<std::uint8_t>(event.character);
    const bool typesIt = !event.alt && !event.ctrl && event.character >= 0x80;
    return {pc::makeKeyCode(0, typesIt ? byte : 0), shiftFlagsOf(event, event.shift)};
  }
  const KeyOfCharacter key = keyOfCharacter(static_cast<char>(event.character));
  // kitty names the unshifted key and reports Shift; modifyOtherKeys and plain text
  // send the shifted character itself. Both come out the same.
  const bool shiftHeld = event.shift || key.isShifted;
  std::uint8_t character = 0;
  if (event.alt) {
    character = 0;
  } else if (event.ctrl) {
    character = controlCharacterOf(key.unshifted);
  } else {
    character =
        static_cast<std::uint8_t>(shiftHeld ? shiftedCharacter(key.unshifted) : key.unshifted);
  }
  return {pc::makeKeyCode(scanCodeOfKey(key.unshifted), character), shiftFlagsOf(event, shiftHeld)};
}

// The enhanced keyboard's keypad / and Enter have two-byte make codes, 0xE0 and the code of
// the main-block key; the BIOS reports the 0xE0 as their scan code.
constexpr std::uint8_t EnhancedKeyPrefix = 0xE0;

// Set-1 make code of a keypad key by the character it types with Num Lock; 0 for none.
// = and , are the keypads of some non-US keyboards.
// The digits and the point are the keys of the cursor block Num Lock turns them into.
std::uint8_t keypadScanCodeOf(char32_t character) {
  using namespace pc::keys;
  switch (character) {
    case '7':
      return pc::scanCodeOf(Home);
    case '8':
      return pc::scanCodeOf(Up);
    case '9':
      return pc::scanCodeOf(PageUp);
    case '-':
      return 0x4A;
    case '4':
      return pc::scanCodeOf(Left);
    case '5':
      return pc::scanCodeOf(Begin);
    case '6':
      return pc::scanCodeOf(Right);
    case '+':
      return 0x4E;
    case '1':
      return pc::scanCodeOf(End);
    case '2':
      return pc::scanCodeOf(Down);
    case '3':
      return pc::scanCodeOf(PageDown);
    case '0':
      return pc::scanCodeOf(Insert);
    case '.':
      return pc::scanCodeOf(Delete);
    case '*':
      return 0x37;
    case '/':
      return EnhancedKeyPrefix;
    case '=':
      return 0x59;
    case ',':
      return 0x7E;
    default:
      return 0;
  }
}

// A keypad key types its character, alone or with Shift, and none with Ctrl or Alt. Its
// scan code is the keypad's, which the hot-key table does not hold.
pc::KeyStroke keypadKeyStroke(const KeyEvent& event) {
  const bool enter = event.key == Key::Enter;
  const std::uint8_t scanCode = enter ? EnhancedKeyPrefix : keypadScanCodeOf(event.character);
  std::uint8_t character = 0;
  if (event.alt) {
    character = 0;
  } else if (enter) {
    character = event.ctrl ? 10 : pc::keys::EnterChar;
  } else if (!event.ctrl && event.character < 0x80) {
    character = static_cast<std::uint8_t>(event.character);
  }
  return {pc::makeKeyCode(scanCode, character), shiftFlagsOf(event, event.shift)};
}

// The keys whose character, with the eighth bit set, a terminal sends for Alt with the key
// (xterm's eightBitInput, Debian's default): the letters, digits and punctuation keys that a
// hot key can use, unshifted and shifted on a US layout. The semicolon key is not one of
// them, so U+00BA and U+00BB have no Alt reading.
constexpr std::string_view EightBitAltPunctuation = "=+'\"`~-_,<.>/?[{\\|]}0)1!2@3#4$5%6^7&8*9(";

// U+00A1 to U+00FE as Alt with the ASCII character of its low seven bits, where that is
// such a key. A capital letter is Alt+Shift with the letter, as on the PC.
std::optional<KeyEvent> eightBitAlt(const KeyEvent& event) {
  if (event.key != Key::Character || event.character < 0xA1 || event.character > 0xFE)
    return std::nullopt;
  const char plain = static_cast<char>(event.character & 0x7Fu);
  const bool letter = (plain >= 'a' && plain <= 'z') || (plain >= 'A' && plain <= 'Z');
  if (!letter && EightBitAltPunctuation.find(plain) == std::string_view::npos) return std::nullopt;
  KeyEvent alt = event;
  alt.character = static_cast<unsigned char>(plain);
  alt.alt = true;
  return alt;
}

pc::KeyStroke typedKeyStroke(const KeyEvent& event) {
  if (event.keypad && (event.key == Key::Character || event.key == Key::Enter)) {
    return keypadKeyStroke(event);
  }
  const auto special = specialKey(event.key);
  if (!special) return characterKeyStroke(event);
  KeyCode code = special->alone;
  if (event.alt) {
    code = special->withAlt;
  } else if (event.ctrl) {
    code = special->withCtrl;
  } else if (event.shift) {
    code = special->withShift;
  }
  return {code, shiftFlagsOf(event, event.shift)};
}

}  // namespace

char mainBlockCharacterOf(std::uint8_t scanCode) {
  return scanCode < MainBlockCharacters.size() ? MainBlockCharacters[scanCode] : '\0';
}

pc::KeyStroke pcKeyStroke(const KeyEvent& event) {
  pc::KeyStroke stroke = typedKeyStroke(event);
  if (!event.mayBeEighthBitAlt) return stroke;
  if (const auto alt = eightBitAlt(event)) {
    const pc::KeyStroke asAlt = typedKeyStroke(*alt);
    stroke.eighthBitAlt = pc::KeyReading{asAlt.code, asAlt.shiftFlags};
  }
  return stroke;
}

}  // namespace terminal
