#include "screen/terminal/pc_keyboard.h"

#include <optional>
#include <string_view>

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
  if (const auto at = Shifted.find(character); at != std::string_view::npos) return {Unshifted[at], true};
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
    case ' ': return 0x39;
    case '\'': return 0x28;
    case ',': return 0x33;
    case '-': return 0x0C;
    case '.': return 0x34;
    case '/': return 0x35;
    case '0': return 0x0B;
    case ';': return 0x27;
    case '=': return 0x0D;
    case '[': return 0x1A;
    case '\\': return 0x2B;
    case ']': return 0x1B;
    case '`': return 0x29;
    default: break;
  }
  if (unshifted >= '1' && unshifted <= '9') return static_cast<std::uint8_t>(0x02 + (unshifted - '1'));
  constexpr std::uint8_t Letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (unshifted >= 'a' && unshifted <= 'z') return Letters[unshifted - 'a'];
  return 0;
}

// What Ctrl with the key types: ASCII's control characters where the PC has them.
std::uint8_t controlCharacterOf(char unshifted) {
  if (unshifted >= 'a' && unshifted <= 'z') return static_cast<std::uint8_t>(unshifted - 'a' + 1);
  switch (unshifted) {
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case '6': return 30;
    case '-': return 31;
    default: return 0;  // Ctrl+2 is NUL; keys without a control character also give 0
  }
}

struct SpecialKey {
  std::uint8_t scanCode;
  std::uint8_t character;      // alone or with Shift
  std::uint8_t ctrlCharacter;  // with Ctrl
};

std::optional<SpecialKey> specialKey(Key key) {
  switch (key) {
    case Key::Enter: return SpecialKey{0x1C, 13, 10};
    case Key::Tab: return SpecialKey{0x0F, 9, 0};
    case Key::Escape: return SpecialKey{0x01, 27, 27};
    case Key::Backspace: return SpecialKey{0x0E, 8, 127};
    case Key::Insert: return SpecialKey{0x52, 0, 0};
    case Key::Delete: return SpecialKey{0x53, 0, 0};
    case Key::Home: return SpecialKey{0x47, 0, 0};
    case Key::End: return SpecialKey{0x4F, 0, 0};
    case Key::PageUp: return SpecialKey{0x49, 0, 0};
    case Key::PageDown: return SpecialKey{0x51, 0, 0};
    case Key::Up: return SpecialKey{0x48, 0, 0};
    case Key::Down: return SpecialKey{0x50, 0, 0};
    case Key::Left: return SpecialKey{0x4B, 0, 0};
    case Key::Right: return SpecialKey{0x4D, 0, 0};
    case Key::Begin: return SpecialKey{0x4C, 0, 0};
    case Key::F11: return SpecialKey{0x57, 0, 0};
    case Key::F12: return SpecialKey{0x58, 0, 0};
    case Key::Character: return std::nullopt;
    default: break;
  }
  // F1 to F10 have consecutive scan codes.
  const int index = static_cast<int>(key) - static_cast<int>(Key::F1);
  return SpecialKey{static_cast<std::uint8_t>(0x3B + index), 0, 0};
}

std::uint8_t shiftFlagsOf(const KeyEvent& event, bool shiftHeld) {
  std::uint8_t flags = 0;
  if (shiftHeld) flags |= pc::LeftShiftFlag;
  if (event.ctrl) flags |= pc::CtrlFlag;
  if (event.alt) flags |= pc::AltFlag;
  return flags;
}

pc::KeyStroke characterKeyStroke(const KeyEvent& event) {
  if (event.character > 0xFF) return {0, shiftFlagsOf(event, event.shift)};
  if (event.character < 0x20 || event.character > 0x7E) {
    const auto byte = static_cast<std::uint8_t>(event.character);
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
    character = static_cast<std::uint8_t>(shiftHeld ? shiftedCharacter(key.unshifted) : key.unshifted);
  }
  return {pc::makeKeyCode(scanCodeOfKey(key.unshifted), character), shiftFlagsOf(event, shiftHeld)};
}

// The enhanced keyboard's keypad / and Enter have two-byte make codes, 0xE0 and the code of
// the main-block key; the BIOS reports the 0xE0 as their scan code.
constexpr std::uint8_t EnhancedKeyPrefix = 0xE0;

// Set-1 make code of a keypad key by the character it types with Num Lock; 0 for none.
// = and , are the keypads of some non-US keyboards.
std::uint8_t keypadScanCodeOf(char32_t character) {
  switch (character) {
    case '7': return 0x47;
    case '8': return 0x48;
    case '9': return 0x49;
    case '-': return 0x4A;
    case '4': return 0x4B;
    case '5': return 0x4C;
    case '6': return 0x4D;
    case '+': return 0x4E;
    case '1': return 0x4F;
    case '2': return 0x50;
    case '3': return 0x51;
    case '0': return 0x52;
    case '.': return 0x53;
    case '*': return 0x37;
    case '/': return EnhancedKeyPrefix;
    case '=': return 0x59;
    case ',': return 0x7E;
    default: return 0;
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
    character = event.ctrl ? 10 : 13;
  } else if (!event.ctrl && event.character < 0x80) {
    character = static_cast<std::uint8_t>(event.character);
  }
  return {pc::makeKeyCode(scanCode, character), shiftFlagsOf(event, event.shift)};
}

}  // namespace

pc::KeyStroke pcKeyStroke(const KeyEvent& event) {
  if (event.keypad && (event.key == Key::Character || event.key == Key::Enter)) {
    return keypadKeyStroke(event);
  }
  const auto special = specialKey(event.key);
  if (!special) return characterKeyStroke(event);
  std::uint8_t character = special->character;
  if (event.alt) {
    character = 0;
  } else if (event.ctrl) {
    character = special->ctrlCharacter;
  } else if (event.shift && event.key == Key::Tab) {
    character = 0;  // Shift-Tab, 0x0F00
  }
  return {pc::makeKeyCode(special->scanCode, character), shiftFlagsOf(event, event.shift)};
}

}  // namespace terminal
