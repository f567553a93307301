/*
 * Pins how parseDosPath() turns typed text into a path, or refuses it with a message, and how the
 * parsed path is written out again. One parsed value yields the mtools form, which starts at "::/"
 * and uses forward slashes, the shown form with backslashes and escapes, and the raw text. Sibling
 * and directory paths are derived from the same value.
 */
#include "config/image/dos_path.h"

#include <gtest/gtest.h>

namespace {

using config::image::parseDosPath;

TEST(DosPath, NormalisesWhatDosAccepts) {
  struct Case {
    const char* text;
    const char* mtools;  // the argument mtools gets
    const char* shown;   // what a console line shows
  };
  // Either slash separates; leading, doubled and dot parts vanish and trailing spaces go, but
  // letter case stays. In A\.\B\..\ZOD.COM the .. takes B away, which leaves A/ZOD.COM. A null
  // mtools form marks a text that must be refused.
  for (const Case& c : std::vector<Case>{
           {"ZOD.COM", "::/ZOD.COM", "ZOD.COM"},
           {"sub\\zod.com", "::/sub/zod.com", "sub\\zod.com"},
           {"SUB/ZOD.COM", "::/SUB/ZOD.COM", "SUB\\ZOD.COM"},
           {"\\GAMES\\\\ZOD.COM   ", "::/GAMES/ZOD.COM", "GAMES\\ZOD.COM"},
           {"A\\.\\B\\..\\ZOD.COM", "::/A/ZOD.COM", "A\\ZOD.COM"},
           {"my games/my zod.com", "::/my games/my zod.com", "my games\\my zod.com"},
           {"-x", "::/-x", "-x"},
           {"..\\..x", nullptr, nullptr},
       }) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseDosPath(c.text);
    // A refused text has no value, and a null pointer cannot be compared as a string, so the row
    // ends here.
    if (c.mtools == nullptr) {
      EXPECT_FALSE(parsed.ok());
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.failure()->message;
    EXPECT_EQ(config::image::mtoolsPath(parsed.value()), c.mtools);
    EXPECT_EQ(config::image::shownDosPath(parsed.value()), c.shown);
  }
}

TEST(DosPath, RefusesWhatNoDosNameHolds) {
  struct Case {
    const char* text;
    const char* problem;
  };
  // A drive prefix such as C: is refused through its colon. SUB\.. stays within the root but is
  // refused because it ends at a directory.
  for (const Case& c : std::vector<Case>{
           {"", "no file name"},
           {"   ", "no file name"},
           {"SUB\\", "it names a directory, not a file"},
           {"SUB\\..", "it names a directory, not a file"},
           {".", "it names a directory, not a file"},
           {"..\\ZOD.COM", "'..' goes above the root directory"},
           {"a:b", "a DOS name cannot hold ':'"},
           {"C:\\ZOD.COM", "a DOS name cannot hold ':'"},
           {"*.COM", "a DOS name cannot hold '*'"},
           {"ZOD?.COM", "a DOS name cannot hold '?'"},
           {"a|b", "a DOS name cannot hold '|'"},
           {"Z[O]D.COM", "mtools would read '[' as a pattern (DOS short names cannot hold it)"},
           {"GAMES]\\ZOD.COM",
            "mtools would read ']' as a pattern (DOS short names cannot hold it)"},
           {"x\ny", "a DOS name cannot hold a control character (\\x0A)"},
       }) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseDosPath(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.failure()->message, c.problem);
  }
  // Both sides of the limit: 256 characters are refused, 255 pass.
  const auto tooLong = parseDosPath(std::string(256, 'A'));
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.failure()->message, "a name is longer than 255 characters");
  EXPECT_TRUE(parseDosPath(std::string(255, 'A')).ok());
}

TEST(DosPath, ShowsControlBytesEscaped) {
  // Bytes above 0x7F are allowed (a code page's letters) but shown as escapes when they
  // are no UTF-8.
  const auto parsed = parseDosPath(
      "A\x9B"
      "2J.COM");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(config::image::shownDosPath(parsed.value()), "A\\x9B2J.COM");
  EXPECT_EQ(config::image::dosPathText(parsed.value()),
            "A\x9B"
            "2J.COM");
}

TEST(DosPath, SiblingsShareTheDirectory) {
  const auto parsed = parseDosPath("GAMES\\ZOD.COM");
  ASSERT_TRUE(parsed.ok());
  // Only the last part is swapped, so the backup name stays in GAMES.
  EXPECT_EQ(config::image::mtoolsPath(config::image::siblingPath(parsed.value(), "ZOD.BAK")),
            "::/GAMES/ZOD.BAK");
  EXPECT_EQ(config::image::mtoolsDirectory(parsed.value()), "::/GAMES/");
  // A file in the root gives "::/" alone, with no second slash.
  EXPECT_EQ(config::image::mtoolsDirectory(parseDosPath("ZOD.COM").value()), "::/");
}

}  // namespace
