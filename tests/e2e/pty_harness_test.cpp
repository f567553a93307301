// The pseudo-terminal harness, checked with small shell commands whose effect on a terminal
// is known.

#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/terminal_replies.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Runs short /bin/sh scripts in a PtySession and compares the resulting screen, byte logs, tty
// settings and exit status with what each script must cause. shell() turns a script into options,
// and runToEnd() serves scripts that finish by themselves with status 0. Tests that look at or
// drive a live program hold the PtySession themselves: they check started(), wait for text that
// proves how far the script has come, and then send keys, a signal or a new size. The last three
// tests start no child and pass byte strings straight to printedText() and TerminalReplies.
PtyOptions shell(const std::string& script) {
  PtyOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", script};
  return options;
}

// Runs a script that exits by itself and returns the finished session.
std::unique_ptr<PtySession> runToEnd(const PtyOptions& options) {
  auto session = std::make_unique<PtySession>(options);
  // EXPECT rather than ASSERT, because the fatal macros need a function returning void. A failure
  // is recorded and the caller still gets a session to examine.
  EXPECT_TRUE(session->started()) << session->startError();
  EXPECT_EQ(session->waitForExit(), ExitStatus::exited(0));
  return session;
}

// The doubled backslashes leave the octal escapes for the shell's printf to decode: \342\225\220
// is U+2550 and \344\270\255 is U+4E2D. Each styled letter is followed by a reset, so no style
// runs into the next cell.
TEST(PtyHarnessScreen, ReadsCharactersColoursAndAttributesOfCells) {
  auto session = runToEnd(
      shell("printf '\\033[1;31mR\\033[0m\\033[44;33mY\\033[0m\\033[5;7mB\\033[0m"
            "\\033[38;2;1;2;3mT\\033[0m\\033[93;100mH\\033[0m\\342\\225\\220P\\344\\270\\255W'"));
  // Members a case leaves out keep these defaults and are compared too, so "bold red" also proves
  // that its background is the default colour and that it neither blinks nor is reversed.
  struct Case {
    const char* name;
    int column;
    const char* text;
    Colour foreground{};
    Colour background{};
    bool bold = false;
    bool blink = false;
    bool reverse = false;
  };
  // Bright SGR codes map to indexes 8 to 15: 93 is 8 + 3 = 11 and 100 is 8 + 0 = 8. The wide glyph
  // takes columns 7 and 8, the second with empty text, which puts W in column 9.
  const Case cases[] = {
      {.name = "bold red",
       .column = 0,
       .text = "R",
       .foreground = Colour::indexed(1),
       .bold = true},
      {.name = "yellow on blue",
       .column = 1,
       .text = "Y",
       .foreground = Colour::indexed(3),
       .background = Colour::indexed(4)},
      {.name = "blink reverse", .column = 2, .text = "B", .blink = true, .reverse = true},
      {.name = "true colour", .column = 3, .text = "T", .foreground = Colour::rgb(1, 2, 3)},
      {.name = "bright on bright",
       .column = 4,
       .text = "H",
       .foreground = Colour::indexed(11),
       .background = Colour::indexed(8)},
      {.name = "double line, UTF-8", .column = 5, .text = "\u2550"},
      {.name = "after a multi-byte glyph", .column = 6, .text = "P"},
      {.name = "wide glyph", .column = 7, .text = "\u4e2d"},
      {.name = "its right half", .column = 8, .text = ""},
      {.name = "after the wide glyph", .column = 9, .text = "W"},
      {.name = "blank", .column = 10, .text = " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Cell cell = session->cell(0, c.column);
    EXPECT_EQ(cell.text, c.text);
    EXPECT_EQ(cell.foreground, c.foreground);
    EXPECT_EQ(cell.background, c.background);
    EXPECT_EQ(cell.bold, c.bold);
    EXPECT_EQ(cell.blink, c.blink);
    EXPECT_EQ(cell.reverse, c.reverse);
  }
  // The last argument counts columns, not characters: columns 5 to 8 give three glyphs, as the
  // right half of the wide one adds nothing.
  EXPECT_EQ(session->textAt(0, 5, 4), "\u2550P\u4e2d");
  // rfind with position 0 can match only at the start, so this is a prefix test. The two spaces
  // after W show that unwritten cells read as blanks.
  EXPECT_EQ(session->rowText(0).rfind("RYBTH\u2550P\u4e2dW  ", 0), 0u) << session->rowText(0);
}

TEST(PtyHarnessScreen, FollowsCursorPositionVisibilityAndBell) {
  // Terminal positions count from 1 and the session's from 0, so 5;10 puts X in cell (4, 9), and
  // printing it moves the cursor on to column 10.
  auto session = runToEnd(shell("printf '\\033[5;10HX\\a\\033[?25l\\a'"));
  EXPECT_EQ(session->cell(4, 9).text, "X");
  EXPECT_EQ(session->cursorRow(), 4);
  EXPECT_EQ(session->cursorColumn(), 10);
  EXPECT_FALSE(session->cursorVisible());
  EXPECT_EQ(session->bellCount(), 2);

  auto shown = runToEnd(shell("printf '\\033[?25l\\033[3;1H\\033[?25h'"));
  EXPECT_TRUE(shown->cursorVisible());
  EXPECT_EQ(shown->cursorRow(), 2);
  EXPECT_EQ(shown->cursorColumn(), 0);
}

TEST(PtyHarnessScreen, ReportsCursorShapesSetWithDecscusr) {
  struct Case {
    const char* sequence;
    CursorShape shape;
    bool blinks;
  };
  // Parameter 0 selects the default, a blinking block. Its case sets a steady bar first, so that
  // the expected result must come from the 0 and not from the starting state.
  const Case cases[] = {
      {"\\033[2 q", CursorShape::Block, false},         {"\\033[3 q", CursorShape::Underline, true},
      {"\\033[4 q", CursorShape::Underline, false},     {"\\033[6 q", CursorShape::Bar, false},
      {"\\033[6 q\\033[0 q", CursorShape::Block, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    auto session = runToEnd(shell(std::string("printf '") + c.sequence + "'"));
    EXPECT_EQ(session->cursorShape(), c.shape);
    EXPECT_EQ(session->cursorBlinks(), c.blinks);
  }
}

TEST(PtyHarnessScreen, AlternateScreenHidesAndThenRestoresTheNormalOne) {
  // `read line` holds the script on the alternate screen while the test looks at it. The carriage
  // return sent later ends the read, because the tty turns it into a newline.
  PtySession session(
      shell("printf MAIN; printf '\\033[?1049h\\033[HALT'; read line; printf '\\033[?1049l'"));
  ASSERT_TRUE(session.started()) << session.startError();
  ASSERT_TRUE(session.waitForText("ALT"));
  EXPECT_TRUE(session.alternateScreen());
  EXPECT_FALSE(session.screenContains("MAIN"));

  session.send("\r");
  // The switch back is written after the read, so the normal screen may be checked only once the
  // script has ended.
  EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
  EXPECT_FALSE(session.alternateScreen());
  EXPECT_TRUE(session.rowContains(0, "MAIN"));
  EXPECT_FALSE(session.screenContains("ALT"));
}

TEST(PtyHarnessControl, ResizeChangesTheTtySizeAndSendsSigwinch) {
  // A read cut short by the signal returns non-zero, and the loop then reads again. Without it the
  // script could end before Enter is sent.
  PtySession session(
      shell("trap 'echo winched' WINCH; stty size; while ! read line; do :; done; stty size"));
  ASSERT_TRUE(session.started()) << session.startError();
  // The size is printed after the trap is set, so this wait also ensures the handler is in place.
  // SIGWINCH is ignored by default, and an earlier resize would print nothing.
  ASSERT_TRUE(session.waitForText("25 80"));

  session.resize(30, 100);
  EXPECT_TRUE(session.waitForText("winched"));
  session.send("\r");
  EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
  EXPECT_TRUE(session.screenContains("30 100")) << session.screenDump();
  EXPECT_EQ(session.rows(), 30);
  EXPECT_EQ(session.columns(), 100);
  // A row is padded to the full width. The size counts bytes, which equals columns here because
  // the row holds ASCII alone.
  EXPECT_EQ(session.rowText(0).size(), 100u);
}

TEST(PtyHarnessControl, ReportsHowTheChildEnded) {
  struct Case {
    const char* name;
    const char* script;
    int signal;  // sent once the script has printed "ready"; 0 for none
    std::chrono::milliseconds timeout;
    ExitStatus expected;
  };
  // `exec` lets sleep take over the shell's process, so the session's own child receives the
  // signal and no shell turns the death into an exit code. The hung child outlives its 300 ms
  // limit, and the expected status names the SIGKILL that ended it.
  const Case cases[] = {
      {"exit code", "exit 3", 0, DefaultTimeout, ExitStatus::exited(3)},
      {"killed by itself", "kill -TERM $$", 0, DefaultTimeout, ExitStatus::signalled(SIGTERM)},
      // SIGINT reaches the program with its default action even when the test runs
      // from a shell that ignores it.
      {"SIGINT from the test", "echo ready; exec sleep 30", SIGINT, DefaultTimeout,
       ExitStatus::signalled(SIGINT)},
      {"hung child", "echo ready; exec sleep 30", 0, 300ms,
       ExitStatus{ExitStatus::Kind::TimedOut, SIGKILL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(shell(c.script));
    ASSERT_TRUE(session.started()) << session.startError();
    // The script's text decides whether to wait: the first two cases never print "ready" and would
    // fail here.
    if (std::string(c.script).find("ready") != std::string::npos) {
      ASSERT_TRUE(session.waitForText("ready"));
    }
    if (c.signal != 0) session.sendSignal(c.signal);
    EXPECT_EQ(session.waitForExit(c.timeout), c.expected);
    EXPECT_FALSE(session.running());
  }
}

TEST(PtyHarnessControl, PassesArgumentsEnvironmentAndWorkingDirectory) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto directory =
      std::filesystem::temp_directory_path() / ("pty_harness_" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  // A variable of the caller's own terminal must not leak into the child.
  setenv("NO_COLOR", "1", 1);

  // The directory on a row of its own, so that a long $TMPDIR does not wrap it.
  PtyOptions options = shell("echo \"[$0|$1|$TERM|$LANG|$ESCDELAY|$NO_COLOR]\"; echo \"[$(pwd)]\"");
  // After `sh -c script`, the next argument becomes $0 and the one after it $1. The space in the
  // second shows that arguments are not split again.
  options.arguments.push_back("name0");
  options.arguments.push_back("first argument");
  options.environment = {{"ESCDELAY", "5"}, {"TERM", "vt100"}};
  options.workingDirectory = directory;
  auto session = runToEnd(options);
  // Removed only after the child has run, so that it was really present at the start, and so that
  // later tests in this process do not inherit it.
  unsetenv("NO_COLOR");

  // LANG is not set by this test, so C.UTF-8 is the session's own choice, while TERM and ESCDELAY
  // come from the options. The empty last field is NO_COLOR, kept from the child.
  EXPECT_TRUE(session->screenContains("[name0|first argument|vt100|C.UTF-8|5|]"))
      << session->screenDump();
  EXPECT_TRUE(session->screenContains("[" + directory.string() + "]")) << session->screenDump();
  std::filesystem::remove_all(directory);
}

TEST(PtyHarnessControl, ReportsAProgramThatCannotStart) {
  PtyOptions options;
  options.program = "/nonexistent/program";
  PtySession session(options);
  EXPECT_FALSE(session.started());
  EXPECT_NE(session.startError().find("/nonexistent/program"), std::string::npos);
  EXPECT_NE(session.startError().find("No such file"), std::string::npos);
  // With no child there is nothing to wait for, and the result is a default-constructed status.
  EXPECT_EQ(session.waitForExit(), ExitStatus{});
}

TEST(PtyHarnessWaiting, FailedWaitExplainsItselfWithTheScreen) {
  PtySession running(shell("echo hello there; exec sleep 30"));
  ASSERT_TRUE(running.started()) << running.startError();
  ASSERT_TRUE(running.waitForText("hello"));
  // The result is kept instead of asserted at once, because the failure's message is what is under
  // test: the reason, the text sought and the screen with numbered rows.
  const auto timedOut = running.waitForText("goodbye", 100ms);
  EXPECT_FALSE(timedOut);
  EXPECT_NE(std::string(timedOut.message()).find("timed out"), std::string::npos);
  EXPECT_NE(std::string(timedOut.message()).find("\"goodbye\""), std::string::npos);
  EXPECT_NE(std::string(timedOut.message()).find("00|hello there"), std::string::npos);

  // A program that has ended fails the wait at once, not at the deadline.
  PtySession ended(shell("echo bye; exit 4"));
  ASSERT_TRUE(ended.started()) << ended.startError();
  EXPECT_EQ(ended.waitForExit(), ExitStatus::exited(4));
  // The minute's limit is never meant to be used up. The message must give the exit as the reason,
  // not a timeout.
  const auto tooLate = ended.waitForText("never", 60'000ms);
  EXPECT_FALSE(tooLate);
  EXPECT_NE(std::string(tooLate.message()).find("exited with 4 before"), std::string::npos);
}

// The ticks come about 50 ms apart, well under the 400 ms of silence asked for, so the wait should
// not end between two of them. The final sleep keeps the child alive, so that silence and not an
// exit ends the wait.
TEST(PtyHarnessWaiting, WaitsForQuietOutput) {
  PtySession session(shell("for i in 1 2 3; do echo tick$i; sleep 0.05; done; exec sleep 30"));
  ASSERT_TRUE(session.started()) << session.startError();
  ASSERT_TRUE(session.waitForText("tick1"));
  ASSERT_TRUE(session.waitForQuiet(400ms));
  EXPECT_TRUE(session.screenContains("tick3"));
}

TEST(PtyHarnessBytes, LogsOutputAndKeepsUnechoedInputOutOfIt) {
  PtySession session(
      shell("stty -echo; echo ask; read secret; stty echo; echo \"got ${#secret}\""));
  ASSERT_TRUE(session.started()) << session.startError();
  // Echo is turned off before "ask" is printed, so seeing it means the keys can no longer be
  // echoed into the output.
  ASSERT_TRUE(session.waitForText("ask"));
  session.sendKeys({"h", "u", "n", "t", "e", "r", "2", "\r"}, 5ms);
  EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));

  // ${#secret} is the length of the line read: "hunter2" has 7 characters, and the Enter is not
  // counted.
  EXPECT_TRUE(session.screenContains("got 7"));
  EXPECT_EQ(session.output().find("hunter2"), std::string::npos);
  // The log holds bytes as they leave the tty, which has turned the newline of echo into "\r\n".
  // The input log holds the keys as sent, with the carriage return unchanged.
  EXPECT_NE(session.output().find("ask\r\n"), std::string::npos);
  EXPECT_NE(session.input().find("hunter2\r"), std::string::npos);
}

TEST(PtyHarnessTty, KeepsTheSettingsTheChildLeft) {
  auto restored = runToEnd(shell("saved=$(stty -g); stty raw -echo; stty \"$saved\""));
  // Fatal, because the optional is dereferenced next.
  ASSERT_TRUE(restored->terminalSettings().has_value());
  EXPECT_TRUE(
      sameTerminalSettings(*restored->terminalSettings(), restored->initialTerminalSettings()))
      << describeTerminalSettings(*restored->terminalSettings());

  auto broken = runToEnd(shell("stty raw -echo"));
  ASSERT_TRUE(broken->terminalSettings().has_value());
  const termios left = *broken->terminalSettings();
  EXPECT_FALSE(sameTerminalSettings(left, broken->initialTerminalSettings()));
  EXPECT_EQ(left.c_lflag & (ECHO | ICANON), 0u);
  // Echo was on at the start, so its absence afterwards is the child's doing.
  EXPECT_NE(broken->initialTerminalSettings().c_lflag & ECHO, 0u);
}

// The replies as the program reads them: the script puts the tty in raw mode, sends its
// queries and prints what came back in hexadecimal.
TEST(PtyHarnessReplies, AnswersEachFamilysQueriesInOrderBeforeDeviceAttributes) {
  const std::string deviceAttributes = "\x1b[?1;2c";
  struct Case {
    const char* name;
    TerminalFamily family;
    const char* queries;  // printf format
    std::string replies;
  };
  // Kitty reports flags 0, then 1 after the push, and leaves the modifyOtherKeys query unanswered.
  // Xterm does the reverse and reports the value 2 just set. The device attributes query comes
  // last and is answered by all three, so its reply marks the end.
  const Case cases[] = {
      {"plain terminal", TerminalFamily::Plain, "\\033[?u\\033[>4;2m\\033[?4m\\033[c",
       deviceAttributes},
      {"xterm", TerminalFamily::XtermModifyOtherKeys, "\\033[?u\\033[>4;2m\\033[?4m\\033[c",
       "\x1b[>4;2m" + deviceAttributes},
      {"kitty", TerminalFamily::Kitty, "\\033[?u\\033[>1u\\033[?u\\033[>4;2m\\033[?4m\\033[c",
       "\x1b[?0u\x1b[?1u" + deviceAttributes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Raw mode comes first, since the replies hold no newline and a line-buffered tty would keep
    // them from `head`. `head` stops at the expected byte count; with fewer bytes it blocks and
    // the wait for exit fails. The longest reply, 5 + 5 + 7 = 17 bytes, makes 34 hex digits and
    // fits on one row.
    PtyOptions options =
        shell("stty raw -echo; printf '" + std::string(c.queries) + "'; head -c " +
              std::to_string(c.replies.size()) + " | od -An -tx1 | tr -d ' \\n'; printf '|\\r\\n'");
    options.terminal.family = c.family;
    PtySession session(options);
    ASSERT_TRUE(session.started()) << session.startError();
    EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0));
    std::string hex;
    // Unsigned, so that a byte from 0x80 up would not widen to a negative int and print as more
    // than two digits. ESC becomes "1b".
    for (unsigned char byte : c.replies) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", byte);
      hex += two;
    }
    EXPECT_TRUE(session.screenContains(hex + "|")) << session.screenDump();
    // Catches surplus bytes too, which `head` would leave unread.
    EXPECT_EQ(session.input(), c.replies);
  }
}

TEST(PtyHarnessReplies, SilentTerminalAnswersNothing) {
  PtyOptions options = shell("printf '\\033[c\\033[6n'; echo asked; exec sleep 30");
  options.terminal.family = TerminalFamily::Silent;
  PtySession session(options);
  ASSERT_TRUE(session.started()) << session.startError();
  // "asked" follows the queries in the output, so once it shows they have been processed. The
  // quiet time then gives a late reply the chance to appear.
  ASSERT_TRUE(session.waitForText("asked"));
  ASSERT_TRUE(session.waitForQuiet(50ms));
  EXPECT_EQ(session.input(), "");
}

TEST(PtyHarnessBytes, PrintedTextLeavesOutSequencesAndControls) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string printed;
  };
  // Controls are dropped, not carried out: the backspace erases nothing. The charset case keeps
  // "qq" as letters instead of line glyphs. In the UTF-8 case 0x95 and 0x94 lie in the C1 control
  // range but must survive as parts of a character.
  const Case cases[] = {
      {"plain text", "abc", "abc"},
      {"CSI with parameters", "a\x1b[1;31mb\x1b[?1049hc", "abc"},
      {"charset selection", "\x1b(0qq\x1b(B", "qq"},
      {"OSC ended by BEL and by ST", "\x1b]0;title\ax\x1b]2;t\x1b\\y", "xy"},
      {"two-byte escape", "\x1b=k\x1b>", "k"},
      {"controls", "a\r\n\t\bb\x7f", "ab"},
      {"UTF-8 kept", "\xe2\x95\x94", "\xe2\x95\x94"},
      {"cut sequence at the end", "z\x1b[12", "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printedText(c.bytes), c.printed);
  }
}

