#include "screen/terminal/input/key_sequences.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace terminal {
namespace {

// Numeric parameters of a CSI sequence: fields split by ';', sub-fields by ':'; an empty
// one is absent. Values are clamped so that no input overflows.
struct Parameters {
  std::vector<std::vector<std::optional<unsigned>>> fields;

  [[nodiscard]] std::optional<unsigned> at(std::size_t field, std::size_t sub = 0) const {
    if (field >= fields.size() || sub >= fields[field].size()) return std::nullopt;
    return fields[field][sub];
  }
  [[nodiscard]] unsigned valueOr(std::size_t field, unsigned fallback) const {
    return at(field).value_or(fallback);
  }
};

Parameters parseParameters(std::string_view text) {
  constexpr unsigned Ceiling = 1'000'000;
  Parameters parameters;
  parameters.fields.emplace_back();
  std::optional<unsigned> current;
  auto endSub = [&] {
    parameters.fields.back().push_back(current);
    current.reset();
  };
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      current = std::min(Ceiling, current.value_or(0) * 10 + static_cast<unsigned>(c - '0'));
    } else if (c == ':') {
      endSub();
    } else if (c == ';') {
      endSub();
      parameters.fields.emplace_back();
    }
  }
  endSub();
  return parameters;
}

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, higher bits ignored).
void applyModifiers(KeyEvent& event, unsigned parameter) {
  const unsigned bits = parameter > 0 ? parameter - 1 : 0;
  event.shift = event.shift || (bits & 1u) != 0;
  event.alt = event.alt || (bits & 2u) != 0;
  event.ctrl = event.ctrl || (bits & 4u) != 0;
}

// The keypad keys of kitty's private-use range. Those that move the cursor (Num Lock off)
// are the cursor keys, as they are on the PC.
std::optional<KeyEvent> kittyFunctionalKey(unsigned code) {
  constexpr unsigned KeypadZero = 57399;
  if (code >= KeypadZero && code <= KeypadZero + 9) {
    return keypadCharacter(static_cast<char>('0' + (code - KeypadZero)));
  }
  switch (code) {
    case 57409:
      return keypadCharacter('.');
    case 57410:
      return keypadCharacter('/');
    case 57411:
      return keypadCharacter('*');
    case 57412:
      return keypadCharacter('-');
    case 57413:
      return keypadCharacter('+');
    case 57414:
      return onKeypad(keyOf(Key::Enter));
    case 57415:
      return keypadCharacter('=');
    case 57416:
      return keypadCharacter(',');
    case 57417:
      return keyOf(Key::Left);
    case 57418:
      return keyOf(Key::Right);
    case 57419:
      return keyOf(Key::Up);
    case 57420:
      return keyOf(Key::Down);
    case 57421:
      return keyOf(Key::PageUp);
    case 57422:
      return keyOf(Key::PageDown);
    case 57423:
      return keyOf(Key::Home);
    case 57424:
      return keyOf(Key::End);
    case 57425:
      return keyOf(Key::Insert);
    case 57426:
      return keyOf(Key::Delete);
    case 57427:
      return keyOf(Key::Begin);
    default:
      return std::nullopt;  // F13 and up, lone modifier keys, media keys
  }
}

// The key a code point names in ESC [ C ; M u and ESC [ 27 ; M ; C ~.
std::optional<KeyEvent> keyOfCodePoint(unsigned code) {
  switch (code) {
    case 8:
    case 127:
      return keyOf(Key::Backspace);
    case 9:
      return keyOf(Key::Tab);
    case 13:
      return keyOf(Key::Enter);
    case 27:
      return keyOf(Key::Escape);
    default:
      break;
  }
  if (code < 0x20) return controlKey(static_cast<unsigned char>(code), false);
  if (code >= 57344 && code <= 63743) return kittyFunctionalKey(code);
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return std::nullopt;
  return characterOf(code);
}

// ESC [ n ~ of VT220, xterm, rxvt, the Linux console and tmux.
std::optional<Key> tildeKey(unsigned number) {
  switch (number) {
    case 1:
    case 7:
      return Key::Home;  // 1: VT220, Linux console, tmux; 7: rxvt
    case 2:
      return Key::Insert;
    case 3:
      return Key::Delete;
    case 4:
    case 8:
      return Key::End;  // 4: VT220, Linux console, tmux; 8: rxvt
    case 5:
      return Key::PageUp;
    case 6:
      return Key::PageDown;
    case 11:
      return Key::F1;
    case 12:
      return Key::F2;
    case 13:
      return Key::F3;
    case 14:
      return Key::F4;
    case 15:
      return Key::F5;
    case 17:
      return Key::F6;
    case 18:
      return Key::F7;
    case 19:
      return Key::F8;
    case 20:
      return Key::F9;
    case 21:
      return Key::F10;
    case 23:
      return Key::F11;
    case 24:
      return Key::F12;
    default:
      return std::nullopt;
  }
}

