/*
 * Turns a scan code with its shift mask, or a typed name such as "alt-q", into one hot-key choice
 * and stores that choice in a config record. Both ways look the key up in the key scan table and
 * end in the same structure, so applyHotKey() need not know which of them made it.
 */
#include "config/hot_key_name.h"

#include <cstring>

#include "config/ascii.h"
#include "config/key_scan_table.h"

namespace config {

const char* hotKeyPrefix(std::uint8_t shiftMask) {
  switch (shiftMask) {
    case HotKeyCtrl:
      return "CTRL-";
    case HotKeyAlt:
      return "ALT-";
    default:
      return "UNDEF-";
  }
}

// The longest prefix, its character and the 0 fill the eight bytes exactly.
void writeHotKeyName(ConfigRecord& record, const char* prefix, char keyChar) {
  auto& name = record.hotKeyName;
  name.fill(' ');
  const std::size_t prefixLength = std::strlen(prefix);
  // Copies the prefix with its 0, which the next line replaces. "ALT-" and 'q' give A L T - Q, a 0
  // and two of the spaces filled in above.
  std::memcpy(name.data(), prefix, prefixLength + 1);
  name[prefixLength] = static_cast<std::uint8_t>(ascii::toUpper(keyChar));
  name[prefixLength + 1] = 0;
}

std::optional<HotKeyChoice> hotKeyChoiceFor(std::uint8_t scanCode, std::uint8_t shiftMask) {
  const auto entry = findByScan(scanCode);
  if (!entry) return std::nullopt;
  return HotKeyChoice{entry->scanCode, shiftMask, hotKeyPrefix(shiftMask), entry->keyChar};
}

std::optional<std::string> hotKeyNameFor(std::uint8_t scanCode, std::uint8_t shiftMask) {
  const auto choice = hotKeyChoiceFor(scanCode, shiftMask);
  if (!choice) return std::nullopt;
  return std::string(choice->prefix) + ascii::toUpper(choice->keyChar);
}

std::optional<HotKeyChoice> parseHotKeyName(std::string_view name) {
  for (const std::uint8_t mask : {HotKeyCtrl, HotKeyAlt, std::uint8_t{0}}) {
    const std::string_view prefix = hotKeyPrefix(mask);
    // The length test refuses "ALT-" and "ALT-QQ" alike, and it makes sure that back() below has a
    // character to read.
    if (!ascii::startsWithIgnoringCase(name, prefix) || name.size() != prefix.size() + 1) continue;
    const auto entry = findByChar(ascii::toLower(name.back()));
    if (!entry) return std::nullopt;
    if (mask == HotKeyCtrl && entry->keyChar == '[') return std::nullopt;
    return HotKeyChoice{entry->scanCode, mask, hotKeyPrefix(mask), entry->keyChar};
  }
  return std::nullopt;
}

void applyHotKey(ConfigRecord& record, const HotKeyChoice& choice) {
  record.hotKeyScan = choice.scanCode;
  record.hotKeyShift = choice.shiftMask;
  writeHotKeyName(record, choice.prefix, choice.keyChar);
}

}  // namespace config
