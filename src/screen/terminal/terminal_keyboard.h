#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/pc_types.h"
#include "screen/terminal/key_decoder.h"

// The keyboard of a terminal, as pure logic: the terminal console reads bytes and tells
// the time; this turns them into PC keystrokes. No I/O and no clock in here.
namespace terminal {

// Which keyboard report the terminal was confirmed to use.
enum class KeyboardProtocol { Legacy, ModifyOtherKeys, Kitty };

// Start-up negotiation: the console writes request(), feeds what the terminal answers
// until feed() gives true (or a short timeout passes), then writes enableSequence();
// at every ending it writes restoreSequence().
class KeyboardProbe {
 public:
  // Queries (and the modifyOtherKeys request) to send at start.
  [[nodiscard]] static std::string request();
  // Feeds bytes read during the probe; true once the device-attributes answer is in.
  bool feed(std::string_view bytes);
  [[nodiscard]] KeyboardProtocol protocol() const;
  // Bytes that arrived during the probe but were not answers (keys typed ahead).
  [[nodiscard]] std::string typedAhead() const;
  // Bytes that switch on the confirmed protocol, and bytes that undo all the probe
  // and enableSequence() turned on.
  [[nodiscard]] std::string enableSequence() const;
  [[nodiscard]] std::string restoreSequence() const;

 private:
  void takeAnswer(std::string_view parameters, char final);

  // Bytes of an answer that has not arrived whole yet.
  std::string answers_;
  std::string typedAhead_;
  bool complete_ = false;
  bool kittyAnswered_ = false;
  bool modifyOtherKeysConfirmed_ = false;
};

struct KeyboardSettings {
  KeyboardProtocol protocol = KeyboardProtocol::Legacy;
  // How long a lone ESC waits for a following byte before it is Escape (ESCDELAY).
  int escapeDelayMs = 25;
  // Whether the terminal's Backspace key sends 0x08 (terminfo kbs); otherwise 0x08 is Ctrl+H.
  bool backspaceIsCtrlH = false;
  // Key strings of the terminal description (terminfoKeyStrings() in curses_key_strings.h).
  std::vector<KeyString> keyStrings;
};

// The escape delay in milliseconds from the value of ESCDELAY (null when unset): a
// whole number from 0 to 10000, otherwise the default of 25.
[[nodiscard]] int escapeDelayFrom(const char* escdelayValue);

class TerminalKeyboard {
 public:
  explicit TerminalKeyboard(const KeyboardSettings& settings);
  ~TerminalKeyboard();
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  // Bytes read from the terminal, in any split.
  void feed(std::string_view bytes);
  // Tells that this many milliseconds passed without a byte.
  void timePassed(int milliseconds);
  // How long to wait for more bytes before calling timePassed; nothing when no partial
  // sequence is pending.
  [[nodiscard]] std::optional<int> msUntilTimeout() const;

  [[nodiscard]] bool hasKey() const;
  // The next decoded keystroke with its shift flags, if any.
  [[nodiscard]] std::optional<pc::KeyStroke> takeKey();

 private:
  struct State;
  State* state_;
};

}  // namespace terminal
