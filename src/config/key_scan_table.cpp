/*
 * Pairs each listed character with its key's make code in one fixed table and searches that table
 * front to back, by character or by code.
 */
#include "config/key_scan_table.h"

#include <algorithm>

namespace config {

// No code and no character occurs twice, so a search has at most one match and row order does not
// affect it. A row too few would still compile and leave a zero entry that matches 0.
const std::array<KeyScanEntry, KeyScanTableSize> KeyScanTable = {{
    {0x0D, '='}, {0x28, '\''}, {0x29, '`'}, {0x0C, '-'}, {0x33, ','}, {0x34, '.'}, {0x35, '/'},
    {0x1A, '['}, {0x2B, '\\'}, {0x1B, ']'}, {0x0B, '0'}, {0x02, '1'}, {0x03, '2'}, {0x04, '3'},
    {0x05, '4'}, {0x06, '5'},  {0x07, '6'}, {0x08, '7'}, {0x09, '8'}, {0x0A, '9'}, {0x1E, 'a'},
    {0x30, 'b'}, {0x2E, 'c'},  {0x20, 'd'}, {0x12, 'e'}, {0x21, 'f'}, {0x22, 'g'}, {0x23, 'h'},
    {0x17, 'i'}, {0x24, 'j'},  {0x25, 'k'}, {0x26, 'l'}, {0x32, 'm'}, {0x31, 'n'}, {0x18, 'o'},
    {0x19, 'p'}, {0x10, 'q'},  {0x13, 'r'}, {0x1F, 's'}, {0x14, 't'}, {0x16, 'u'}, {0x2F, 'v'},
    {0x11, 'w'}, {0x2D, 'x'},  {0x15, 'y'}, {0x2C, 'z'},
}};

// Compares exactly, and letters are stored in lower case: 'a' gives 0x1E, 'A' gives nothing.
std::optional<KeyScanEntry> findByChar(char keyChar) {
  const auto* found =
      std::find_if(KeyScanTable.begin(), KeyScanTable.end(),
                   [keyChar](const KeyScanEntry& e) { return e.keyChar == keyChar; });
  if (found == KeyScanTable.end()) return std::nullopt;
  return *found;
}

std::optional<KeyScanEntry> findByScan(std::uint8_t scanCode) {
  const auto* found =
      std::find_if(KeyScanTable.begin(), KeyScanTable.end(),
                   [scanCode](const KeyScanEntry& e) { return e.scanCode == scanCode; });
  if (found == KeyScanTable.end()) return std::nullopt;
  return *found;
}

}  // namespace config
