/*
 * Checks both directions between a file name and the 30-cell field it is edited in: what the field
 * is given to show, and which name results from the text it hands back. The helper field() pads
 * with spaces to 30 and needs text no longer than that.
 */
#include "app/target_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text a 30-cell field hands back: exactly 30 characters.
std::string field(const std::string& text) { return text + std::string(30 - text.size(), ' '); }

// From 33 characters the last three are dropped, and a terminator follows the thirtieth.
TEST(NameFieldBuffer, HoldsTheFirstThirtyCharacters) {
  EXPECT_STREQ(app::nameFieldBuffer("ZOD.COM").data(), "ZOD.COM");
  const std::string longName = std::string(30, 'A') + "BCD";
  EXPECT_STREQ(app::nameFieldBuffer(longName).data(), std::string(30, 'A').c_str());
  EXPECT_STREQ(app::nameFieldBuffer("").data(), "");
}

TEST(NameFromField, UnchangedKeepsTheNameWholeOtherwiseTheTypedText) {
  // The name has 38 characters, and the thirtieth is an underscore, which the field shows as a
  // space. Its unchanged text is therefore 29 L and a space, and the full name must come back.
  const std::string longName = std::string(29, 'L') + "_TAIL.COM";
  struct Case {
    const char* name;
    std::string shown;
    std::string fieldText;
    std::string expected;
  };
  // Changed text loses its trailing padding but keeps leading and inner spaces.
  const Case cases[] = {
      {"default accepted", "ZOD.COM", field("ZOD.COM"), "ZOD.COM"},
      {"overwritten, rest kept", "ZOD.COM", field("AB.COMM"), "AB.COMM"},
      {"space inside kept", "ZOD.COM", field("MY ZOD.COM"), "MY ZOD.COM"},
      {"leading space kept", "ZOD.COM", field(" ZOD.COM"), " ZOD.COM"},
      {"long name unchanged", longName, field(std::string(29, 'L')), longName},
      {"long name changed", longName, field("X" + std::string(28, 'L')),
       "X" + std::string(28, 'L')},
      {"underscore unchanged", "MY_ZOD.COM", field("MY ZOD.COM"), "MY_ZOD.COM"},
      {"space in the shown name unchanged", "MY ZOD.COM", field("MY ZOD.COM"), "MY ZOD.COM"},
      {"cleared", "ZOD.COM", field(""), ""},
      {"emptied by a field that failed", "ZOD.COM", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::nameFromField(c.shown, c.fieldText.c_str()), c.expected);
  }
}

}  // namespace
