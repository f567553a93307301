#pragma once

#include "screen/pc_types.h"
#include "screen/terminal/input/key_decoder.h"

namespace terminal {

// The keystroke a PC keyboard BIOS would report for the event, on a US keyboard:
// the set-1 scan code of the key in the high byte, the character in the low byte, and
// the shift flags (Ctrl 4, Alt 8, left Shift 2).
//
// Where a PC would change the scan code (Alt with a digit, Ctrl with a cursor key) the
// key keeps its own, so every key stays recognisable by its scan code. The character is
// 0 with Alt, and 0 with Ctrl when the key has no control character. Keypad keys carry
// the keypad's scan codes (keypad 5 0x4C, * 0x37, / and Enter 0xE0) with their
// characters. Characters from U+0080 to U+00FF come as that byte with scan code 0 (as
// from Alt and the keypad's digits); characters beyond them have no byte here and come as
// key code 0, which types nothing.
[[nodiscard]] pc::KeyStroke pcKeyStroke(const KeyEvent& event);

// The character that the main-block key with this set-1 make code types unshifted on a
// US keyboard (the space bar's is the space); 0 for every other key.
[[nodiscard]] char mainBlockCharacterOf(std::uint8_t scanCode);

}  // namespace terminal
