#include "screen/terminal/output/attribute_style.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace terminal {
namespace {

struct Case {
  const char* name;
  Attribute attribute;
  TerminalStyle style;
};

void check(const Case* cases, std::size_t count, const StyleRules& rules) {
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].name);
    const TerminalStyle got = styleOf(cases[i].attribute, rules);
    EXPECT_EQ(got.foreground, cases[i].style.foreground);
    EXPECT_EQ(got.background, cases[i].style.background);
    EXPECT_EQ(got.bold, cases[i].style.bold);
    EXPECT_EQ(got.reverse, cases[i].style.reverse);
    EXPECT_EQ(got.blink, cases[i].style.blink);
    EXPECT_EQ(got.invisible, cases[i].style.invisible);
  }
}

TEST(AttributeStyleTest, ColourOrderAndBrightnessOn256Colours) {
  const Case cases[] = {
      {"0x07 grey on black", 0x07, {7, 0}},
      {"0x13 cyan on blue", 0x13, {6, 4}},
      {"0x70 black on grey", 0x70, {0, 7}},
      {"0x41 blue on red", 0x41, {4, 1}},
      {"0x25 magenta on green", 0x25, {5, 2}},
      {"0x62 green on brown", 0x62, {2, 3}},
      {"0x3F bright white on cyan", 0x3F, {15, 6}},
      {"0x0E yellow", 0x0E, {11, 0}},
      {"0x08 dark grey", 0x08, {8, 0}},
      {"0x9F blinking", 0x9F, {15, 4, false, false, true}},
  };
  check(cases, std::size(cases), {256, false, true});
}

TEST(AttributeStyleTest, EightColoursMakeBrightBoldAndNoBlinkMakesBrightBackground) {
  const Case eight[] = {
      {"0x3F bold white on cyan", 0x3F, {7, 6, true}},
      {"0x08 bold black", 0x08, {0, 0, true}},
      {"0x9F blink", 0x9F, {7, 4, true, false, true}},
  };
  check(eight, std::size(eight), {8, false, true});
  const Case withoutBlink[] = {
      {"0x9F bright background", 0x9F, {15, 12}},
  };
  check(withoutBlink, std::size(withoutBlink), {16, false, false});
}

TEST(AttributeStyleTest, MonochromeIsNormalReverseBoldOrBlank) {
  const Case cases[] = {
      {"0x07 normal", 0x07, {}},
      {"0x70 reverse", 0x70, {-1, -1, false, true}},
      {"0x78 reverse bold", 0x78, {-1, -1, true, true}},
      {"0x0F bold", 0x0F, {-1, -1, true}},
      {"0x00 blank", 0x00, {-1, -1, false, false, false, true}},
      {"0x88 blank too", 0x88, {-1, -1, false, false, false, true}},
      {"0xF0 reverse blinking", 0xF0, {-1, -1, false, true, true}},
      {"0x13 colour seen as normal", 0x13, {}},
  };
  check(cases, std::size(cases), {256, true, true});
  check(cases, std::size(cases), {0, false, true});
  EXPECT_FALSE(styleOf(0x78, {0, false, true}) == styleOf(0x70, {0, false, true}));
}

void checkDirect(const Case* cases, std::size_t count, const StyleRules& rules) {
  check(cases, count, rules);
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(styleOf(cases[i].attribute, rules).directColour);
  }
}

StyleRules pcPalette(int colours, bool directColour, bool hasBlink = true) {
  StyleRules rules;
  rules.colours = colours;
  rules.hasBlink = hasBlink;
  rules.palette = Palette::Pc;
  rules.directColour = directColour;
  return rules;
}

// The colour display's 16 colours, and the colours of the 256-colour cube and grey ramp
// nearest to them.
TEST(AttributeStyleTest, PcColoursAndTheirNearestOn256) {
  const std::uint32_t rgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  const int on256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    EXPECT_EQ(pcColourRgb(colour), rgb[colour]);
    EXPECT_EQ(pcColourOn256(colour), on256[colour]);
  }
}

TEST(AttributeStyleTest, PcPaletteWhereTheTerminalHasTheColours) {
  const Case on256[] = {
      {"0x13 cyan on blue", 0x13, {37, 19}},
      {"0x70 black on light grey", 0x70, {16, 248}},
      {"0x3F bright white on cyan", 0x3F, {231, 37}},
      {"0x6E yellow on brown", 0x6E, {227, 130}},
      {"0x08 dark grey", 0x08, {240, 16}},
      {"0x9F blinking", 0x9F, {231, 19, false, false, true}},
  };
  check(on256, std::size(on256), pcPalette(256, false));
  const Case noBlink[] = {
      {"0x9F light blue background", 0x9F, {231, 63}},
  };
  check(noBlink, std::size(noBlink), pcPalette(256, false, false));

  const Case direct[] = {
      {"0x13 cyan on blue", 0x13, {0x00AAAA, 0x0000AA}},
      {"0x70 black on light grey", 0x70, {0x000000, 0xAAAAAA}},
      {"0x6E yellow on brown", 0x6E, {0xFFFF55, 0xAA5500}},
      {"0x08 dark grey", 0x08, {0x555555, 0x000000}},
  };
  checkDirect(direct, std::size(direct), pcPalette(256, true));
  // 24-bit colour needs no bold for bright colours, even where terminfo names only 8.
  const Case directOn8[] = {
      {"0x3F bright white on cyan", 0x3F, {0xFFFFFF, 0x00AAAA}},
      {"0x9F without blink", 0x9F, {0xFFFFFF, 0x5555FF}},
  };
  checkDirect(directOn8, std::size(directOn8), pcPalette(8, true, false));
}

// Without 256 or 24-bit colours the PC's palette falls back to the terminal's colours,
// and the terminal's palette never uses more than them.
TEST(AttributeStyleTest, TerminalColoursWhereTheTerminalHasNoMore) {
  const Case sixteen[] = {
      {"0x13 cyan on blue", 0x13, {6, 4}},
      {"0x3F bright white on cyan", 0x3F, {15, 6}},
  };
  check(sixteen, std::size(sixteen), pcPalette(16, false));
  check(sixteen, std::size(sixteen), pcPalette(88, false));
  check(sixteen, std::size(sixteen), {256, false, true, Palette::Terminal, true});
  EXPECT_FALSE(styleOf(0x13, {256, false, true, Palette::Terminal, true}).directColour);
  const Case eight[] = {
      {"0x3F bold white on cyan", 0x3F, {7, 6, true}},
  };
  check(eight, std::size(eight), pcPalette(8, false));
}

TEST(AttributeStyleTest, MonochromeIgnoresThePalette) {
  StyleRules rules = pcPalette(256, true);
  rules.monochrome = true;
  EXPECT_TRUE(styleOf(0x70, rules) == (TerminalStyle{-1, -1, false, true}));
  EXPECT_TRUE(styleOf(0x13, rules) == TerminalStyle{});
}

}  // namespace
}  // namespace terminal
