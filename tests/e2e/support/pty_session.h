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
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "terminal_replies.h"

namespace e2e {

using Milliseconds = std::chrono::milliseconds;

// Long enough for a sanitizer build on a busy machine; a passing wait returns at once.
inline constexpr Milliseconds DefaultTimeout{10'000};

struct PtyOptions {
  std::string program;                 // path to execute (no PATH search)
  std::vector<std::string> arguments;  // argv[1..]; argv[0] is the program's path
  // Set in the child's environment, over what the test process has. Variables that change
  // how a terminal program behaves (TERM, LANG, LC_*, COLUMNS, LINES, NO_COLOR, ESCDELAY,
  // COLORTERM, TMUX, ...) are removed first, so a run does not depend on the caller's
  // terminal; TERM defaults to xterm-256color and LANG to C.UTF-8 unless given here.
  std::map<std::string, std::string> environment;
  std::vector<std::string> unsetEnvironment;  // further variables to remove
  std::filesystem::path workingDirectory;     // empty: the test's current directory
  int rows = 25;
  int columns = 80;
  TerminalFamily family = TerminalFamily::Plain;
  // Where the emulated terminal falls short of libvterm (see TerminalTraits).
  RepeatSupport repeats = RepeatSupport::All;
  bool alternateScreen = true;
  bool reportsCursorStyle = true;
};

// How the child ended.
struct ExitStatus {
  enum class Kind { Exited, Signalled, TimedOut, NotStarted };
  Kind kind = Kind::NotStarted;
  int value = 0;  // the exit code, or the signal's number

  static ExitStatus exited(int code) { return {Kind::Exited, code}; }
  static ExitStatus signalled(int signal) { return {Kind::Signalled, signal}; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
  // "exited with 0", "killed by signal 15", "timed out (killed)", "not started"
  [[nodiscard]] std::string describe() const;
};
void PrintTo(const ExitStatus& status, std::ostream* out);

struct Colour {
  enum class Kind { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  std::uint8_t index = 0;  // Indexed: 0-7 normal, 8-15 bright, up to 255
  std::uint8_t red = 0, green = 0, blue = 0;

  static Colour indexed(std::uint8_t i) { return {Kind::Indexed, i, 0, 0, 0}; }
  static Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {Kind::Rgb, 0, r, g, b};
  }
  friend bool operator==(const Colour&, const Colour&) = default;
  [[nodiscard]] std::string describe() const;  // "default", "index 4", "rgb 255,0,0"
};
void PrintTo(const Colour& colour, std::ostream* out);

// One cell of the emulated screen.
struct Cell {
  std::string text;  // the character in UTF-8 ("" for the right half of a wide character)
  Colour foreground;
  Colour background;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
};

// The cursor's shape as set by DECSCUSR (ESC [ n SP q).
enum class CursorShape { Block = 1, Underline = 2, Bar = 3 };

class PtySession {
 public:
  // Starts the program; check started() before anything else.
  explicit PtySession(const PtyOptions& options);
  // Kills (SIGKILL) and reaps a child that is still running.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }
  // Why the program could not be started (no pty, exec failed), or "".
  [[nodiscard]] const std::string& startError() const { return startError_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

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
  [[nodiscard]] bool running() const { return started() && !exit_.has_value(); }

  // --- Control -------------------------------------------------------------------------
  // Resizes the pty (the kernel sends SIGWINCH to the program) and the emulated screen.
  void resize(int rows, int columns);
  void sendSignal(int signal);

  // --- The screen ----------------------------------------------------------------------
  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] int columns() const { return columns_; }
  // The row's text in UTF-8, one character per cell, blanks as spaces, all columns.
  [[nodiscard]] std::string rowText(int row) const;
  // `count` cells of a row from `column`, in UTF-8 (wide glyphs count two cells).
  [[nodiscard]] std::string textAt(int row, int column, int count) const;
  [[nodiscard]] bool rowContains(int row, std::string_view text) const;
  [[nodiscard]] bool screenContains(std::string_view text) const;
  // Rows with trailing blanks and trailing empty rows removed, each prefixed "NN|".
  [[nodiscard]] std::string screenDump() const;
  [[nodiscard]] Cell cell(int row, int column) const;
  [[nodiscard]] int cursorRow() const;
  [[nodiscard]] int cursorColumn() const;
  [[nodiscard]] bool cursorVisible() const { return cursorVisible_; }
  [[nodiscard]] CursorShape cursorShape() const { return cursorShape_; }
  [[nodiscard]] bool cursorBlinks() const { return cursorBlink_; }
  [[nodiscard]] bool alternateScreen() const { return alternateScreen_; }
  // How often the bell (BEL outside a sequence) rang.
  [[nodiscard]] int bellCount() const { return bells_; }

  // --- Bytes ---------------------------------------------------------------------------
  // Everything the program wrote to the terminal, in order.
  [[nodiscard]] const std::string& output() const { return output_; }
  // Everything written back to the program: keys sent and the terminal's replies.
  [[nodiscard]] const std::string& input() const { return input_; }

  // --- The tty -------------------------------------------------------------------------
  // The pty's settings now, also after the child has exited (the harness keeps the slave
  // side open), and as they were before the program started.
  [[nodiscard]] std::optional<termios> terminalSettings() const;
  [[nodiscard]] const termios& initialTerminalSettings() const { return initialSettings_; }

 private:
  struct Emulator;  // libvterm and its callbacks

  void start(const PtyOptions& options);
  void handleOutput(const char* bytes, std::size_t length);
  void queueReply(std::string_view bytes);
  void flushInput();
  bool reapChild(bool wait);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::string startError_;
  std::optional<ExitStatus> exit_;
  int rows_ = 0;
  int columns_ = 0;
  termios initialSettings_{};

  std::unique_ptr<Emulator> emulator_;
  TerminalReplies replies_;
  std::string output_;
  std::string input_;
  std::string pendingInput_;  // queued but not yet accepted by the pty

  // Kept up to date by libvterm's callbacks.
  bool cursorVisible_ = true;
  bool cursorBlink_ = true;
  bool alternateScreen_ = false;
  CursorShape cursorShape_ = CursorShape::Block;
  int bells_ = 0;

  friend struct EmulatorCallbacks;
};

// The text a terminal would print from these bytes: escape sequences (CSI, OSC, DCS,
// charset selections and other ESC pairs) and control characters removed. For asserting
// that some characters were never shown, whatever sequences surround them.
[[nodiscard]] std::string printedText(std::string_view bytes);

// Same settings, compared field by field as `stty -g` would print them.
[[nodiscard]] bool sameTerminalSettings(const termios& a, const termios& b);
// The settings in the colon-separated hexadecimal form of `stty -g`, for messages.
[[nodiscard]] std::string describeTerminalSettings(const termios& settings);

}  // namespace e2e
