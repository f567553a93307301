#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_record.h"

namespace config {

// Shift masks of a hot key: the keyboard's shift flags ANDed with 0x0C.
inline constexpr std::uint8_t HotKeyCtrl = 0x04;
inline constexpr std::uint8_t HotKeyAlt = 0x08;

// "CTRL-" for Ctrl alone, "ALT-" for Alt alone, "UNDEF-" for neither or both (and for any
// other value a record may hold).
[[nodiscard]] const char* hotKeyPrefix(std::uint8_t shiftMask);

// Rewrites all eight bytes of hotKeyName: spaces, the prefix, the key's character (a
// letter in upper case) where the prefix's 0 stood, and a 0 behind it.
void writeHotKeyName(ConfigRecord& record, const char* prefix, char keyChar);

// The name a scan code and shift mask stand for ("ALT-Q"), or nothing when no key of the
// table has that scan code.
[[nodiscard]] std::optional<std::string> hotKeyNameFor(std::uint8_t scanCode,
                                                       std::uint8_t shiftMask);

// A hot key as it goes into the record.
struct HotKeyChoice {
  std::uint8_t scanCode;
  std::uint8_t shiftMask;  // 4, 8, or 0 or 12 for UNDEF-
  const char* prefix;
  char keyChar;  // as in the key scan table: letters in lower case
};

// The choice a key pressed in the hot-key dialog makes: the key of the table with that
// scan code, the shift mask as it was. Nothing when no key of the table has the code.
[[nodiscard]] std::optional<HotKeyChoice> hotKeyChoiceFor(std::uint8_t scanCode,
                                                          std::uint8_t shiftMask);

// A hot key given by its name: reads "CTRL-x", "ALT-x" or "UNDEF-x" in any case, x one key
// character of the table. Nothing for any other text, and for CTRL-[: Ctrl with that key types
// Escape, which no hot-key choice can be.
[[nodiscard]] std::optional<HotKeyChoice> parseHotKeyName(std::string_view name);

// Sets hotKeyName, hotKeyScan and hotKeyShift as choosing that key in the dialog does.
void applyHotKey(ConfigRecord& record, const HotKeyChoice& choice);

}  // namespace config
