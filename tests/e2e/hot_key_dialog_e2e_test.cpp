// The hot-key dialog through a real terminal: keys as each terminal family encodes them,
// the dialog read back from the emulated screen, the record from the demo's last line.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/terminal_replies.h"

namespace e2e {
namespace {

// hotKeyName CTRL-A, passThrough, hotKeyScan 0x1E, hotKeyShift 4, passwordKeys.
constexpr const char* StoredRecord = "4354524c2d410020 01020304050607 1e 04 1011121314000000";

std::string withoutSpaces(std::string hex) {
  std::erase(hex, ' ');
  return hex;
}

// Screen rows of the dialog's window row 2 (the stored name) and row 7 (the choice).
constexpr int StoredNameRow = 9;
constexpr int ChoiceRow = 14;

// The record the demo printed last, or "" when it printed none.
std::string printedRecord(const PtySession& session) {
  const std::string& output = session.output();
  const std::size_t at = output.rfind("record ");
  if (at == std::string::npos) return "";
  return output.substr(at + 7, 50);
}

PtyOptions demo(TerminalFamily family) {
  PtyOptions options;
  options.program = DIALOG_DEMO;
  options.arguments = {withoutSpaces(StoredRecord)};
  options.terminal.family = family;
  return options;
}

struct Case {
  const char* name;
  TerminalFamily family;
  std::string key;     // the keystroke as the terminal sends it; "" for none
  const char* chosen;  // what row 7 then shows, or nullptr when the key ends the dialog
  std::string escape;  // the Escape key as the terminal sends it
  const char* record;  // the 25 bytes afterwards
};

TEST(HotKeyDialogE2e, KeysOfEachTerminalFamilyChooseTheHotKey) {
  const Case cases[] = {
      {"kitty Ctrl+1", TerminalFamily::Kitty, "\x1b[49;5u", "CTRL-1", "\x1b[27u",
       "4354524c2d310020 01020304050607 02 04 1011121314000000"},
      {"kitty Alt+1", TerminalFamily::Kitty, "\x1b[49;3u", "ALT-1", "\x1b[27u",
       "414c542d31002020 01020304050607 02 08 1011121314000000"},
      {"kitty Ctrl+[ ends the dialog", TerminalFamily::Kitty, "\x1b[91;5u", nullptr, "",
       "4354524c2d412020 01020304050607 1e 04 1011121314000000"},
      {"kitty keypad 5 and Alt+keypad 5 are ignored", TerminalFamily::Kitty,
       "\x1b[57404u\x1b[57404;3u", nullptr, "\x1b[27u",
       "4354524c2d412020 01020304050607 1e 04 1011121314000000"},
      {"modifyOtherKeys Ctrl+1", TerminalFamily::XtermModifyOtherKeys, "\x1b[27;5;49~", "CTRL-1",
       "\x1b", "4354524c2d310020 01020304050607 02 04 1011121314000000"},
      {"modifyOtherKeys Alt+1", TerminalFamily::XtermModifyOtherKeys, "\x1b[27;3;49~", "ALT-1",
       "\x1b", "414c542d31002020 01020304050607 02 08 1011121314000000"},
      {"legacy Alt+Q as ESC q", TerminalFamily::Plain, "\x1bq", "ALT-Q", "\x1b",
       "414c542d51002020 01020304050607 10 08 1011121314000000"},
      {"legacy Alt+Q as U+00F1 (the eighth bit)", TerminalFamily::Plain, "\xc3\xb1", "ALT-Q",
       "\x1b", "414c542d51002020 01020304050607 10 08 1011121314000000"},
      {"legacy Ctrl+Q", TerminalFamily::Plain, "\x11", "CTRL-Q", "\x1b",
       "4354524c2d510020 01020304050607 10 04 1011121314000000"},
      {"legacy bare Escape at once", TerminalFamily::Plain, "", nullptr, "\x1b",
       "4354524c2d412020 01020304050607 1e 04 1011121314000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(demo(c.family));
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(session.waitForRowText(StoredNameRow, "The current Hot Key is CTRL-A"));
    ASSERT_TRUE(
        session.waitForRowText(ChoiceRow, "Press ESC to leave a current Hot-Key unchanged."));

    if (!c.key.empty()) session.send(c.key);
    if (c.chosen != nullptr) {
      const std::string shown = std::string("You have selected  ") + c.chosen;
      ASSERT_TRUE(session.waitForRowText(ChoiceRow, shown));
      EXPECT_TRUE(session.rowContains(ChoiceRow, "Press ESC to EXIT"));
      EXPECT_TRUE(session.rowContains(StoredNameRow, "The current Hot Key is CTRL-A"));
    }
    if (!c.escape.empty()) session.send(c.escape);

    EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
    EXPECT_EQ(printedRecord(session), withoutSpaces(c.record));
    EXPECT_FALSE(session.alternateScreen());
    const auto settings = session.terminalSettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_TRUE(sameTerminalSettings(*settings, session.initialTerminalSettings()))
        << describeTerminalSettings(*settings);
  }
}

TEST(HotKeyDialogE2e, KeysOutsideTheTableAreIgnoredUntilAChoiceAndEscape) {
  PtySession session(demo(TerminalFamily::XtermModifyOtherKeys));
  ASSERT_TRUE(session.started()) << session.startError();
  ASSERT_TRUE(session.waitForRowText(StoredNameRow, "The current Hot Key is CTRL-A"));

  // Space, Enter, F1, Up and the keypad's 5, Alt+5 and * change nothing; then Alt+Q and
  // Ctrl+Z, only the last stays.
  session.sendKeys({" ", "\r", "\x1bOP", "\x1b[A", "\x1bOu", "\x1bO3u", "\x1bOj"});
  ASSERT_TRUE(session.waitForQuiet());
  EXPECT_TRUE(session.rowContains(ChoiceRow, "Press ESC to leave a current Hot-Key unchanged."));
  session.send("\x1b[27;3;113~");
  ASSERT_TRUE(session.waitForRowText(ChoiceRow, "You have selected  ALT-Q"));
  session.send("\x1b[27;5;122~");
  ASSERT_TRUE(session.waitForRowText(ChoiceRow, "You have selected  CTRL-Z  Press ESC to EXIT"));
  session.send("\x1b");

  EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
  EXPECT_EQ(printedRecord(session),
            withoutSpaces("4354524c2d5a0020 01020304050607 2c 04 1011121314000000"));
}

}  // namespace
}  // namespace e2e
