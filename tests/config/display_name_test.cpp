/*
 * Runs config::displayName over a table of raw byte strings and compares each result with its
 * exact expected text. Control characters, DEL, C1 controls and bytes that form no valid UTF-8
 * must come out as \xNN in upper-case hex, while printable ASCII and well-formed UTF-8 pass
 * unchanged.
 */
#include "config/display_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DisplayName, ControlsAndInvalidBytesAreEscapedPrintableTextIsNot) {
  struct Case {
    const char* name;
    // A std::string and not a const char*, because the NUL case needs its length of 4 to carry the
    // bytes after the zero.
    std::string raw;
    std::string shown;
  };
  // Doubling a raw backslash keeps the typed text a\x1B apart from a real byte 0x1B, which is
  // shown with one backslash.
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
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config::displayName(c.raw), c.shown);
  }
}

}  // namespace
