// The field's rules for the keys a terminal sends beyond ASCII and the PC's own keys: a
// character above 0x7E is refused with the bell, the bell throws away every key typed
// behind it, and the modified cursor, editing and function keys, which the field does not
// know, change nothing.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/terminal_replies.h"

namespace e2e {
namespace {

// Screen position of the password field's first cell: window-relative (12, 40) in the
// main window whose interior starts at (1, 1).
constexpr int FieldRow = 13;
constexpr int FieldColumn = 41;

PtyOptions fieldDemo(bool shown) {
  PtyOptions options;
  options.program = FIELD_DEMO;
  if (shown) options.arguments = {"--shown"};
  // A terminal without a confirmed keyboard report, as tmux, GNU screen, st and urxvt are.
  options.terminal.family = TerminalFamily::Plain;
  return options;
}

::testing::AssertionResult cursorOnCell(PtySession& session, int cell) {
  return session.waitFor("the cursor on cell " + std::to_string(cell), [cell](const PtySession& s) {
    return s.cursorRow() == FieldRow && s.cursorColumn() == FieldColumn + cell;
  });
}

// Typed after "ab" and followed by an x in the same write: the bell, and the x is lost.
TEST(FieldKeysE2e, CharactersAboveTildeRingTheBellAndLoseWhatFollows) {
  struct Refused {
    const char* name;
    std::string bytes;
  };
  const Refused refused[] = {
      {"e acute", "\xc3\xa9"},
      {"a umlaut", "\xc3\xa4"},
      {"n tilde, which xterm also sends for Alt+Q", "\xc3\xb1"},
      {"u umlaut", "\xc3\xbc"},
      {"c cedilla", "\xc3\xa7"},
      {"sharp s", "\xc3\x9f"},
      {"Cyrillic zhe, beyond Latin-1", "\xd0\xb6"},
      {"rightwards arrow", "\xe2\x86\x92"},
      {"a lone byte that is no UTF-8", "\xb1"},
      {"Ctrl+C", "\x03"},
  };
  for (const bool shown : {true, false}) {
    for (const Refused& key : refused) {
      SCOPED_TRACE(std::string(key.name) + (shown ? ", shown field" : ", hidden field"));
      PtySession session(fieldDemo(shown));
      ASSERT_TRUE(session.started()) << session.startError();
      ASSERT_TRUE(session.waitForRowText(FieldRow, "Enter Password"));
      session.send("ab");
      ASSERT_TRUE(cursorOnCell(session, 2));
      session.send(key.bytes + "x");
      ASSERT_TRUE(
          session.waitFor("the bell", [](const PtySession& s) { return s.bellCount() == 1; }));
      ASSERT_TRUE(session.waitForQuiet());
      EXPECT_TRUE(cursorOnCell(session, 2));
      session.send("\r");
      EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
      EXPECT_TRUE(session.waitForText("field ended with 13, 2 characters"));
      EXPECT_EQ(session.bellCount(), 1);
    }
  }
}

// An Escape typed behind a refused key is thrown away with the rest: it does not end the
// field, whether it came alone or as the start of what looks like Alt with a key.
TEST(FieldKeysE2e, EscapeBehindARefusedKeyIsThrownAway) {
  const std::string behind[] = {"\x1b", "\x1b\x1b", "\x1bx"};
  for (const std::string& escape : behind) {
    SCOPED_TRACE(escape.size());
    PtySession session(fieldDemo(true));
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(session.waitForRowText(FieldRow, "Enter Password"));
    session.send("ab\x03" + escape);
    ASSERT_TRUE(
        session.waitFor("the bell", [](const PtySession& s) { return s.bellCount() == 1; }));
    ASSERT_TRUE(session.waitForQuiet());
    EXPECT_TRUE(session.running());
    session.send("c\r");
    EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(session.waitForText("field ended with 13, 3 characters"));
  }
}

// With Shift, Ctrl or Alt the cursor, editing and function keys have codes of their own,
// which the field ignores without the bell: none of them moves the cursor, edits, shows
// the help or ends the field as the plain key would.
TEST(FieldKeysE2e, ModifiedCursorEditingAndFunctionKeysChangeNothing) {
  struct Modified {
    const char* name;
    std::string bytes;
  };
  const Modified keys[] = {
      {"Ctrl+Left", "\x1b[1;5D"},
      {"Ctrl+Right", "\x1b[1;5C"},
      {"Ctrl+Home", "\x1b[1;5H"},
      {"Ctrl+End", "\x1b[1;5F"},
      {"Ctrl+PgUp", "\x1b[5;5~"},
      {"Ctrl+PgDn", "\x1b[6;5~"},
      {"Ctrl+Insert", "\x1b[2;5~"},
      {"Ctrl+Delete", "\x1b[3;5~"},
      {"Alt+Left", "\x1b[1;3D"},
      {"Alt+Up, no Up", "\x1b[1;3A"},
      {"Ctrl+Down, no Down", "\x1b[1;5B"},
      {"Ctrl+Tab, no Shift-Tab", "\x1b[9;5u"},
      {"Shift+F1, no help", "\x1b[1;2P"},
      {"Ctrl+F1", "\x1b[1;5P"},
      {"Alt+F1", "\x1b[1;3P"},
      {"Ctrl+F11", "\x1b[23;5~"},
  };
  for (const Modified& key : keys) {
    SCOPED_TRACE(key.name);
    PtySession session(fieldDemo(true));
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(session.waitForRowText(FieldRow, "Enter Password"));
    session.send("ab");
    ASSERT_TRUE(cursorOnCell(session, 2));
    session.send(key.bytes);
    session.send("c");
    ASSERT_TRUE(session.waitForRowText(FieldRow, "Enter Password  abc"));
    EXPECT_TRUE(cursorOnCell(session, 3));
    EXPECT_FALSE(session.screenContains("Maximum 8 Characters")) << "no help line";
    session.send("\r");
    EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(session.waitForText("field ended with 13, 3 characters"));
    EXPECT_EQ(session.bellCount(), 0);
  }
}

}  // namespace
}  // namespace e2e
