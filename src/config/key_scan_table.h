#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace config {

// A key of the main typing block: its set-1 make code and the character it types unshifted.
struct KeyScanEntry {
  std::uint8_t scanCode;
  char keyChar;
};

inline constexpr std::size_t KeyScanTableSize = 46;

// The ten punctuation keys, the ten digits and the 26 letters, in this order.
extern const std::array<KeyScanEntry, KeyScanTableSize> KeyScanTable;

[[nodiscard]] std::optional<KeyScanEntry> findByChar(char keyChar);
[[nodiscard]] std::optional<KeyScanEntry> findByScan(std::uint8_t scanCode);

}  // namespace config
