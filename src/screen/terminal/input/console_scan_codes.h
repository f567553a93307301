#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "screen/pc_types.h"

// The Linux console's keyboard in scan-code mode: the bytes are the keyboard's own set-1
// make and break codes (0xE0 before the enhanced keyboard's extra keys), and this decoder
// turns them into keystrokes as the PC keyboard BIOS does, keeping the shift state itself
// from the modifiers' make and break codes. Pure: no device, no clock.
namespace terminal {

// The state of the modifier and lock keys, as the console knows it when scan codes begin.
struct KeyboardState {
  bool leftShift = false;
  bool rightShift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
  friend bool operator==(const KeyboardState&, const KeyboardState&) = default;
};

// What a make code stands for: a keystroke for the BIOS queue, or Alt with F1 to F12,
// which on the console switches to that virtual console.
struct ConsoleKey {
  std::optional<pc::KeyStroke> stroke;
  int switchToConsole = 0;  // 1 to 12 for Alt+F1 to Alt+F12, else 0
  friend bool operator==(const ConsoleKey&, const ConsoleKey&) = default;
};

class ScanCodeDecoder {
 public:
  explicit ScanCodeDecoder(KeyboardState state = {}) { reset(state); }

  // Bytes from the console in any split. A key held down repeats its make code, and
  // each one is a keystroke, as the BIOS queues them.
  void feed(std::string_view bytes);
  // The modifiers and locks as the console says they are now (after a console switch,
  // the breaks of keys let go elsewhere never came here). A code cut in half is dropped.
  void reset(KeyboardState state);

  [[nodiscard]] bool hasKey() const { return count_ > 0; }
  [[nodiscard]] std::optional<ConsoleKey> takeKey();
  [[nodiscard]] const KeyboardState& state() const { return state_; }

  // The shift-flags byte as keyboard service 02h gives it for this state: right and left
  // Shift, Ctrl, Alt, Num Lock and Caps Lock.
  [[nodiscard]] static std::uint8_t shiftFlagsOf(const KeyboardState& state);

  // Keys kept for the caller; further ones are dropped, as a full keyboard buffer would.
  static constexpr std::size_t MaxQueuedKeys = 256;

 private:
  void take(std::uint8_t byte);
  void code(std::uint8_t makeCode, bool extended, bool released);
  [[nodiscard]] bool modifier(std::uint8_t makeCode, bool extended, bool released);
  void emit(const ConsoleKey& key);

  KeyboardState state_;
  // Which of the two keys of each modifier is down, and whether a lock key is still held.
  bool leftCtrl_ = false;
  bool rightCtrl_ = false;
  bool leftAlt_ = false;
  bool rightAlt_ = false;
  bool capsDown_ = false;
  bool numDown_ = false;
  bool extended_ = false;   // an 0xE0 came: the next code is an extended key's
  int pauseBytesLeft_ = 0;  // the Pause key's 0xE1 sequence, which is no keystroke
  ConsoleKey queue_[MaxQueuedKeys] = {};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace terminal
