/*
 * Checks that config::encodePassword turns typed password text into scan codes within the record
 * itself. Records come from typedPassword; the two tests of the codes go through encoded, which
 * runs the conversion and hands back the eight key bytes. The last test calls the conversion
 * directly and compares the other fields with a copy taken beforehand.
 */
#include "config/password_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/key_scan_table.h"

namespace {

using Keys = std::vector<std::uint8_t>;

// Puts `typed` into the password text as the text field hands it back: eight
// characters, unfilled positions as spaces, then the terminator.
config::ConfigRecord typedPassword(const std::string& typed) {
  // The fields outside the password get recognisable values, so that a stray write shows in
  // LeavesTheRestOfTheRecordAlone.
  config::ConfigRecord record;
  record.hotKeyName = {'A', 'L', 'T', '-', 'Q', 0, ' ', ' '};
  record.passThrough = {1, 2, 3, 4, 5, 6, 7};
  record.hotKeyScan = 0x10;
  record.hotKeyShift = 8;
  // Text beyond the size of passwordKeys is dropped.
  for (std::size_t i = 0; i < record.passwordKeys.size(); ++i)
    record.passwordKeys[i] = i < typed.size() ? static_cast<std::uint8_t>(typed[i]) : ' ';
  record.passwordTerminator = 0;
  return record;
}

Keys encoded(const std::string& typed) {
  auto record = typedPassword(typed);
  config::encodePassword(record);
  // The terminator is not among the returned bytes, so it is checked here for each caller.
  EXPECT_EQ(record.passwordTerminator, 0);
  return Keys(record.passwordKeys.begin(), record.passwordKeys.end());
}

TEST(EncodePassword, TypedTextBecomesScanCodesInPlace) {
  struct Case {
    const char* name;
    std::string typed;
    Keys keys;
  };
  // Whitespace and padding become 0, letters ignore case, and other characters without a scan code
  // keep their byte: '!' stays 0x21.
  const Case cases[] = {
      {"empty", "", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"abc", "abc", {0x1E, 0x30, 0x2E, 0, 0, 0, 0, 0}},
      {"ABC", "ABC", {0x1E, 0x30, 0x2E, 0, 0, 0, 0, 0}},
      {"mixed case, full length", "zOdQwErT", {0x2C, 0x18, 0x20, 0x10, 0x11, 0x12, 0x13, 0x14}},
      {"comma, full stop, solidus", ",./", {0x33, 0x34, 0x35, 0, 0, 0, 0, 0}},
      {"digits", "09", {0x0B, 0x0A, 0, 0, 0, 0, 0, 0}},
      {"space keeps positions", "a b", {0x1E, 0, 0x30, 0, 0, 0, 0, 0}},
      {"other whitespace", "\t\n\v\f\rq", {0, 0, 0, 0, 0, 0x10, 0, 0}},
      {"shifted symbols and semicolon", "!+;@", {0x21, 0x2B, 0x3B, 0x40, 0, 0, 0, 0}},
      {"bytes above 0x7f", "\x80\xff\xe9", {0x80, 0xFF, 0xE9, 0, 0, 0, 0, 0}},
      // These scan codes are themselves table characters ('0', '1', '3', '4'): a byte
      // is looked up once only.
      {"no second lookup", "bn,.", {0x30, 0x31, 0x33, 0x34, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encoded(c.typed), c.keys);
  }
}

TEST(EncodePassword, EveryTableCharacterGivesItsOwnScanCode) {
  for (const auto& entry : config::KeyScanTable) {
    SCOPED_TRACE(std::string(1, entry.keyChar));
    // The parentheses stop the macro from splitting the braced list at its commas.
    EXPECT_EQ(encoded(std::string(1, entry.keyChar)), (Keys{entry.scanCode, 0, 0, 0, 0, 0, 0, 0}));
  }
}

TEST(EncodePassword, LeavesTheRestOfTheRecordAlone) {
  auto record = typedPassword("Secret1");
  // Must be copied before the call, which changes the record in place.
  const auto before = record;
  config::encodePassword(record);
  EXPECT_EQ(record.hotKeyName, before.hotKeyName);
  EXPECT_EQ(record.passThrough, before.passThrough);
  EXPECT_EQ(record.hotKeyScan, before.hotKeyScan);
  EXPECT_EQ(record.hotKeyShift, before.hotKeyShift);
}

}  // namespace
