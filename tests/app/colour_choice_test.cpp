/*
 * Checks how the display kind is chosen and which colour scheme follows from a BIOS equipment
 * word. Both tests walk a table of cases and name the current row with SCOPED_TRACE, so a failed
 * EXPECT tells which row broke and the remaining rows still run. The rows share no state, so their
 * order does not matter.
 */
#include "app/colour_choice.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using pc::DisplayKind;

TEST(ChooseDisplayKind, OptionsOverTheTerminalAndNoColour) {
  struct Case {
    const char* name;
    std::optional<DisplayKind> requested;
    bool terminalHasColours;
    const char* noColour;
    DisplayKind expected;
  };
  // The rows fix the precedence: a requested kind wins over both other inputs, and without one,
  // colour needs a terminal that has colours and a NO_COLOR that is null or empty.
  const Case cases[] = {
      {"colour terminal", std::nullopt, true, nullptr, DisplayKind::Colour},
      {"terminal without colours", std::nullopt, false, nullptr, DisplayKind::Monochrome},
      {"NO_COLOR set", std::nullopt, true, "1", DisplayKind::Monochrome},
      {"NO_COLOR empty counts as unset", std::nullopt, true, "", DisplayKind::Colour},
      {"--color over NO_COLOR", DisplayKind::Colour, true, "1", DisplayKind::Colour},
      {"--color on a terminal without colours", DisplayKind::Colour, false, nullptr,
       DisplayKind::Colour},
      {"--mono on a colour terminal", DisplayKind::Monochrome, true, nullptr,
       DisplayKind::Monochrome},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::chooseDisplayKind(c.requested, c.terminalHasColours, c.noColour), c.expected);
  }
}

TEST(SchemeForEquipment, OnlyInitialVideoModeThreeIsMonochrome) {
  struct Case {
    std::uint16_t equipment;
    bool monochrome;
  };
  // Only the two bits under mask 0x0030 decide: 0x4231 & 0x0030 is 0x0030, so monochrome, while
  // 0xFFEF leaves 0x0020 and 0xFFDF leaves 0x0010, so colour although every other bit is set.
  const Case cases[] = {
      {0x0030, true},  {0x4231, true},  {0xFFFF, true},  // bits 4-5 = 3, whatever else
      {0x0020, false}, {0x0010, false}, {0x0000, false}, {0xFFEF, false}, {0xFFDF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.equipment);
    const dialogue::ColourScheme scheme = app::schemeForEquipment(c.equipment);
    const dialogue::ColourScheme expected =
        c.monochrome ? dialogue::MonochromeScheme : dialogue::ColourDisplayScheme;
    EXPECT_EQ(scheme.mainAttr, expected.mainAttr);
    EXPECT_EQ(scheme.fieldAttr, expected.fieldAttr);
    EXPECT_EQ(scheme.dialogAttr, expected.dialogAttr);
    EXPECT_EQ(scheme.highlightAttr, expected.highlightAttr);
  }
}

}  // namespace
