#include "app/target_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The text a 30-cell field hands back: exactly 30 characters.
std::string field(const std::string& text) { return text + std::string(30 - text.size(), ' '); }

// What a field handed back after it had shown `shown`, and the name to be taken from it.
struct NameCase {
  const char* name;
  std::string shown;
  std::string fieldText;
  std::string expected;
};

void expectNames(std::string (*takeName)(std::string_view, const char*),
                 const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(takeName(c.shown, c.fieldText.c_str()), c.expected);
  }
}

// From 33 characters the last three are dropped, and a terminator follows the thirtieth.
TEST(NameFieldBuffer, HoldsTheFirstThirtyCharacters) {
  EXPECT_STREQ(app::nameFieldBuffer("ZOD.COM").data(), "ZOD.COM");
  const std::string longName = std::string(30, 'A') + "BCD";
  EXPECT_STREQ(app::nameFieldBuffer(longName).data(), std::string(30, 'A').c_str());
  EXPECT_STREQ(app::nameFieldBuffer("").data(), "");
}

TEST(NameFromField, UnchangedKeepsTheNameWholeOtherwiseTheTypedText) {
  const std::string longName = std::string(29, 'L') + "_TAIL.COM";
  expectNames(
      app::nameFromField,
      {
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
      });
}

// The not-found prompt retries what the field shows: blanks at the end of a name left
// untouched are empty cells there, not part of the name.
TEST(RetriedName, DropsTheBlanksAtTheEndOfTheNameTheFieldShows) {
  const std::string longName = std::string(30, 'L') + ".COM";
  expectNames(
      app::retriedName,
      {
          {"given with a space at its end", "ZOD.COM ", field("ZOD.COM"), "ZOD.COM"},
          {"given with a tab at its end", "ZOD.COM\t", field("ZOD.COM\t"), "ZOD.COM"},
          {"long, a space beyond the field", longName + " ", field(std::string(30, 'L')), longName},
          {"underscore and space inside kept", "MY_ZOD .COM", field("MY ZOD .COM"), "MY_ZOD .COM"},
          {"only blanks", "   ", field(""), ""},
      });
}

}  // namespace
