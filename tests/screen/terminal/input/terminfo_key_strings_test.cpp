/*
 * Loads terminfo entries by terminal name and checks which byte strings are tied to which keys.
 */
#include "screen/terminal/input/terminfo_key_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace terminal {
namespace {

// Overload taking a name; the inner call passes a TerminfoEntry and so reaches the function under
// test. An entry that cannot be loaded gives an empty list, which makes the lookups below fail
// rather than crash.
std::vector<KeyString> terminfoKeyStrings(const char* termName) {
  const std::optional<TerminfoEntry> entry = TerminfoEntry::load(termName);
  return entry ? terminfoKeyStrings(*entry) : std::vector<KeyString>{};
}

// Bytes and key must match in the same element; order and further entries do not matter.
bool names(const std::vector<KeyString>& keyStrings, const std::string& bytes, Key key) {
  return std::any_of(keyStrings.begin(), keyStrings.end(),
                     [&](const KeyString& k) { return k.bytes == bytes && k.key == key; });
}

// Reads the system's terminfo database: the entries below ship with ncurses itself.
TEST(TerminfoKeyStringsTest, KeyStringsOfKnownTerminals) {
  const std::vector<KeyString> xterm = terminfoKeyStrings("xterm");
  // ESC O A is the application-mode form of Up, not ESC [ A.
  EXPECT_TRUE(names(xterm, "\x1bOA", Key::Up));
  EXPECT_TRUE(names(xterm, "\x1bOP", Key::F1));
  EXPECT_TRUE(names(xterm, "\x1b[3~", Key::Delete));
  EXPECT_TRUE(names(xterm, "\x1b[24~", Key::F12));

  const std::vector<KeyString> console = terminfoKeyStrings("linux");
  EXPECT_TRUE(names(console, "\x1b[[A", Key::F1));
  EXPECT_TRUE(names(console, "\x1b[1~", Key::Home));
}

TEST(TerminfoKeyStringsTest, UnknownTerminalHasNone) {
  EXPECT_TRUE(terminfoKeyStrings("no-such-terminal-razereze").empty());
}

}  // namespace
}  // namespace terminal