// Final letters shared by CSI (xterm: ESC [ 1 ; 5 A) and SS3 (ESC O A).
std::optional<Key> letterKey(char final) {
  switch (final) {
    case 'A':
      return Key::Up;
    case 'B':
      return Key::Down;
    case 'C':
      return Key::Right;
    case 'D':
      return Key::Left;
    case 'E':
      return Key::Begin;  // xterm's keypad 5 without Num Lock
    case 'H':
      return Key::Home;
    case 'F':
      return Key::End;
    case 'P':
      return Key::F1;
    case 'Q':
      return Key::F2;
    case 'R':
      return Key::F3;
    case 'S':
      return Key::F4;
    default:
      return std::nullopt;
  }
}

// rxvt reports Shift+arrow as ESC [ a and Ctrl+arrow as ESC O a.
std::optional<Key> rxvtArrow(char final) {
  switch (final) {
    case 'a':
      return Key::Up;
    case 'b':
      return Key::Down;
    case 'c':
      return Key::Right;
    case 'd':
      return Key::Left;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The C0 controls and DEL as the keys that send them on a PC-style keyboard. NUL is
// Ctrl+2 (also sent for Ctrl+Space and Ctrl+@), the one of those the hot-key table holds.
KeyEvent controlKey(unsigned char control, bool backspaceSendsCtrlH) {
  switch (control) {
    case 0x00:
      return withCtrl(characterOf('2'));
    case 0x08:
      return backspaceSendsCtrlH ? keyOf(Key::Backspace) : withCtrl(characterOf('h'));
    case 0x09:
      return keyOf(Key::Tab);
    case 0x0D:
      return keyOf(Key::Enter);
    case 0x1B:
      return keyOf(Key::Escape);
    case 0x1C:
      return withCtrl(characterOf('\\'));
    case 0x1D:
      return withCtrl(characterOf(']'));
    case 0x1E:
      return withCtrl(characterOf('6'));
    case 0x1F:
      return withCtrl(characterOf('-'));
    case 0x7F:
      return keyOf(Key::Backspace);
    default:
      return withCtrl(characterOf(static_cast<char32_t>('a' + control - 1)));
  }
}

std::optional<KeyEvent> csiKey(std::string_view parameterText, char final) {
  // A private marker (?, >, <, =) starts a report, such as the probe's answers arriving
  // late: never a key.
  if (!parameterText.empty() && parameterText.front() >= 0x3C && parameterText.front() <= 0x3F) {
    return std::nullopt;
  }
  const Parameters parameters = parseParameters(parameterText);
  const unsigned first = parameters.valueOr(0, 1);
  const unsigned modifiers = parameters.valueOr(1, 1);
  if (parameters.at(1, 1) == 3u) return std::nullopt;  // kitty key release

  std::optional<KeyEvent> event;
  if (final == 'u') {
    if (!parameters.at(0)) return std::nullopt;
    event = keyOfCodePoint(first);
  } else if (final == '~' && first == 27 && parameters.at(2)) {
    event = keyOfCodePoint(*parameters.at(2));  // modifyOtherKeys: ESC [ 27 ; M ; C ~
  } else if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (const auto key = tildeKey(first)) event = keyOf(*key);
    if (event && final != '~') {  // rxvt: $ Shift, ^ Ctrl, @ Ctrl+Shift
      event->shift = final == '$' || final == '@';
      event->ctrl = final == '^' || final == '@';
    }
  } else if (final == 'Z') {
    event = keyOf(Key::Tab);
    event->shift = true;
  } else if (const auto key = letterKey(final); key && first == 1) {
    event = keyOf(*key);
  } else if (final == 'G' && parameterText.empty()) {
    event = keyOf(Key::Begin);  // the Linux console's keypad 5 without Num Lock
  } else if (const auto arrow = rxvtArrow(final); arrow && parameterText.empty()) {
    event = keyOf(*arrow);
    event->shift = true;
  }
  if (event) applyModifiers(*event, modifiers);
  return event;
}

// The application keypad and cursor keys in SS3 form (ESC O x), with the modifier some
// terminals put before the final (ESC O 5 P, ESC O 1 ; 5 P).
std::optional<KeyEvent> ss3Key(std::string_view parameterText, char final) {
  std::optional<KeyEvent> event;
  if (const auto key = letterKey(final)) {
    event = keyOf(*key);
  } else if (const auto arrow = rxvtArrow(final)) {
    event = withCtrl(keyOf(*arrow));
  } else if (final == 'M') {
    event = onKeypad(keyOf(Key::Enter));
  } else if (final == 'X') {
    event = keypadCharacter('=');
  } else if (final >= 'j' && final <= 'y') {
    static constexpr std::string_view Keypad = "*+,-./0123456789";
    event = keypadCharacter(Keypad[static_cast<std::size_t>(final - 'j')]);
  }
  if (!event) return std::nullopt;
  const Parameters parameters = parseParameters(parameterText);
  const std::size_t modifierField = parameters.fields.size() > 1 ? 1 : 0;
  applyModifiers(*event, parameters.valueOr(modifierField, 1));
  return event;
}

}  // namespace terminal
