#include "screen/terminal/output/cp437_glyphs.h"

#include <gtest/gtest.h>

#include <cctype>

namespace terminal {
namespace {

TEST(Cp437GlyphsTest, LinesAndCornersFallBackToTheLineDrawingSetAndAscii) {
  struct Case {
    const char* name;
    std::uint8_t character;
    char lineDrawing;
    char ascii;
  };
  const Case cases[] = {
      {"double top-left", 0xC9, 'l', '+'},
      {"double top-right", 0xBB, 'k', '+'},
      {"double bottom-left", 0xC8, 'm', '+'},
      {"double bottom-right", 0xBC, 'j', '+'},
      {"double horizontal", 0xCD, 'q', '-'},
      {"double vertical", 0xBA, 'x', '|'},
      {"single horizontal", 0xC4, 'q', '-'},
      {"single vertical", 0xB3, 'x', '|'},
      {"single top-left", 0xDA, 'l', '+'},
      {"single bottom-right", 0xD9, 'j', '+'},
      {"tee right", 0xC3, 't', '+'},
      {"tee left", 0xB4, 'u', '+'},
      {"tee up", 0xC1, 'v', '+'},
      {"tee down", 0xC2, 'w', '+'},
      {"cross", 0xC5, 'n', '+'},
      {"mixed cross", 0xD8, 'n', '+'},
      {"mixed corner", 0xD5, 'l', '+'},
      {"shade", 0xB1, 'a', '#'},
      {"full block", 0xDB, '0', '#'},
      {"degree", 0xF8, 'f', 'o'},
      {"letter", 'A', 0, 'A'},
      {"e acute", 0x82, 0, 'e'},
      {"smiley", 0x01, 0, 'o'},
      {"house", 0x7F, 0, '^'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lineDrawingKeyOf(c.character), c.lineDrawing);
    EXPECT_EQ(asciiFallbackOf(c.character), c.ascii);
  }
}

TEST(Cp437GlyphsTest, EveryByteHasAPrintableAsciiStandIn) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char ascii = asciiFallbackOf(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(std::isprint(static_cast<unsigned char>(ascii)) != 0);
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(ascii, static_cast<char>(byte));
    }
  }
}

TEST(Cp437GlyphsTest, LocaleIsUtf8ByTheFirstVariableSet) {
  struct Case {
    const char* name;
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {"LANG only", nullptr, nullptr, "en_US.UTF-8", true},
      {"lower case utf8", nullptr, nullptr, "de_DE.utf8", true},
      {"LC_ALL wins", "C", nullptr, "en_US.UTF-8", false},
      {"empty LC_ALL is unset", "", "C.UTF-8", "C", true},
      {"Latin-1", nullptr, "fr_FR.ISO-8859-1", nullptr, false},
      {"nothing set", nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(localeIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8);
  }
}

}  // namespace
}  // namespace terminal