// The mode state behind the replies, fed byte by byte as the session does.
TEST(TerminalRepliesTest, TracksKeyboardModesLikeTheTerminal) {
  struct Case {
    const char* name;
    TerminalFamily family;
    std::string output;
    std::string replies;
  };
  // Kitty flags form a stack: push 1, push 5 and pop leave 1, and popping too many leaves 0. For
  // `=flags;mode`, 1 is set, 4 with mode 2 gives 1 | 4 = 5, and 1 with mode 3 gives 5 & ~1 = 4. In
  // xterm, `>4m` without a value resets to 0. After a cut or overlong sequence the next query must
  // still be answered.
  const Case cases[] = {
      {"kitty push, push, pop", TerminalFamily::Kitty, "\x1b[>1u\x1b[>5u\x1b[<u\x1b[?u",
       "\x1b[?1u"},
      {"kitty pop more than pushed", TerminalFamily::Kitty, "\x1b[>1u\x1b[<3u\x1b[?u", "\x1b[?0u"},
      {"kitty set, or, and-not", TerminalFamily::Kitty,
       "\x1b[=1u\x1b[?u\x1b[=4;2u\x1b[?u\x1b[=1;3u\x1b[?u", "\x1b[?1u\x1b[?5u\x1b[?4u"},
      {"kitty query with a parameter is another sequence", TerminalFamily::Kitty, "\x1b[?1u", ""},
      {"xterm set then reset", TerminalFamily::XtermModifyOtherKeys,
       "\x1b[>4;2m\x1b[?4m\x1b[>4m\x1b[?4m", "\x1b[>4;2m\x1b[>4;0m"},
      {"xterm other resource", TerminalFamily::XtermModifyOtherKeys, "\x1b[>1;2m\x1b[?1m", ""},
      {"sequence with an intermediate byte", TerminalFamily::Kitty, "\x1b[? u\x1b[?$u", ""},
      {"ESC restarts a cut sequence", TerminalFamily::Kitty, "\x1b[>1\x1b[?u", "\x1b[?0u"},
      {"control character inside", TerminalFamily::Kitty, "\x1b[?\ru", "\x1b[?0u"},
      {"overlong parameters dropped", TerminalFamily::Kitty,
       "\x1b[?" + std::string(100, '1') + "u\x1b[?u", "\x1b[?0u"},
      {"plain answers nothing", TerminalFamily::Plain, "\x1b[?u\x1b[?4m", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so that modes set by one do not reach the next.
    TerminalReplies replies(c.family);
    std::string answered;
    for (char byte : c.output) {
      if (auto reply = replies.feed(byte)) answered += *reply;
    }
    EXPECT_EQ(answered, c.replies);
  }
}

// What the emulated terminal passes on to libvterm and what it answers in its own name,
// for the terminals that fall short of libvterm.
TEST(TerminalRepliesTest, PassesOnOnlyWhatTheEmulatedTerminalDoes) {
  struct Case {
    const char* name;
    TerminalTraits traits;
    std::string output;
    std::string screen;   // what libvterm gets
    std::string replies;  // what the family answers itself
  };
  // Repeats the preceding character eight times.
  const std::string rep = "\x1b[8b";
  const TerminalTraits tmux{TerminalFamily::Tmux, RepeatSupport::AsciiOnly, true, false};
  // With ASCII-only repeats the byte sent decides, not the glyph shown: the repeat after U+2550 is
  // dropped, but the one after "q" in the line-drawing set passes. Without an alternate screen
  // both 1049 switches vanish, while `?25l`, of the same form, still goes through.
  const Case cases[] = {
      {"repeats pass", {}, "a" + rep + "\xe2\x95\x90" + rep, "a" + rep + "\xe2\x95\x90" + rep, ""},
      {"no repeats", {TerminalFamily::Plain, RepeatSupport::None}, "a" + rep + "b", "ab", ""},
      {"ASCII repeats only", tmux, "a" + rep + "\xe2\x95\x90" + rep + "\x1b(0q" + rep,
       "a" + rep + "\xe2\x95\x90\x1b(0q" + rep, ""},
      {"tmux names itself and ignores the cursor-style request", tmux,
       "\x1b[>c\x1bP$q q\x1b\\\x1b[>4;2m\x1b[?4m", "\x1b[>4;2m\x1b[?4m", "\x1b[>84;0;0c"},
      {"xterm names itself",
       {TerminalFamily::XtermModifyOtherKeys},
       "\x1b[>c",
       "",
       "\x1b[>41;379;0c"},
      {"libvterm names itself", {}, "\x1b[>c\x1bP$q q\x1b\\", "\x1b[>c\x1bP$q q\x1b\\", ""},
      {"no alternate screen",
       {TerminalFamily::Plain, RepeatSupport::All, false},
       "\x1b[?1049hx\x1b[?1049l\x1b[?25l",
       "x\x1b[?25l",
       ""},
      {"other sequences whole and in order",
       {TerminalFamily::Plain, RepeatSupport::None},
       "\x1b[1;31mx\x1b]0;t\x07\x1b=",
       "\x1b[1;31mx\x1b]0;t\x07\x1b=",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalReplies replies(c.traits);
    std::string screen;
    std::string answered;
    for (char byte : c.output) {
      if (auto reply = replies.feed(byte, screen)) answered += *reply;
    }
    // Both strings are needed, because a withheld sequence may be answered, like tmux's `>c`, or
    // dropped without a reply, like its cursor-style request.
    EXPECT_EQ(screen, c.screen);
    EXPECT_EQ(answered, c.replies);
  }
}

}  // namespace
}  // namespace e2e
