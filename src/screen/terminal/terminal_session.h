#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "posix/posix_file.h"
#include "posix/program_endings.h"
#include "screen/pc_types.h"
#include "screen/terminal/input/console_scan_codes.h"
#include "screen/terminal/input/key_decoder.h"
#include "screen/terminal/input/probe_rounds.h"
#include "screen/terminal/input/terminal_probe.h"
#include "screen/terminal/terminfo/terminal_capabilities.h"

// The real terminal: its file descriptors, raw input, the start-up probe, the key wait,
// and putting everything back when the session ends (what signals do to it is the
// business of program_endings.h, which the session tells how to give it back). Full-screen
// presentation is the console's business; the session also serves line-mode programs
// (the key tester).
namespace terminal {

// The escape delay in milliseconds from the value of ESCDELAY (null when unset): a
// whole number from 0 to 10000, otherwise the default of 25.
[[nodiscard]] int escapeDelayFrom(const char* escdelayValue);

struct TerminalSize {
  int columns = 0;
  int lines = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

enum class WaitResult {
  Key,       // a keystroke is ready for takeKey()
  Resized,   // the terminal changed size (size() has the new one)
  Resumed,   // the program went on after a stop: the terminal must be drawn anew
  TimedOut,  // the time given passed
  Answered,  // the first round's answers came late: takeLateResults() has them
  Closed,    // the terminal went away (hang-up, end of input)
};

class TerminalSession {
 public:
  // The user's terminal: standard input and output where they are one terminal, else
  // /dev/tty. Never null: check ok(), and failure() says why there is none or why it
  // cannot be set up.
  [[nodiscard]] static std::unique_ptr<TerminalSession> open();

  // A terminal on descriptors the caller keeps open for the session's life (tests
  // pass a pseudo-terminal). Check ok() afterwards.
  TerminalSession(int inputFd, int outputFd);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  [[nodiscard]] bool ok() const { return failure_.empty(); }
  [[nodiscard]] const std::string& failure() const { return failure_; }

  // The terminfo description of TERM; nothing when TERM names no known terminal.
  [[nodiscard]] const std::optional<TerminalCapabilities>& capabilities() const {
    return capabilities_;
  }
  // The size now. The kernel is asked again only once it has signalled a change (the
  // wait takes the signal later), or every time on a terminal that signals this process
  // nothing: one that is not its controlling terminal.
  [[nodiscard]] TerminalSize size() const;

  // Whether the terminal device turns each line feed written into a carriage return and
  // a line feed (OPOST and ONLCR), asked of it each time.
  [[nodiscard]] bool lineFeedReturns() const;

  // Writes everything (retrying short writes); false when the terminal is gone.
  bool write(std::string_view bytes);

  // How long the probe waits for the next answer before it goes on without it: a key
  // typed meanwhile waits no longer than that, and does not make the wait longer.
  static constexpr int ProbeQuietMs = 40;

  // Sends the start-up probe (terminal_probe.h) with these questions. The answers are
  // read by finishProbe(), or at the first key wait, never left behind for the shell:
  // every ending and stop reads those still owed, up to a second after they were asked
  // for. Keys typed meanwhile are kept. Once per session. `before` and `after` go out in
  // the same write, around the questions (the first frame after them, say), so that the
  // terminal has everything at once.
  void startProbe(ProbeQuestions questions = {}, std::string_view before = {},
                  std::string_view after = {});
  // Waits for the answers of the round that is out (until the last one, or quietMs with
  // no answer; keys typed meanwhile are kept and do not extend the wait). Answers that
  // come after that are picked out of the input by the decoder while keys go on being
  // read, and still count up to LateAnswersMs after their round was sent: the first
  // round's results then change (takeLateResults), and the keyboard report found is
  // switched on if enableKeyboardModes() asked for it meanwhile. Later ones are dropped.
  void finishProbe(int quietMs = ProbeQuietMs);
  // How long after a round was sent its answers still count.
  static constexpr int LateAnswersMs = ProbeRounds::LateAnswersMs;
  // True once after the first round's answers came late: the repeat tests and the cursor
  // style in probe() are known now, for the frames from here on.
  [[nodiscard]] bool takeLateResults() { return rounds_ && rounds_->takeLateResults(); }
  // Both at once, without repeat tests, on the user's screen (line-mode programs).
  void probeKeyboard(int quietMs = ProbeQuietMs);
  // What the probe found; null before startProbe().
  [[nodiscard]] const TerminalProbe* probe() const { return rounds_ ? rounds_->probe() : nullptr; }
  [[nodiscard]] KeyboardProtocol keyboardProtocol() const;
  // Switch the confirmed keyboard reports on and off again (kitty keeps them per
  // screen: turn them on after entering the alternate screen, off before leaving it).
  // Switching on asks for the report's confirmation where it has one (keyboard_protocols.h),
  // read at the first key wait.
  // While the first round's answers are late, switching on waits for them.
  void enableKeyboardModes();
  void disableKeyboardModes();

  // Waits for a keystroke, a size change or timeoutMs (-1: no limit).
  [[nodiscard]] WaitResult waitForKey(int timeoutMs = -1);
  // Waits up to timeoutMs for a size change, leaving keys queued; true when the size
  // changed. Bytes that arrive meanwhile are taken in and end the wait early, so that the
  // caller may look at the keys (see dropKeysBeforeEscape).
  [[nodiscard]] bool waitForResize(int timeoutMs);
  // Throws away the keystrokes queued ahead of the first Escape (any key with character
  // 27, as a field takes it); false, with the queue untouched, when no Escape is queued.
  [[nodiscard]] bool dropKeysBeforeEscape();
  // Reads what has arrived; true when a keystroke is ready. Waits only where bytes of a
  // keystroke have come and its end is not known yet (an ESC alone): at most the escape
  // delay, until the decoder can say which key it was, since it was typed all the same.
  [[nodiscard]] bool keyReady();
  // Whether a keystroke or bytes not yet read are waiting: neither reads nor waits, not
  // even for the probe's answers.
  [[nodiscard]] bool inputWaiting() const;
  [[nodiscard]] std::optional<pc::KeyStroke> takeKey();

