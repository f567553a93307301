/*
 * Checks the code page 437 table in two ways: chosen bytes against their exact Unicode and UTF-8
 * forms, then the whole range for repeated or unprintable results. The first test catches a wrong
 * glyph, the second a slip in a byte that the first doesn't list.
 */
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Cp437Test, GlyphsOfTheKindsTheProgramShows) {
  struct Case {
    std::uint8_t character;
    char32_t unicode;
    std::string utf8;
  };
  const Case cases[] = {
      {0xC9, U'\u2554', "\xE2\x95\x94"},  // double-line frame corners and lines
      {0xBB, U'\u2557', "\xE2\x95\x97"},
      {0xC8, U'\u255A', "\xE2\x95\x9A"},
      {0xBC, U'\u255D', "\xE2\x95\x9D"},
      {0xCD, U'\u2550', "\xE2\x95\x90"},
      {0xBA, U'\u2551', "\xE2\x95\x91"},
      {0xC4, U'\u2500', "\xE2\x94\x80"},  // the separator
      {'A', U'A', "A"},
      {' ', U' ', " "},
      {0x00, U' ', " "},                  // shows blank
      {0x01, U'\u263A', "\xE2\x98\xBA"},  // control bytes are glyphs
      {0x07, U'\u2022', "\xE2\x80\xA2"},
      {0x1B, U'\u2190', "\xE2\x86\x90"},
      {0x1F, U'\u25BC', "\xE2\x96\xBC"},
      {0x7F, U'\u2302', "\xE2\x8C\x82"},
      {0x80, U'\u00C7', "\xC3\x87"},
      {0x9C, U'\u00A3', "\xC2\xA3"},
      {0xE1, U'\u00DF', "\xC3\x9F"},
      {0xFE, U'\u25A0', "\xE2\x96\xA0"},
      {0xFF, U'\u00A0', "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.character));
    EXPECT_EQ(pc::cp437::toUnicode(c.character), c.unicode);
    EXPECT_EQ(pc::cp437::toUtf8(c.character), c.utf8);
  }
}

TEST(Cp437Test, EveryByteButNulHasAGlyphOfItsOwn) {
  // Starts at 1 because NUL shows as a blank and so shares U+0020 with the space, byte 0x20.
  std::set<char32_t> seen;
  for (int character = 1; character < 256; ++character) {
    const char32_t unicode = pc::cp437::toUnicode(static_cast<std::uint8_t>(character));
    EXPECT_TRUE(seen.insert(unicode).second) << "byte " << character << " repeats a glyph";
    // Refuses C0 controls, DEL and C1 controls, which a terminal could act on instead of showing.
    // U+00A0, the glyph of byte 0xFF, is the first value allowed after that gap.
    EXPECT_FALSE(unicode < 0x20 || (unicode >= 0x7F && unicode < 0xA0))
        << "byte " << character << " maps to a control character";
  }
}

}  // namespace
