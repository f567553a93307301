#include "config/key_scan_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct KeyCase {
  char keyChar;
  std::uint8_t scanCode;
};

// The US layout's set-1 make codes, written out independently of the table's order.
const KeyCase AllKeys[] = {
    {'=', 0x0D}, {'\'', 0x28}, {'`', 0x29}, {'-', 0x0C}, {',', 0x33}, {'.', 0x34},
    {'/', 0x35}, {'[', 0x1A},  {'\\', 0x2B}, {']', 0x1B}, {'0', 0x0B}, {'1', 0x02},
    {'2', 0x03}, {'3', 0x04},  {'4', 0x05}, {'5', 0x06}, {'6', 0x07}, {'7', 0x08},
    {'8', 0x09}, {'9', 0x0A},  {'a', 0x1E}, {'b', 0x30}, {'c', 0x2E}, {'d', 0x20},
    {'e', 0x12}, {'f', 0x21},  {'g', 0x22}, {'h', 0x23}, {'i', 0x17}, {'j', 0x24},
    {'k', 0x25}, {'l', 0x26},  {'m', 0x32}, {'n', 0x31}, {'o', 0x18}, {'p', 0x19},
    {'q', 0x10}, {'r', 0x13},  {'s', 0x1F}, {'t', 0x14}, {'u', 0x16}, {'v', 0x2F},
    {'w', 0x11}, {'x', 0x2D},  {'y', 0x15}, {'z', 0x2C},
};

TEST(KeyScanTable, EveryKeyIsFoundInBothDirections) {
  for (const auto& key : AllKeys) {
    SCOPED_TRACE(std::string(1, key.keyChar));
    const auto byChar = config::findByChar(key.keyChar);
    ASSERT_TRUE(byChar);
    EXPECT_EQ(byChar->scanCode, key.scanCode);
    const auto byScan = config::findByScan(key.scanCode);
    ASSERT_TRUE(byScan);
    EXPECT_EQ(byScan->keyChar, key.keyChar);
  }
}

TEST(KeyScanTable, HoldsFortySixDistinctCharactersAndScanCodes) {
  std::set<char> characters;
  std::set<std::uint8_t> scanCodes;
  for (const auto& entry : config::KeyScanTable) {
    characters.insert(entry.keyChar);
    scanCodes.insert(entry.scanCode);
  }
  EXPECT_EQ(characters.size(), std::size(AllKeys));
  EXPECT_EQ(scanCodes.size(), std::size(AllKeys));
}

TEST(KeyScanTable, KeysOutsideTheTableAreNotFound) {
  for (char c : {';', ' ', 'A', '!', '\0', '\x1b'}) {
    SCOPED_TRACE(int(c));
    EXPECT_FALSE(config::findByChar(c));
  }
  // Semicolon, space, Enter, Escape, Tab, Backspace, F1, cursor Up.
  for (int scan : {0x27, 0x39, 0x1C, 0x01, 0x0F, 0x0E, 0x3B, 0x48, 0x00}) {
    SCOPED_TRACE(int(scan));
    EXPECT_FALSE(config::findByScan(static_cast<std::uint8_t>(scan)));
  }
}

}  // namespace
