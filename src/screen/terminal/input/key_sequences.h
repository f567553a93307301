#pragma once

#include <optional>
#include <string_view>

#include "screen/terminal/input/key_decoder.h"

// What the key sequences of terminals name: the CSI forms of xterm, VT220, rxvt, the
// Linux console, tmux and kitty (ESC [ parameters final), and the SS3 forms of the
// application keypad (ESC O final). The key decoder frames a sequence; these read it.
namespace terminal {

inline KeyEvent keyOf(Key key) { return KeyEvent{key, 0, false, false, false}; }
inline KeyEvent characterOf(char32_t character) {
  return KeyEvent{Key::Character, character, false, false, false};
}
inline KeyEvent withCtrl(KeyEvent event) {
  event.ctrl = true;
  return event;
}
inline KeyEvent withAlt(KeyEvent event) {
  event.alt = true;
  return event;
}
inline KeyEvent onKeypad(KeyEvent event) {
  event.keypad = true;
  return event;
}
inline KeyEvent keypadCharacter(char character) {
  return onKeypad(characterOf(static_cast<unsigned char>(character)));
}

// The C0 controls and DEL as the keys that send them on a PC-style keyboard; Backspace
// sends Ctrl+H where the terminal's description says so.
[[nodiscard]] KeyEvent controlKey(unsigned char control, bool backspaceSendsCtrlH);

// The key an ESC [ sequence names, from the text between "ESC [" and its final byte
// (parameters, with ';' and ':'), and that byte; nothing for a sequence that is no key.
[[nodiscard]] std::optional<KeyEvent> csiKey(std::string_view parameterText, char final);

// The key an ESC O sequence names, from the digits and ';' between "ESC O" and its final.
[[nodiscard]] std::optional<KeyEvent> ss3Key(std::string_view parameterText, char final);

}  // namespace terminal
