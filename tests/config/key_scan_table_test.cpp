/*
 * Checks the fixed table that pairs each key character with its scan code, and the two lookups
 * over it, findByChar and findByScan. The first test proves that the table holds exactly the
 * covered keys without repeats, which lets the lookups lead back to the same entry in both
 * directions. The others pin the order of the rows and the keys that must not be found.
 */
#include "config/key_scan_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The keys the table covers: the US layout's unshifted punctuation, digits and letters.
bool isCoveredKey(char c) {
  // Ten punctuation keys, ten digits and 26 letters make 46 keys.
  const std::string punctuation = "='`-,./[\\]";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         punctuation.find(c) != std::string::npos;
}

TEST(KeyScanTable, CoversTheUnshiftedPunctuationDigitsAndLettersOnce) {
  std::set<char> characters;
  std::set<std::uint8_t> scanCodes;
  for (const auto& entry : config::KeyScanTable) {
    EXPECT_TRUE(isCoveredKey(entry.keyChar)) << "unexpected key " << int(entry.keyChar);
    characters.insert(entry.keyChar);
    scanCodes.insert(entry.scanCode);
  }
  // A set drops duplicates, so equal sizes mean that no character, and below no scan code, occurs
  // twice.
  EXPECT_EQ(characters.size(), config::KeyScanTableSize);
  EXPECT_EQ(scanCodes.size(), config::KeyScanTableSize);
  std::size_t coveredKeys = 0;
  // Starts at 1 to leave out the NUL character and counts through the rest of ASCII.
  for (int c = 1; c < 128; ++c) coveredKeys += isCoveredKey(static_cast<char>(c)) ? 1 : 0;
  EXPECT_EQ(characters.size(), coveredKeys) << "a covered key is missing";
}

TEST(KeyScanTable, EveryEntryIsFoundInBothDirections) {
  for (const auto& entry : config::KeyScanTable) {
    SCOPED_TRACE(std::string(1, entry.keyChar));
    const auto byChar = config::findByChar(entry.keyChar);
    ASSERT_TRUE(byChar);
    EXPECT_EQ(byChar->scanCode, entry.scanCode);
    const auto byScan = config::findByScan(entry.scanCode);
    ASSERT_TRUE(byScan);
    EXPECT_EQ(byScan->keyChar, entry.keyChar);
  }
}

// Spot rows: the table's ends, each kind of key and the places its order turns (punctuation
// first, then digits, then letters), with the US layout's set-1 make codes.
TEST(KeyScanTable, SpotRowsHoldTheirPlaceAndMakeCode) {
  struct Row {
    std::size_t index;
    char keyChar;
    std::uint8_t scanCode;
  };
  // Letters follow the alphabet from index 20, so q is at 20 + 16 = 36 and z ends the table at 45.
  // The digit 0 comes before 1 here, although its code 0x0B follows the 0x0A of 9.
  const Row rows[] = {
      {.index = 0, .keyChar = '=', .scanCode = 0x0D},
      {.index = 1, .keyChar = '\'', .scanCode = 0x28},
      {.index = 8, .keyChar = '\\', .scanCode = 0x2B},
      {.index = 9, .keyChar = ']', .scanCode = 0x1B},
      {.index = 10, .keyChar = '0', .scanCode = 0x0B},
      {.index = 11, .keyChar = '1', .scanCode = 0x02},
      {.index = 19, .keyChar = '9', .scanCode = 0x0A},
      {.index = 20, .keyChar = 'a', .scanCode = 0x1E},
      {.index = 36, .keyChar = 'q', .scanCode = 0x10},
      {.index = 45, .keyChar = 'z', .scanCode = 0x2C},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(1, row.keyChar));
    EXPECT_EQ(config::KeyScanTable[row.index].keyChar, row.keyChar);
    EXPECT_EQ(config::KeyScanTable[row.index].scanCode, row.scanCode);
  }
}

TEST(KeyScanTable, KeysOutsideTheTableAreNotFound) {
  // The capital A is refused: the lookup does not fold case, so a caller has to pass lower-case
  // letters.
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