  // Scan codes straight from the keyboard, on a Linux virtual console: while on, keys
  // come as the keyboard's own codes, so that every combination of the PC keyboard is a
  // key; off, through the console's keymap, as the user's layout types them. Switched on
  // only once the start-up answers are in, where allowScanCodes() left it allowed and the
  // console takes the mode. Meanwhile Alt+F1..F12 switch consoles (the kernel no longer
  // does) and the wait reports Resumed when this console is shown again.
  void readScanCodes(bool on);
  [[nodiscard]] bool readingScanCodes() const { return scanCodesOn_; }
  // The keyboard mode of the Linux virtual console the session is on, as it began;
  // nothing on any other terminal.
  [[nodiscard]] const std::optional<long>& consoleKeyboardMode() const { return consoleMode_; }
  void allowScanCodes(bool allowed) { scanCodesAllowed_ = allowed; }
  // Why readScanCodes(true) kept a Linux console's keymap; empty before it was asked, on
  // any other terminal, and while scan codes are read.
  [[nodiscard]] const std::string& scanCodeProblem() const { return scanCodeProblem_; }

  // Bytes that put the terminal's presentation back (the console's full-screen state),
  // written at every ending and stop after the keyboard modes are undone, and the bytes
  // that set it up again when the program goes on after a stop (then the keyboard modes).
  void setPresentationBytes(std::string_view enter, std::string_view restore);

  // Puts the terminal back: keyboard modes, presentation, termios. Answers still due
  // are read first (see awaitLateAnswers), so that they do not reach the shell.
  // Idempotent.
  void restoreNow();

 private:
  // One read of the terminal: within what the decoder takes without moving its buffer.
  static constexpr std::size_t ReadSize = 1024;
  static_assert(ReadSize <= KeyDecoder::FeedCapacity);
  [[nodiscard]] static long long nowMs();

  // A session that never had a terminal.
  struct NoTerminal {};
  TerminalSession(NoTerminal, std::string why);

  void takeInput(char* bytes, std::size_t length);
  // At the end: waits for late answers still due (ProbeRounds::endingWaitsUntil), so that
  // they do not reach the shell.
  void awaitLateAnswers();
  // Writes what the rounds have to send, and tells the endings' handlers which answers are
  // still owed, and until when.
  void writeForRounds();
  void tellClaimWhatIsOwed();
  [[nodiscard]] std::string restoreBytes() const;
  void updateRestoreBytes();
  void takeSignalEvents();
  // The key wait's steps: what is there to report before it waits (a key, a resume, a
  // size change), how long it may sleep before the deadline, the escape delay or a look at
  // the console is due, and what the bytes it woke for bring.
  [[nodiscard]] std::optional<WaitResult> eventWaiting();
  [[nodiscard]] int wakeAfterMs(long long deadline) const;
  [[nodiscard]] std::optional<WaitResult> readForWait();
  void readInput();
  [[nodiscard]] bool hasKey() const;
  // The scan codes' Shift, Ctrl and Alt are no longer held (their breaks went elsewhere).
  void forgetHeldModifiers();
  // A console switch asked for by Alt+Fn; true when it leaves this console.
  bool switchConsole(int number);
  // While another console is shown: whether this one is back (its keyboard state then
  // taken again).
  [[nodiscard]] bool consoleShownAgain();
  void tellElapsedTime();
  void refreshSize();
  [[nodiscard]] TerminalSize currentSize() const;

  int inputFd_;
  int outputFd_;
  posix::FileDescriptor ownedFd_;  // /dev/tty, when the session opened it
  std::string failure_;
  std::optional<TerminalCapabilities> capabilities_;
  TerminalSize size_;
  bool sizeChangesSignalled_ = false;  // the kernel sends SIGWINCH for this terminal
  std::string presentationEnter_;
  std::string presentationRestore_;
  std::optional<posix::TerminalClaim> claim_;
  termios savedTermios_{};
  bool resizePending_ = false;
  bool resumePending_ = false;
  // The one decoder of the terminal's keys; keystrokes are made from its events as they
  // are taken.
  std::unique_ptr<KeyDecoder> decoder_;
  // The start-up questions, the keyboard report's switch, and the answers still owed.
  std::unique_ptr<ProbeRounds> rounds_;
  long long quietSinceMs_ = 0;  // when the decoder was last told about time or bytes
  bool restored_ = false;
  std::size_t toldOwed_ = 0;  // what tellClaimWhatIsOwed() told last
  long long toldUntilMs_ = 0;
  // The Linux console's keyboard: its mode when the session began (nothing elsewhere),
  // its number, and the scan codes read while readScanCodes() has them on.
  std::optional<long> consoleMode_;
  int consoleNumber_ = 0;
  bool scanCodesAllowed_ = true;
  bool scanCodesOn_ = false;
  std::string scanCodeProblem_;
  std::optional<ScanCodeDecoder> scanDecoder_;
  // An Alt+Fn switch to another console was asked for, and since when; it has left once
  // another console is shown.
  bool switchedAway_ = false;
  bool leftConsole_ = false;
  long long switchedAtMs_ = 0;
};

}  // namespace terminal
