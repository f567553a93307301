#include "screen/terminal/input/console_scan_codes.h"

#include "screen/terminal/input/key_decoder.h"
#include "screen/terminal/input/pc_keyboard.h"

namespace terminal {
namespace {

constexpr std::uint8_t ExtendedPrefix = 0xE0;
constexpr std::uint8_t PausePrefix = 0xE1;  // the Pause key: E1 1D 45, then E1 9D C5
constexpr std::uint8_t BreakBit = 0x80;

// Set-1 make codes of the keys that matter here besides the main block's characters.
enum MakeCode : std::uint8_t {
  EscapeKey = 0x01,
  BackspaceKey = 0x0E,
  TabKey = 0x0F,
  EnterKey = 0x1C,
  CtrlKey = 0x1D,
  LeftShiftKey = 0x2A,
  SlashKey = 0x35,
  RightShiftKey = 0x36,
  KeypadStar = 0x37,
  AltKey = 0x38,
  CapsLockKey = 0x3A,
  F1Key = 0x3B,
  F10Key = 0x44,
  NumLockKey = 0x45,
  KeypadFirst = 0x47,  // keypad 7 / Home, to keypad . / Delete
  KeypadMinus = 0x4A,
  KeypadPlus = 0x4E,
  KeypadLast = 0x53,
  F11Key = 0x57,
  F12Key = 0x58,
};

// The keys of the keypad block (and of the cursor block, whose extended codes are the
// same) in code order from 0x47; Character marks the two operators, handled apart.
constexpr Key KeypadKeys[] = {Key::Home,     Key::Up,     Key::PageUp,    Key::Character, Key::Left,
                              Key::Begin,    Key::Right,  Key::Character, Key::End,       Key::Down,
                              Key::PageDown, Key::Insert, Key::Delete};
constexpr char KeypadCharacters[] = "789-456+1230.";

std::optional<Key> functionKey(std::uint8_t makeCode) {
  if (makeCode >= F1Key && makeCode <= F10Key)
    return static_cast<Key>(static_cast<int>(Key::F1) + (makeCode - F1Key));
  if (makeCode == F11Key) return Key::F11;
  if (makeCode == F12Key) return Key::F12;
  return std::nullopt;
}

std::optional<Key> plainKey(std::uint8_t makeCode) {
  switch (makeCode) {
    case EscapeKey:
      return Key::Escape;
    case BackspaceKey:
      return Key::Backspace;
    case TabKey:
      return Key::Tab;
    case EnterKey:
      return Key::Enter;
    default:
      return std::nullopt;
  }
}

bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::uint8_t ScanCodeDecoder::shiftFlagsOf(const KeyboardState& state) {
  std::uint8_t flags = 0;
  if (state.rightShift) flags |= pc::RightShiftFlag;
  if (state.leftShift) flags |= pc::LeftShiftFlag;
  if (state.ctrl) flags |= pc::CtrlFlag;
  if (state.alt) flags |= pc::AltFlag;
  if (state.numLock) flags |= 0x20;
  if (state.capsLock) flags |= 0x40;
  return flags;
}

void ScanCodeDecoder::feed(std::string_view bytes) {
  for (const char byte : bytes) take(static_cast<std::uint8_t>(byte));
}

void ScanCodeDecoder::reset(KeyboardState state) {
  state_ = state;
  leftCtrl_ = state.ctrl;
  rightCtrl_ = false;
  leftAlt_ = state.alt;
  rightAlt_ = false;
  capsDown_ = false;
  numDown_ = false;
  extended_ = false;
  pauseBytesLeft_ = 0;
}

void ScanCodeDecoder::take(std::uint8_t byte) {
  if (pauseBytesLeft_ > 0) {
    --pauseBytesLeft_;
    return;
  }
  if (byte == ExtendedPrefix) {
    extended_ = true;
    return;
  }
  if (byte == PausePrefix) {
    pauseBytesLeft_ = 2;
    extended_ = false;
    return;
  }
  const bool extended = extended_;
  extended_ = false;
  const auto makeCode = static_cast<std::uint8_t>(byte & ~BreakBit);
  // 0x00 and 0x7F (with its break 0xFF) are the keyboard's overrun and error codes.
  if (makeCode == 0 || makeCode == 0x7F) return;
  code(makeCode, extended, (byte & BreakBit) != 0);
}

bool ScanCodeDecoder::modifier(std::uint8_t makeCode, bool extended, bool released) {
  const bool down = !released;
  switch (makeCode) {
    case LeftShiftKey:
    case RightShiftKey:
      // With 0xE0 they are the shifts the keyboard fakes around an extended key; the
      // Shift keys themselves say what is held.
      if (extended) return true;
      (makeCode == LeftShiftKey ? state_.leftShift : state_.rightShift) = down;
      return true;
    case CtrlKey:
      (extended ? rightCtrl_ : leftCtrl_) = down;
      state_.ctrl = leftCtrl_ || rightCtrl_;
      return true;
    case AltKey:
      (extended ? rightAlt_ : leftAlt_) = down;
      state_.alt = leftAlt_ || rightAlt_;
      return true;
    case CapsLockKey:
      // A lock toggles once per press, however long the key repeats.
      if (down && !capsDown_) state_.capsLock = !state_.capsLock;
      capsDown_ = down;
      return true;
    case NumLockKey:
      if (extended) return false;
      if (down && !numDown_) state_.numLock = !state_.numLock;
      numDown_ = down;
      return true;
    default:
      return false;
  }
}

void ScanCodeDecoder::code(std::uint8_t makeCode, bool extended, bool released) {
  if (modifier(makeCode, extended, released) || released) return;
  const bool shift = state_.leftShift || state_.rightShift;
  KeyEvent event;
  event.shift = shift;
  event.ctrl = state_.ctrl;
  event.alt = state_.alt;
  const bool inKeypadBlock = makeCode >= KeypadFirst && makeCode <= KeypadLast;
  if (extended) {
    if (makeCode == EnterKey) {
      event.key = Key::Enter;
      event.keypad = true;
    } else if (makeCode == SlashKey) {
      event.character = '/';
      event.keypad = true;
    } else if (inKeypadBlock && KeypadKeys[makeCode - KeypadFirst] != Key::Character) {
      event.key = KeypadKeys[makeCode - KeypadFirst];  // the cursor block
    } else {
      return;  // the Windows and menu keys, Print Screen, media keys: no BIOS keystroke
    }
  } else if (const auto function = functionKey(makeCode)) {
    if (state_.alt) {
      emit({std::nullopt, static_cast<int>(*function) - static_cast<int>(Key::F1) + 1});
      return;
    }
    event.key = *function;
  } else if (const auto plain = plainKey(makeCode)) {
    event.key = *plain;
  } else if (makeCode == KeypadStar || makeCode == KeypadMinus || makeCode == KeypadPlus ||
             inKeypadBlock) {
    const std::size_t at = inKeypadBlock ? makeCode - KeypadFirst : 0;
    const bool typesDigit =
        inKeypadBlock && KeypadKeys[at] != Key::Character && state_.numLock != shift;
    if (inKeypadBlock && KeypadKeys[at] != Key::Character && !typesDigit) {
      event.key = KeypadKeys[at];
    } else {
      event.character = makeCode == KeypadStar ? '*' : KeypadCharacters[at];
      event.keypad = true;
    }
  } else if (const char unshifted = mainBlockCharacterOf(makeCode); unshifted != '\0') {
    event.character = static_cast<unsigned char>(unshifted);
    // Caps Lock turns the letters over, and only them.
    if (isLetter(unshifted)) event.shift = shift != state_.capsLock;
  } else {
    return;  // a key the BIOS queues nothing for, or one it does not know
  }
  pc::KeyStroke stroke = pcKeyStroke(event);
  stroke.shiftFlags = shiftFlagsOf(state_);
  emit({stroke, 0});
}

void ScanCodeDecoder::emit(const ConsoleKey& key) {
  if (count_ == MaxQueuedKeys) return;
  queue_[(first_ + count_) % MaxQueuedKeys] = key;
  ++count_;
}

std::optional<ConsoleKey> ScanCodeDecoder::takeKey() {
  if (count_ == 0) return std::nullopt;
  ConsoleKey key = queue_[first_];
  queue_[first_] = {};  // no typed key stays behind in memory
  first_ = (first_ + 1) % MaxQueuedKeys;
  --count_;
  return key;
}

}  // namespace terminal
