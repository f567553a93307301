// The hidden field on a real terminal: the characters typed into it never appear in any
// byte the program writes, while the cursor still moves along the field.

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

// Characters that nothing else the program writes contains (no escape sequence of the
// terminal descriptions used, no text on the screen), so finding one means it leaked.
const std::string Typed = "{~}";

struct FieldRun {
  const char* name;
  const char* argument;
  bool charactersReachTerminal;
};

TEST(HiddenFieldE2e, TypedCharactersNeverReachTheTerminal) {
  const FieldRun runs[] = {
      {"hidden field", nullptr, false},
      {"shown field, the check's own control", "--shown", true},
  };
  for (const FieldRun& run : runs) {
    SCOPED_TRACE(run.name);
    PtyOptions options;
    options.program = FIELD_DEMO;
    if (run.argument != nullptr) options.arguments = {run.argument};
    PtySession session(options);
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(session.waitForRowText(FieldRow, "Enter Password"));
    ASSERT_TRUE(session.waitFor("the cursor on the field's first cell", [](const PtySession& s) {
      return s.cursorRow() == FieldRow && s.cursorColumn() == FieldColumn;
    }));

    for (std::size_t typed = 1; typed <= Typed.size(); ++typed) {
      session.send(Typed.substr(typed - 1, 1));
      const int column = FieldColumn + static_cast<int>(typed);
      ASSERT_TRUE(session.waitFor("the cursor one cell on", [column](const PtySession& s) {
        return s.cursorRow() == FieldRow && s.cursorColumn() == column;
      }));
    }
    session.send("\r");
    EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(session.waitForText("field ended with 13, 3 characters"));

    for (char character : Typed) {
      SCOPED_TRACE(std::string("character ") + character);
      EXPECT_EQ(session.output().find(character) != std::string::npos, run.charactersReachTerminal);
    }
  }
}

// Keypad keys type their characters, as on a PC, whichever way the terminal tells them
// apart: kitty's reports, or the application keypad's SS3 sequences. Keypad Enter ends the
// field as Enter does.
TEST(ShownFieldE2e, KeypadKeysTypeTheirCharacters) {
  struct Run {
    const char* name;
    TerminalFamily family;
    std::vector<std::string> keys;
    std::string enter;
  };
  const Run runs[] = {
      {"kitty",
       TerminalFamily::Kitty,
       {"\x1b[57404u", "\x1b[57411u", "\x1b[57410u", "\x1b[57409u"},
       "\x1b[57414u"},
      {"application keypad",
       TerminalFamily::Plain,
       {"\x1bOu", "\x1bOj", "\x1bOo", "\x1bOn"},
       "\x1bOM"},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    PtyOptions options;
    options.program = FIELD_DEMO;
    options.arguments = {"--shown"};
    options.terminal.family = run.family;
    PtySession session(options);
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(session.waitForRowText(FieldRow, "Enter Password"));
    session.sendKeys(run.keys);
    ASSERT_TRUE(session.waitForRowText(FieldRow, "Enter Password  5*/. "));
    session.send(run.enter);
    EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(session.waitForText("field ended with 13, 4 characters"));
  }
}

}  // namespace
}  // namespace e2e
