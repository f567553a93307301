/*
 * Turns PC text attribute bytes into terminal styles through styleOf and compares the results with
 * tables of expected styles. The tests share one comparison, check, and differ in the rules they
 * hand it: how many colours there are, whether the screen is monochrome and whether it can blink.
 */
#include "screen/terminal/attribute_style.h"

#include <gtest/gtest.h>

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
  // Bits 0 to 3 of the attribute are the foreground, bits 4 to 6 the background. The PC has blue
  // in bit 0 and red in bit 2, the terminal the other way round: 0x13 is 3 on 1 and becomes 6 on
  // 4.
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
  // Without blink, bit 7 brightens the background instead: 0x9F has blue there, 4 for the
  // terminal, and 4 + 8 = 12.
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
  // No colours at all must give the same as the monochrome rule.
  check(cases, std::size(cases), {0, false, true});
  // Bold alone keeps these two apart.
  EXPECT_FALSE(styleOf(0x78, {0, false, true}) == styleOf(0x70, {0, false, true}));
}

}  // namespace
}  // namespace terminal
