/*
 * Pins the exact text displayName() makes of a raw name. Both tests walk a table of raw and
 * expected strings, so a change in the escaping shows up as a named row. The first table covers
 * controls, the backslash and bytes that are not well-formed UTF-8; the second covers well-formed
 * characters that are invisible or reorder text. Rows that expect their input unchanged mark where
 * escaping must stop.
 */
#include "config/display_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DisplayName, ControlsAndInvalidBytesAreEscapedPrintableTextIsNot) {
  struct Case {
    const char* name;
    std::string raw;
    std::string shown;
  };
  // Literals are split where a hex digit follows an escape: \x takes every hex digit after it, so
  // "\x9b2J" would read 9b2 as one character code. The row with NUL gives its length, 4, because a
  // string built from the bare literal would end after the a. The doubled backslash keeps the four
  // typed characters \x1B apart from a real escape byte, which is shown as \x1B with one
  // backslash.
  const Case cases[] = {
      {"plain", "ZOD.COM", "ZOD.COM"},
      {"spaces kept", " A B  ", " A B  "},
      {"escape and bell (window title)", "A\x1b]0;x\x07.COM", "A\\x1B]0;x\\x07.COM"},
      {"newline and carriage return", "a\nb\rc", "a\\x0Ab\\x0Dc"},
      {"clear screen", "\x1b[2J", "\\x1B[2J"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      {"backslash doubled", "a\\x1B", "a\\\\x1B"},
      {"valid two-byte UTF-8",
       "Z\xc3\xb6"
       "d.COM",
       "Z\xc3\xb6"
       "d.COM"},
      {"valid three- and four-byte UTF-8", "\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"C1 control U+009B (CSI) as UTF-8",
       "\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},
      {"bare C1 byte",
       "\x9b"
       "2J",
       "\\x9B2J"},
      {"last C1 and first printable after it", "\xc2\x9f\xc2\xa0", "\\xC2\\x9F\xc2\xa0"},
      {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
      {"overlong three-byte", "\xe0\x80\xaf", "\\xE0\\x80\\xAF"},
      {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"sequence cut short by the end", "a\xe2\x82", "a\\xE2\\x82"},
      {"sequence cut short by ASCII",
       "\xe2\x82"
       "A",
       "\\xE2\\x82A"},
      {"Latin-1 byte",
       "Z\xf6"
       "D",
       "Z\\xF6D"},
  };
  for (const Case& c : cases) {
    // Rows share one expectation, so the trace is what tells which one failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config::displayName(c.raw), c.shown);
  }
}

// Invisible characters that reorder or hide text: a name holding them could show as
// another name ("ZOD.COM" spelt backwards after a right-to-left override). Each is shown
// byte by byte in the same \xNN form as the controls; its printable neighbours are not.
TEST(DisplayName, FormatCharactersAreEscapedTheirNeighboursAreNot) {
  struct Case {
    const char* name;
    std::string raw;
    std::string shown;
  };
  // The kept neighbours sit right beside escaped characters: E2 80 AE (U+202E) is escaped while E2
  // 80 AF (U+202F) is not, so a range that is one too wide fails here.
  const Case cases[] = {
      {"right-to-left override U+202E",
       "A\xe2\x80\xae"
       "MOC.DOZ",
       "A\\xE2\\x80\\xAEMOC.DOZ"},
      {"first bidi embedding U+202A", "\xe2\x80\xaa", "\\xE2\\x80\\xAA"},
      {"left-to-right and right-to-left marks", "\xe2\x80\x8e\xe2\x80\x8f",
       "\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},
      {"isolates U+2066 and U+2069", "\xe2\x81\xa6\xe2\x81\xa9", "\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
      {"zero-width space and joiner", "\xe2\x80\x8b\xe2\x80\x8d", "\\xE2\\x80\\x8B\\xE2\\x80\\x8D"},
      {"word joiner U+2060", "\xe2\x81\xa0", "\\xE2\\x81\\xA0"},
      {"byte order mark U+FEFF",
       "\xef\xbb\xbf"
       "Z",
       "\\xEF\\xBB\\xBFZ"},
      {"soft hyphen U+00AD", "\xc2\xad", "\\xC2\\xAD"},
      {"Arabic number sign U+0600", "\xd8\x80", "\\xD8\\x80"},
      {"interlinear annotation U+FFF9", "\xef\xbf\xb9", "\\xEF\\xBF\\xB9"},
      {"Egyptian format control U+1343F", "\xf0\x93\x90\xbf", "\\xF0\\x93\\x90\\xBF"},
      {"language tag U+E0001", "\xf3\xa0\x80\x81", "\\xF3\\xA0\\x80\\x81"},
      {"last tag U+E007F", "\xf3\xa0\x81\xbf", "\\xF3\\xA0\\x81\\xBF"},
      {"neighbours: U+202F narrow no-break space and U+2065 (unassigned) kept",
       "\xe2\x80\xaf\xe2\x81\xa5", "\xe2\x80\xaf\xe2\x81\xa5"},
      {"neighbour: U+200A hair space kept", "\xe2\x80\x8a", "\xe2\x80\x8a"},
      {"neighbour: U+FEFE kept", "\xef\xbb\xbe", "\xef\xbb\xbe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config::displayName(c.raw), c.shown);
  }
}

}  // namespace
