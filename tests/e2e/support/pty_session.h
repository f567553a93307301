#pragma once

// A program run in a pseudo-terminal with libvterm as its screen, for end-to-end tests.
//
//   e2e::PtyOptions options;
//   options.program = RAZEREZE_BINARY;           // path of the built binary
//   options.arguments = {"ZOD.COM"};
//   options.workingDirectory = scratch.path();
//   e2e::PtySession session(options);
//   ASSERT_TRUE(session.started()) << session.startError();
//   ASSERT_TRUE(session.waitForText("File to be altered"));
//   session.send("\r");
//   ASSERT_TRUE(session.waitFor("row 7 shows the dialog",
//                               [](const e2e::PtySession& s) { return s.rowContains(7, "ALT"); }));
//   EXPECT_EQ(session.waitForExit(), e2e::ExitStatus::exited(0));
//
// Everything is single-threaded: the program's output is read only while the session waits
// (waitFor*, pump, send). Each chunk read goes into the byte log and into libvterm; the
// terminal's answers (libvterm's own, such as the device-attributes reply, and those of the
// emulated family, see TerminalFamily) are written back to the program in output order.
// Waits poll with a deadline; a failed wait returns an AssertionResult that dumps the screen.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "deadline.h"
#include "input_queue.h"
#include "launched_program.h"
#include "printed_text.h"
#include "support/pseudo_terminal.h"
#include "support/terminal_emulator.h"
#include "support/terminal_settings.h"
#include "terminal_replies.h"

