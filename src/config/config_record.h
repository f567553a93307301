#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace config {

// Length of a program file that can be configured; its content is not inspected.
inline constexpr std::uint64_t TargetImageSize = 1083;
// Byte offset of the settings record inside the program file.
inline constexpr std::uint64_t ConfigRecordOffset = 114;
// Bytes of the record that go to and from the file.
inline constexpr std::size_t ConfigRecordSize = 25;
// Characters of a password, and the positions of the record that hold its keys.
inline constexpr std::size_t PasswordLength = 8;

// The settings record as it lies in the file, plus one byte in memory that ends the
// password while it is typed as text into passwordKeys.
struct ConfigRecord {
  // Display name: a prefix, one key character and a 0 byte, padded with spaces.
  std::array<std::uint8_t, 8> hotKeyName{};
  // Never read or changed; written back exactly as read.
  std::array<std::uint8_t, 7> passThrough{};
  // Set-1 scan code of the hot key's key.
  std::uint8_t hotKeyScan = 0;
  // Shift flags masked with 0x0C when the hot key was chosen: 4 Ctrl, 8 Alt.
  std::uint8_t hotKeyShift = 0;
  // One scan code per password position, 0 where there is no key.
  std::array<std::uint8_t, PasswordLength> passwordKeys{};
  // In memory only: terminates the password text; never read from or written to a file.
  std::uint8_t passwordTerminator = 0;
};

static_assert(sizeof(ConfigRecord) == ConfigRecordSize + 1, "record must be packed bytes");

}  // namespace config
