/*
 * Checks how a typed hot-key name becomes a scan code, a shift mask and a fixed-size name field,
 * and how a code and mask turn back into a name. parseHotKeyName gives an optional choice,
 * applyHotKey writes it into a ConfigRecord and hotKeyNameFor makes the way back, so an accepted
 * name runs through all three. Refused names end at the parse.
 */
#include "config/hot_key_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the whole field, so a comparison also covers the zero and the padding after the text.
Bytes nameBytes(const config::ConfigRecord& record) {
  return Bytes(record.hotKeyName.begin(), record.hotKeyName.end());
}

TEST(ParseHotKeyName, AcceptsTheNamesTheDialogWritesInAnyCase) {
  struct Case {
    const char* text;
    std::uint8_t scanCode;
    std::uint8_t shiftMask;
    Bytes name;
  };
  // The field holds the name in upper case, a zero, then spaces up to eight bytes: ALT-1 takes
  // five, so a zero and two spaces follow.
  const std::vector<Case> cases = {
      {"CTRL-A", 0x1E, 4, {0x43, 0x54, 0x52, 0x4C, 0x2D, 0x41, 0x00, 0x20}},
      {"ctrl-z", 0x2C, 4, {0x43, 0x54, 0x52, 0x4C, 0x2D, 0x5A, 0x00, 0x20}},
      {"Alt-1", 0x02, 8, {0x41, 0x4C, 0x54, 0x2D, 0x31, 0x00, 0x20, 0x20}},
      {"ALT-0", 0x0B, 8, {0x41, 0x4C, 0x54, 0x2D, 0x30, 0x00, 0x20, 0x20}},
      {"UNDEF-q", 0x10, 0, {0x55, 0x4E, 0x44, 0x45, 0x46, 0x2D, 0x51, 0x00}},
      {"alt-`", 0x29, 8, {0x41, 0x4C, 0x54, 0x2D, 0x60, 0x00, 0x20, 0x20}},
      {"CTRL-]", 0x1B, 4, {0x43, 0x54, 0x52, 0x4C, 0x2D, 0x5D, 0x00, 0x20}},
      {"ALT-[", 0x1A, 8, {0x41, 0x4C, 0x54, 0x2D, 0x5B, 0x00, 0x20, 0x20}},
      {"UNDEF-'", 0x28, 0, {0x55, 0x4E, 0x44, 0x45, 0x46, 0x2D, 0x27, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto choice = config::parseHotKeyName(c.text);
    ASSERT_TRUE(choice);
    config::ConfigRecord record{};
    // Marker bytes in the neighbouring fields show up a write by applyHotKey outside the hot-key
    // fields.
    record.passThrough.fill(0x5A);
    record.passwordKeys.fill(0x33);
    config::applyHotKey(record, *choice);
    EXPECT_EQ(record.hotKeyScan, c.scanCode);
    EXPECT_EQ(record.hotKeyShift, c.shiftMask);
    EXPECT_EQ(nameBytes(record), c.name);
    EXPECT_EQ(record.passThrough,
              (std::array<std::uint8_t, 7>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
    EXPECT_EQ(record.passwordKeys[0], 0x33);
    // The name reads back from the scan code and mask as the key tester and --show name it.
    const auto standsFor = config::hotKeyNameFor(c.scanCode, c.shiftMask);
    ASSERT_TRUE(standsFor);
    EXPECT_EQ(*standsFor, std::string(c.name.begin(), std::find(c.name.begin(), c.name.end(), 0)));
  }
}

TEST(ParseHotKeyName, RefusesEverythingElse) {
  // CTRL-[ is refused although CTRL-] and ALT-[ are accepted, so prefix and key are judged
  // together.
  for (const char* text :
       {"", "A", "CTRL-", "CTRL-AB", "CTRL A", "CTRLA", "-A", "SHIFT-A", "CTRL-;", "ALT- ", "ALT-!",
        "UNDEF-\t", "CTRL-[", "ctrl-[", " CTRL-A", "CTRL-A ", "ALT-\xC3\xA9", "CONTROL-A"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(config::parseHotKeyName(text));
  }
}

TEST(HotKeyNameFor, NamesAnyMaskAndOnlyKeysOfTheTable) {
  // 12 is 4 and 8 together, the CTRL and ALT masks; the combination reads as UNDEF.
  EXPECT_EQ(config::hotKeyNameFor(0x1E, 12), "UNDEF-A");
  EXPECT_EQ(config::hotKeyNameFor(0x35, 0x30), "UNDEF-/");
  EXPECT_FALSE(config::hotKeyNameFor(0x39, 4));  // the space bar
  EXPECT_FALSE(config::hotKeyNameFor(0x27, 8));  // the semicolon key
  EXPECT_FALSE(config::hotKeyNameFor(0x00, 0));
}

}  // namespace
