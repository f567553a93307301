#pragma once

#include <cstdint>
#include <optional>

// Basic values of the PC text-mode world shared by the screen, the keyboard and their users.

// One byte of text-mode colour: low nibble foreground (bit 3 bright), high nibble
// background (bit 7 blink).
using Attribute = std::uint8_t;

// A keystroke as the BIOS keyboard service reports it: set-1 scan code in the high byte,
// character in the low byte.
using KeyCode = std::uint16_t;

namespace pc {

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;

// Bits of the keyboard shift-flags byte (keyboard service 02h).
inline constexpr std::uint8_t RightShiftFlag = 0x01;
inline constexpr std::uint8_t LeftShiftFlag = 0x02;
inline constexpr std::uint8_t CtrlFlag = 0x04;
inline constexpr std::uint8_t AltFlag = 0x08;

// A key code with the shift flags as they were when it was taken.
struct KeyReading {
  KeyCode code = 0;
  std::uint8_t shiftFlags = 0;
  friend bool operator==(const KeyReading&, const KeyReading&) = default;
};

// A keystroke with the shift flags as they were when it was taken.
struct KeyStroke {
  constexpr KeyStroke() = default;
  constexpr KeyStroke(KeyCode keyCode, std::uint8_t flags,
                      std::optional<KeyReading> asEighthBitAlt = std::nullopt)
      : code(keyCode), shiftFlags(flags), eighthBitAlt(asEighthBitAlt) {}

  KeyCode code = 0;
  std::uint8_t shiftFlags = 0;
  // A terminal that reports no modifiers of its own may send Alt with a key as the key's
  // character with the eighth bit set (xterm's eight-bit input): such a character also
  // reads as that Alt keystroke. A field takes the character (and refuses it); a reader
  // of keys rather than text, the hot-key dialog, takes the Alt keystroke.
  std::optional<KeyReading> eighthBitAlt;
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

[[nodiscard]] constexpr std::uint8_t scanCodeOf(KeyCode code) {
  return static_cast<std::uint8_t>(code >> 8);
}
[[nodiscard]] constexpr std::uint8_t characterOf(KeyCode code) {
  return static_cast<std::uint8_t>(code & 0xFF);
}
[[nodiscard]] constexpr KeyCode makeKeyCode(std::uint8_t scanCode, std::uint8_t character) {
  return static_cast<KeyCode>((scanCode << 8) | character);
}

// The hardware cursor's shape as first and last scan line.
struct CursorShape {
  std::uint8_t firstLine = 6;
  std::uint8_t lastLine = 7;
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

struct CursorPosition {
  int row = 0;
  int column = 0;
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

}  // namespace pc
