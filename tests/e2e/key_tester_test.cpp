// razereze --keys in a pseudo-terminal, fed with the bytes each terminal family sends.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/scratch_directory.h"
#include "support/terminal_replies.h"

namespace e2e {
namespace {

struct Keystroke {
  std::string bytes;
  std::string line;  // what the tester prints for it
};

struct Family {
  const char* name;
  TerminalFamily family;
  const char* term;
  const char* keyboard;  // as the first line names it
  std::string escape;    // the bytes of a bare Escape
  std::vector<Keystroke> keys;
};

const std::string EscapeLine = "key 0x011B  scan 0x01  char 0x1B  shift 0  -";

std::vector<Family> families() {
  return {
      {"default xterm",
       TerminalFamily::Plain,
       "xterm-256color",
       "plain bytes",
       "\x1b",
       {
           {"a", "key 0x1E61  scan 0x1E  char 0x61  shift 0  UNDEF-A"},
           {"!", "key 0x0221  scan 0x02  char 0x21  shift 0  UNDEF-1"},
           // What Ctrl+1 sends in most terminals: the plain digit, which the line names.
           {"1", "key 0x0231  scan 0x02  char 0x31  shift 0  UNDEF-1  (plain 1: no Ctrl sent)"},
           {"\x01", "key 0x1E01  scan 0x1E  char 0x01  shift 4  CTRL-A"},
           {"\x1d", "key 0x1B1D  scan 0x1B  char 0x1D  shift 4  CTRL-]"},
           {"\x1bq", "key 0x1000  scan 0x10  char 0x00  shift 8  ALT-Q"},
           {"\x1b\x01", "key 0x1E00  scan 0x1E  char 0x00  shift 12  UNDEF-A"},
           // Alt as the eighth bit: Alt+Q as U+00F1, Alt+Shift+Q as U+00D1.
           {"\xc3\xb1", "key 0x1000  scan 0x10  char 0x00  shift 8  ALT-Q"},
           {"\xc3\x91", "key 0x1000  scan 0x10  char 0x00  shift 8  ALT-Q"},
           {"\xc2\xb1", "key 0x0200  scan 0x02  char 0x00  shift 8  ALT-1"},
           // The application keypad: the keypad's own scan codes, outside the table.
           {"\x1bOu", "key 0x4C35  scan 0x4C  char 0x35  shift 0  -"},
           {"\x1bOj", "key 0x372A  scan 0x37  char 0x2A  shift 0  -"},
           {"\x1bOM", "key 0xE00D  scan 0xE0  char 0x0D  shift 0  -"},
           {"\x1b[1;5A", "key 0x8D00  scan 0x8D  char 0x00  shift 4  -"},
           {"\x1bOP", "key 0x3B00  scan 0x3B  char 0x00  shift 0  -"},
           {"\x1b[Z", "key 0x0F00  scan 0x0F  char 0x00  shift 0  -"},
           {"\x1b", EscapeLine},  // one Escape alone does not end it
           {"\x7f", "key 0x0E08  scan 0x0E  char 0x08  shift 0  -"},
       }},
      {"xterm with modifyOtherKeys",
       TerminalFamily::XtermModifyOtherKeys,
       "xterm-256color",
       "xterm modifyOtherKeys",
       "\x1b",
       {
           {"\x1b[27;3;113~", "key 0x1000  scan 0x10  char 0x00  shift 8  ALT-Q"},
           {"\x1b[27;5;49~", "key 0x0200  scan 0x02  char 0x00  shift 4  CTRL-1"},
           {"\x1b[27;2;65~", "key 0x1E41  scan 0x1E  char 0x41  shift 0  UNDEF-A"},
           {"\x1b[27;7;44~", "key 0x3300  scan 0x33  char 0x00  shift 12  UNDEF-,"},
           // Character 27 ends the dialog, so Ctrl+[ is never stored as a hot key.
           {"\x1b[27;5;91~", "key 0x1A1B  scan 0x1A  char 0x1B  shift 4  -"},
           {"\x1b[27;5;105~", "key 0x1709  scan 0x17  char 0x09  shift 4  CTRL-I"},
           {"\x1b", EscapeLine},
           {"q", "key 0x1071  scan 0x10  char 0x71  shift 0  UNDEF-Q"},
       }},
      {"kitty",
       TerminalFamily::Kitty,
       "xterm-kitty",
       "kitty protocol",
       "\x1b[27u",
       {
           {"\x1b[113;3u", "key 0x1000  scan 0x10  char 0x00  shift 8  ALT-Q"},
           {"\x1b[97;5u", "key 0x1E01  scan 0x1E  char 0x01  shift 4  CTRL-A"},
           {"\x1b[49;7u", "key 0x0200  scan 0x02  char 0x00  shift 12  UNDEF-1"},
           {"\x1b[9;2u", "key 0x0F00  scan 0x0F  char 0x00  shift 0  -"},
           {"\x1b[P", "key 0x3B00  scan 0x3B  char 0x00  shift 0  -"},
           {"\x1b[57404u", "key 0x4C35  scan 0x4C  char 0x35  shift 0  -"},
           {"\x1b[57404;3u", "key 0x4C00  scan 0x4C  char 0x00  shift 8  -"},
           {"\x1b[57410u", "key 0xE02F  scan 0xE0  char 0x2F  shift 0  -"},
           // Alt comes in the report, so U+00F1 is the character typed.
           {"\xc3\xb1", "key 0x00F1  scan 0x00  char 0xF1  shift 0  -"},
           {"\x1b[27u", EscapeLine},
           {"Q", "key 0x1051  scan 0x10  char 0x51  shift 0  UNDEF-Q"},
           {"\x1b[27u", EscapeLine},
           // Ctrl+[ has Escape's character but is another key: it does not end the run.
           {"\x1b[91;5u", "key 0x1A1B  scan 0x1A  char 0x1B  shift 4  -"},
       }},
      {"Linux console",
       TerminalFamily::Plain,
       "linux",
       "plain bytes",
       "\x1b",
       {
           {"\x1b[[A", "key 0x3B00  scan 0x3B  char 0x00  shift 0  -"},
           {"\x1b[[E", "key 0x3F00  scan 0x3F  char 0x00  shift 0  -"},
           {"\x1b[1~", "key 0x4700  scan 0x47  char 0x00  shift 0  -"},
           {"\x1b[4~", "key 0x4F00  scan 0x4F  char 0x00  shift 0  -"},
           {"\x1bq", "key 0x1000  scan 0x10  char 0x00  shift 8  ALT-Q"},
           {"\x1c", "key 0x2B1C  scan 0x2B  char 0x1C  shift 4  CTRL-\\"},
       }},
      // Its cursor and function keys are known only from its terminal description, whose
      // kbs is ^H.
      {"VT52",
       TerminalFamily::Plain,
       "vt52",
       "plain bytes",
       "\x1b",
       {
           {"\x1b"
            "A",
            "key 0x4800  scan 0x48  char 0x00  shift 0  -"},
           {"\x1bP", "key 0x3B00  scan 0x3B  char 0x00  shift 0  -"},
           {"\x08", "key 0x0E08  scan 0x0E  char 0x08  shift 0  -"},
           {"\x1bq", "key 0x1000  scan 0x10  char 0x00  shift 8  ALT-Q"},
       }},
      {"tmux",
       TerminalFamily::Plain,
       "tmux-256color",
       "plain bytes",
       "\x1b",
       {
           {"\x1b[1~", "key 0x4700  scan 0x47  char 0x00  shift 0  -"},
           {"\x1b[4~", "key 0x4F00  scan 0x4F  char 0x00  shift 0  -"},
           {"\x1bq", "key 0x1000  scan 0x10  char 0x00  shift 8  ALT-Q"},
           {"\x1b[1;5A", "key 0x8D00  scan 0x8D  char 0x00  shift 4  -"},
           {"\x1b[49;5u", "key 0x0200  scan 0x02  char 0x00  shift 4  CTRL-1"},
           {"\x1b[44;7u", "key 0x3300  scan 0x33  char 0x00  shift 12  UNDEF-,"},
           {"\x1b[9;2u", "key 0x0F00  scan 0x0F  char 0x00  shift 0  -"},
       }},
  };
}

// The lines the tester printed, in order, from the screen (it scrolls like a shell).
std::vector<std::string> screenLines(const PtySession& session) {
  std::vector<std::string> lines;
  for (int row = 0; row < session.rows(); ++row) {
    std::string text = session.rowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

TEST(KeyTesterEndToEnd, EachTerminalFamily) {
  for (const Family& family : families()) {
    SCOPED_TRACE(family.name);
    PtyOptions options;
    options.program = RAZEREZE_BINARY;
    options.arguments = {"--keys"};
    options.terminal.family = family.family;
    options.environment["TERM"] = family.term;
    PtySession session(options);
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(session.waitForText("Escape twice in a row leaves"));
    EXPECT_TRUE(session.rowContains(0, std::string("Keyboard: ") + family.keyboard))
        << session.screenDump();

    std::vector<std::string> expected = {session.rowText(0)};
    expected.front().erase(expected.front().find_last_not_of(' ') + 1);
    // Each key waits for its line, so that a bare ESC is never joined with the next key.
    for (const Keystroke& key : family.keys) {
      const std::size_t before = screenLines(session).size();
      session.send(key.bytes);
      ASSERT_TRUE(session.waitFor("the line for " + key.line, [&](const PtySession& s) {
        return screenLines(s).size() > before;
      }));
      expected.push_back(key.line);
    }
    session.send(family.escape);
    session.send(family.escape);
    EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
    expected.push_back(EscapeLine);
    expected.push_back(EscapeLine);
    EXPECT_EQ(screenLines(session), expected);

    // Raw mode and the keyboard modes are undone.
    const auto settings = session.terminalSettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_TRUE(sameTerminalSettings(*settings, session.initialTerminalSettings()))
        << describeTerminalSettings(*settings);
    TerminalReplies modes(family.family);
    for (const char byte : session.output()) (void)modes.feed(byte);
    EXPECT_EQ(modes.kittyFlags(), 0);
    EXPECT_EQ(modes.modifyOtherKeysLevel(), 0);
  }
}

// Once the terminal has confirmed an enhanced report, ESC and a letter arriving together
// are Escape and the letter, however quickly they came: never Alt with the letter.
TEST(KeyTesterEndToEnd, EscapeIsNeverAltInAConfirmedMode) {
  struct Case {
    const char* name;
    TerminalFamily family;
    const char* term;
    std::string escape;
  };
  const Case cases[] = {
      {"xterm with modifyOtherKeys", TerminalFamily::XtermModifyOtherKeys, "xterm-256color",
       "\x1b"},
      {"kitty", TerminalFamily::Kitty, "xterm-kitty", "\x1b[27u"},
  };
  const std::string letterLine = "key 0x1071  scan 0x10  char 0x71  shift 0  UNDEF-Q";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyOptions options;
    options.program = RAZEREZE_BINARY;
    options.arguments = {"--keys"};
    options.terminal.family = c.family;
    options.environment["TERM"] = c.term;
    PtySession session(options);
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(session.waitForText("Escape twice in a row leaves"));
    session.send("\x1bq");  // one write, so one read
    ASSERT_TRUE(session.waitForText(letterLine)) << session.screenDump();
    const std::vector<std::string> lines = screenLines(session);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], EscapeLine);
    EXPECT_FALSE(session.screenContains("ALT-Q")) << session.screenDump();
    session.send(c.escape + c.escape);
    EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
  }
}

TEST(KeyTesterEndToEnd, TypedAheadKeysSurviveTheProbe) {
  PtyOptions options;
  options.program = RAZEREZE_BINARY;
  options.arguments = {"--keys"};
  options.terminal.family = TerminalFamily::Plain;
  PtySession session(options);
  ASSERT_TRUE(session.started()) << session.startError();
  // Sent before the program has even asked the terminal anything.
  session.send("z");
  ASSERT_TRUE(session.waitForText("key 0x2C7A  scan 0x2C  char 0x7A  shift 0  UNDEF-Z"));
  session.send("\x1b");
  session.send("\x1b");
  EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
}

// The keypad is in the mode the full-screen run puts it in (terminfo smkx), so its keys
// show as the dialog gets them, and it is put back (rmkx) at the end.
TEST(KeyTesterEndToEnd, KeypadInTheModeOfTheRun) {
  PtyOptions options;
  options.program = RAZEREZE_BINARY;
  options.arguments = {"--keys"};
  options.terminal.family = TerminalFamily::Plain;
  options.environment["TERM"] = "xterm-256color";
  PtySession session(options);
  ASSERT_TRUE(session.started()) << session.startError();
  ASSERT_TRUE(session.waitForText("Escape twice in a row leaves"));
  session.send("\x1b");
  session.send("\x1b");
  EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
  const std::string& output = session.output();
  const std::size_t on = output.find("\x1b[?1h\x1b=");
  const std::size_t greeting = output.find("Press keys");
  const std::size_t off = output.rfind("\x1b[?1l\x1b>");
  ASSERT_NE(on, std::string::npos);
  EXPECT_LT(on, greeting);
  ASSERT_NE(off, std::string::npos);
  EXPECT_GT(off, output.rfind(EscapeLine));
}

// ESCDELAY holds a lone ESC back for longer than the default 25 ms: a key that follows
// after a pause well beyond that default is still Alt with it.
TEST(KeyTesterEndToEnd, EscapeDelayFromTheEnvironment) {
  PtyOptions options;
  options.program = RAZEREZE_BINARY;
  options.arguments = {"--keys"};
  options.terminal.family = TerminalFamily::Plain;
  options.environment["ESCDELAY"] = "1000";
  PtySession session(options);
  ASSERT_TRUE(session.started()) << session.startError();
  ASSERT_TRUE(session.waitForText("Escape twice in a row leaves"));
  session.send("\x1b");
  session.pump(Milliseconds{200});
  session.send("q");
  ASSERT_TRUE(session.waitForText("key 0x1000  scan 0x10  char 0x00  shift 8  ALT-Q"));
  EXPECT_FALSE(session.screenContains(EscapeLine)) << session.screenDump();
  session.send("\x1b\x1b");
  EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
}

TEST(KeyTesterEndToEnd, SilentTerminalStillStarts) {
  PtyOptions options;
  options.program = RAZEREZE_BINARY;
  options.arguments = {"--keys"};
  options.terminal.family = TerminalFamily::Silent;
  PtySession session(options);
  ASSERT_TRUE(session.started()) << session.startError();
  ASSERT_TRUE(session.waitForText("Keyboard: plain bytes"));
  session.send("\x1b\x1b");
  EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
}

// Without a controlling terminal (setsid) and with the standard streams elsewhere there is
// no terminal to test keys on: one line says so, status 1.
TEST(KeyTesterEndToEnd, WithoutATerminalItSaysSo) {
  support::TemporaryDirectory scratch("keys-no-terminal");
  const std::string errors = (scratch.path() / "errors").string();
  const std::string command = std::string("setsid -w ") + RAZEREZE_BINARY +
                              " --keys </dev/null >/dev/null 2>'" + errors + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream file(errors);
  const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(line,
            "razereze: no terminal: standard input and output are not a terminal and /dev/tty "
            "cannot be opened\n");
}

TEST(KeyTesterEndToEnd, FileNameIsAUsageError) {
  PtyOptions options;
  options.program = RAZEREZE_BINARY;
  options.arguments = {"--keys", "ZOD.COM"};
  PtySession session(options);
  ASSERT_TRUE(session.started()) << session.startError();
  EXPECT_EQ(session.waitForExit(), ExitStatus::exited(64));
}

// A real tmux between the harness and the tester, its keys sent with tmux send-keys: what
// tmux itself makes of each combination (the outer terminal is the harness).
TEST(KeyTesterEndToEnd, InsideRealTmux) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  // tmux keeps its sockets under TMUX_TMPDIR, else in /tmp, and leaves them behind; this
  // test's socket goes in a scratch directory that goes with it.
  const support::TemporaryDirectory socketDirectory("tmux");
  ::setenv("TMUX_TMPDIR", socketDirectory.path().c_str(), 1);
  const std::string socket = "razereze-keys-" + std::to_string(getpid());
  const std::string tmux = "env -u TMUX tmux -L " + socket + " ";
  struct ServerGuard {
    std::string kill;
    // A server that is gone already is what the kill wants: its status says nothing.
    ~ServerGuard() { [[maybe_unused]] const int status = std::system(kill.c_str()); }
  } server{tmux + "kill-server 2>/dev/null"};
  PtyOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", "exec tmux -L " + socket + " -f /dev/null new-session '" +
                                 std::string(RAZEREZE_BINARY) + " --keys'"};
  options.unsetEnvironment = {"TMUX"};
  PtySession session(options);
  ASSERT_TRUE(session.started()) << session.startError();
  ASSERT_TRUE(session.waitForText("Escape twice in a row leaves"));

  const std::vector<Keystroke> keys = {
      {"Home", "key 0x4700  scan 0x47  char 0x00  shift 0  -"},
      {"M-q", "key 0x1000  scan 0x10  char 0x00  shift 8  ALT-Q"},
      {"C-a", "key 0x1E01  scan 0x1E  char 0x01  shift 4  CTRL-A"},
      {"C-M-a", "key 0x1E00  scan 0x1E  char 0x00  shift 12  UNDEF-A"},
      {"C-1", "key 0x0200  scan 0x02  char 0x00  shift 4  CTRL-1"},
      {"C-M-,", "key 0x3300  scan 0x33  char 0x00  shift 12  UNDEF-,"},
      {"BTab", "key 0x0F00  scan 0x0F  char 0x00  shift 0  -"},
      {"F12", "key 0x8600  scan 0x86  char 0x00  shift 0  -"},
  };
  for (const Keystroke& key : keys) {
    ASSERT_EQ(std::system((tmux + "send-keys '" + key.bytes + "'").c_str()), 0) << key.bytes;
    ASSERT_TRUE(session.waitForText(key.line)) << key.bytes;
  }
  ASSERT_EQ(std::system((tmux + "send-keys Escape").c_str()), 0);
  ASSERT_TRUE(session.waitFor("the first Escape",
                              [](const PtySession& s) { return s.screenContains(EscapeLine); }));
  ASSERT_EQ(std::system((tmux + "send-keys Escape").c_str()), 0);
  // The tester ends, and with it the only window of the tmux session.
  EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
}

}  // namespace
}  // namespace e2e
