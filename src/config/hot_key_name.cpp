#include "config/hot_key_name.h"

#include <cstring>

#include "config/key_scan_table.h"

namespace config {
namespace {

char upperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }
char lowerCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether text begins with prefix, ASCII case ignored.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upperCase(text[i]) != prefix[i]) return false;
  return true;
}

}  // namespace

const char* hotKeyPrefix(std::uint8_t shiftMask) {
  switch (shiftMask) {
    case HotKeyCtrl: return "CTRL-";
    case HotKeyAlt: return "ALT-";
    default: return "UNDEF-";
  }
}

// The longest prefix, its character and the 0 fill the eight bytes exactly.
void writeHotKeyName(ConfigRecord& record, const char* prefix, char keyChar) {
  auto& name = record.hotKeyName;
  name.fill(' ');
  const std::size_t prefixLength = std::strlen(prefix);
  std::memcpy(name.data(), prefix, prefixLength + 1);
  name[prefixLength] = static_cast<std::uint8_t>(upperCase(keyChar));
  name[prefixLength + 1] = 0;
}

std::optional<std::string> hotKeyNameFor(std::uint8_t scanCode, std::uint8_t shiftMask) {
  const auto entry = findByScan(scanCode);
  if (!entry) return std::nullopt;
  return std::string(hotKeyPrefix(shiftMask)) + upperCase(entry->keyChar);
}

std::optional<HotKeyChoice> parseHotKeyName(std::string_view name) {
  for (const std::uint8_t mask : {HotKeyCtrl, HotKeyAlt, std::uint8_t{0}}) {
    const std::string_view prefix = hotKeyPrefix(mask);
    if (!startsWithIgnoringCase(name, prefix) || name.size() != prefix.size() + 1) continue;
    const auto entry = findByChar(lowerCase(name.back()));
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