namespace e2e {

// The terminal-settings helpers, as the tests of the harness call them.
using support::describeTerminalSettings;
using support::sameTerminalSettings;

// Long enough for a sanitizer build on a busy machine; a passing wait returns at once.
inline constexpr Milliseconds DefaultTimeout{10'000};

// How the terminal answers the program: at once, or this much later than asked (a slow
// line) while keys sent go at once, whole or each answer in two reads 5 ms apart. A
// terminal that never answers is the family TerminalFamily::Silent.
struct Answers {
  Milliseconds late{0};
  bool split = false;
};

// The program, its pty's size and the terminal the harness plays (see ProgramOptions).
struct PtyOptions : ProgramOptions {
  int rows = 25;
  int columns = 80;
  // The family played and where it falls short of libvterm.
  TerminalTraits terminal{};
  Answers answers{};
};

// The screen as the emulator reads it back (see support/terminal_emulator.h).
using Colour = support::Colour;
using Cell = support::TerminalCell;
using CursorShape = support::CursorShape;

class PtySession {
 public:
  // Starts the program; check started() before anything else.
  explicit PtySession(const PtyOptions& options);
  // Kills (SIGKILL) and reaps a child that is still running.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  [[nodiscard]] bool started() const { return program_.started(); }
  // Why the program could not be started (no pty, exec failed), or "".
  [[nodiscard]] const std::string& startError() const { return startError_; }
  [[nodiscard]] pid_t pid() const { return program_.pid(); }

  // --- Input ---------------------------------------------------------------------------
  // Queues bytes for the program (keys, as a terminal sends them) and writes them while
  // reading its output, so a program that does not read cannot block the test.
  void send(std::string_view bytes);
  // Sends each key in turn, reading output for `pause` after each, as a person typing.
  void sendKeys(const std::vector<std::string>& keys, Milliseconds pause = Milliseconds{30});

  // --- Waiting -------------------------------------------------------------------------
  // Waits up to `timeout` for output, then reads all that is ready; true when any came.
  // Meanwhile writes queued input and notices the child's exit (see running()).
  bool pump(Milliseconds timeout);
  // Reads output until the predicate holds; on timeout the failure names `what` and dumps
  // the screen and the cursor.
  ::testing::AssertionResult waitFor(std::string_view what,
                                     const std::function<bool(const PtySession&)>& predicate,
                                     Milliseconds timeout = DefaultTimeout);
  // Shorthands: the text anywhere on the screen, or on one row.
  ::testing::AssertionResult waitForText(std::string_view text,
                                         Milliseconds timeout = DefaultTimeout);
  ::testing::AssertionResult waitForRowText(int row, std::string_view text,
                                            Milliseconds timeout = DefaultTimeout);
  // Reads output until none has come for `quiet`, or the timeout passes (failure).
  ::testing::AssertionResult waitForQuiet(Milliseconds quiet = Milliseconds{100},
                                          Milliseconds timeout = DefaultTimeout);
  // Reads output until the child ends; kills it (SIGKILL) after the timeout and then
  // reports TimedOut. The remaining output is read, so the log and screen are final.
  ExitStatus waitForExit(Milliseconds timeout = DefaultTimeout);
  [[nodiscard]] bool running() const { return program_.running(); }
  // Once the program has ended: plays the terminal on for `wait` (the replies still due
  // arrive as a slow link delivers them, echoed by the tty if it echoes), then takes what
  // waits in the tty's input, where the next program (the shell) would read it.
  [[nodiscard]] std::string inputLeftBehind(Milliseconds wait);
  // The replies, in the order sent, that went out more than `after` after the question
  // they answer was read: on a loaded machine the harness itself may send them later than
  // the link it plays would.
  [[nodiscard]] std::string repliesSentLaterThan(Milliseconds after) const;

  // --- Control -------------------------------------------------------------------------
  // Resizes the pty (the kernel sends SIGWINCH to the program) and the emulated screen.
  void resize(int rows, int columns);
  void sendSignal(int signal);
  // The terminal goes away, as when its window is closed: the master side is closed and the
  // kernel hangs up the program's side. Nothing is read or sent after it.
  void hangUp();

  // --- The screen ----------------------------------------------------------------------
  [[nodiscard]] int rows() const { return screen_.size().rows; }
  [[nodiscard]] int columns() const { return screen_.size().columns; }
  // The row's text in UTF-8, one character per cell, blanks as spaces, all columns.
  [[nodiscard]] std::string rowText(int row) const { return screen_.rowText(row); }
  // `count` cells of a row from `column`, in UTF-8 (wide glyphs count two cells).
  [[nodiscard]] std::string textAt(int row, int column, int count) const {
    return screen_.textAt(row, column, count);
  }
  [[nodiscard]] bool rowContains(int row, std::string_view text) const {
    return screen_.rowContains(row, text);
  }
  [[nodiscard]] bool screenContains(std::string_view text) const {
    return screen_.screenContains(text);
  }
  // Rows with trailing blanks and trailing empty rows removed, each prefixed "NN|".
  [[nodiscard]] std::string screenDump() const { return screen_.screenDump(); }
  [[nodiscard]] Cell cell(int row, int column) const { return screen_.cell(row, column); }
  [[nodiscard]] int cursorRow() const { return screen_.cursorRow(); }
  [[nodiscard]] int cursorColumn() const { return screen_.cursorColumn(); }
  [[nodiscard]] bool cursorVisible() const { return screen_.cursorVisible(); }
  [[nodiscard]] CursorShape cursorShape() const { return screen_.cursorShape(); }
  [[nodiscard]] bool cursorBlinks() const { return screen_.cursorBlinks(); }
  [[nodiscard]] bool alternateScreen() const { return screen_.alternateScreen(); }
  // How often the bell (BEL outside a sequence) rang.
  [[nodiscard]] int bellCount() const { return screen_.bellCount(); }

  // --- Bytes ---------------------------------------------------------------------------
  // Everything the program wrote to the terminal, in order.
  [[nodiscard]] const std::string& output() const { return output_; }
  // Everything written back to the program: keys sent and the terminal's replies.
  [[nodiscard]] const std::string& input() const { return input_.log(); }

  // --- The tty -------------------------------------------------------------------------
  // The pty's settings now, also after the child has exited (the harness keeps the slave
  // side open), and as they were before the program started.
  [[nodiscard]] std::optional<termios> terminalSettings() const;
  [[nodiscard]] const termios& initialTerminalSettings() const { return initialSettings_; }

 private:
  void handleOutput(const char* bytes, std::size_t length);
  void queueReply(std::string_view bytes);
  void releaseDueReplies();
  void flushInput();

  support::PseudoTerminal pty_;
  support::TerminalEmulator screen_;
  TerminalReplies replies_;
  LaunchedProgram program_;
  std::string startError_;
  termios initialSettings_{};
  std::string output_;
  InputQueue input_;
  Milliseconds replyDelay_;
  bool repliesInPieces_;
  struct DelayedReply {
    Clock::time_point due;
    std::string bytes;
    bool secondPiece = false;   // the rest of a reply whose first piece may be out
    bool keys = false;          // sent meanwhile, held until that rest is out
    Clock::time_point asked{};  // when the question was read
  };
  std::deque<DelayedReply> delayedReplies_;  // in the order asked, each due later
  struct SentReply {
    Milliseconds afterQuestion;
    std::string bytes;
  };
  std::vector<SentReply> repliesSent_;
};

}  // namespace e2e
