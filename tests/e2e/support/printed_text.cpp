/*
 * Reduces raw terminal output to its printable characters with a one-pass state machine that drops
 * control bytes and escape sequences. Cursor movement is ignored, so the text comes in output
 * order, not screen order.
 */
#include "printed_text.h"

namespace e2e {

std::string printedText(std::string_view bytes) {
  enum class State { Ground, Escape, Csi, String, StringEscape };
  State state = State::Ground;
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state) {
      case State::Ground:
        if (byte == 0x1b) {
          state = State::Escape;
        } else if (byte >= 0x20 && byte != 0x7f) {
          // Bytes from 0x80 up pass too, which keeps UTF-8 characters whole.
          text.push_back(c);
        }
        break;
      case State::Escape:
        if (c == '[') {
          state = State::Csi;
        } else if (c == ']' || c == 'P' || c == '_' || c == '^') {
          state = State::String;
        } else if (byte >= 0x20 && byte <= 0x2f) {
          // An intermediate byte (charset selection ESC ( B): the final byte follows.
        } else if (byte != 0x1b) {
          state = State::Ground;
        }
        break;
      case State::Csi:
        // Parameters such as "1;31" lie below 0x40, so the 'm' after them ends the sequence.
        if (byte >= 0x40 && byte <= 0x7e) state = State::Ground;
        break;
      case State::String:  // ends with BEL or ST (ESC \)
        if (byte == 0x07) state = State::Ground;
        if (byte == 0x1b) state = State::StringEscape;
        break;
      case State::StringEscape:
        // An ESC without the backslash does not end the string.
        state = c == '\\' ? State::Ground : State::String;
        break;
    }
  }
  return text;
}

}  // namespace e2e
