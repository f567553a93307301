#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/pc_types.h"
#include "screen/terminal/program_endings.h"
#include "screen/terminal/curses_terminfo.h"
#include "screen/terminal/terminal_keyboard.h"

// The real terminal: its file descriptors, raw input, the keyboard probe, the key wait,
// and putting everything back when the session ends (what signals do to it is the
// business of program_endings.h, which the session tells how to give it back). Full-screen
// presentation is the console's business; the session also serves line-mode programs
// (the key tester).
namespace terminal {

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
  Closed,    // the terminal went away (hang-up, end of input)
};

class TerminalSession {
 public:
  // The user's terminal: standard input and output when both are terminals, else
  // /dev/tty. Null, with the reason, when there is none or it cannot be set up.
  [[nodiscard]] static std::unique_ptr<TerminalSession> open(std::string& whyNot);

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
  // The size now (asked of the kernel each time, so that it is right even before the
  // wait has seen the window-change signal).
  [[nodiscard]] TerminalSize size() const;

  // Writes everything (retrying short writes); false when the terminal is gone.
  bool write(std::string_view bytes);

  // Asks the terminal which keyboard reports it offers and waits for the answers (until
  // the device-attributes reply, or quietMs with no answer); keys typed meanwhile are
  // kept. The decoder then knows the protocol.
  void probeKeyboard(int quietMs = 150);
  // The same in two halves, so that the terminal answers while the first frame is
  // drawn: start sends the queries; the answers are read at the first key wait (or
  // finishKeyboardProbe), never left behind for the shell.
  void startKeyboardProbe();
  void finishKeyboardProbe(int quietMs = 150);
  [[nodiscard]] KeyboardProtocol keyboardProtocol() const { return protocol_; }
  // Switch the confirmed keyboard reports on and off again (kitty keeps them per
  // screen: turn them on after entering the alternate screen, off before leaving it).
  // While the probe is out, switching on waits for its answers.
  void enableKeyboardModes();
  void disableKeyboardModes();

  // Waits for a keystroke, a size change or timeoutMs (-1: no limit).
  [[nodiscard]] WaitResult waitForKey(int timeoutMs = -1);
  // Waits up to timeoutMs for a size change only, leaving keys queued; true when the
  // size changed.
  [[nodiscard]] bool waitForResize(int timeoutMs);
  // Reads what has arrived without waiting; true when a keystroke is ready.
  [[nodiscard]] bool keyReady();
  [[nodiscard]] std::optional<pc::KeyStroke> takeKey();

  // Bytes that put the terminal's presentation back (the console's full-screen state),
  // written at every ending and stop after the keyboard modes are undone, and the bytes
  // that set it up again when the program goes on after a stop (then the keyboard modes).
  void setPresentationBytes(std::string_view enter, std::string_view restore);

  // Puts the terminal back at once: keyboard modes, presentation, termios. Idempotent.
  void restoreNow();

 private:
  void makeKeyboard(std::string_view typedAhead);
  [[nodiscard]] std::string restoreBytes() const;
  void updateRestoreBytes();
  void takeSignalEvents();
  void readInput();
  void tellElapsedTime();
  void refreshSize();
  [[nodiscard]] TerminalSize currentSize() const;

  int inputFd_;
  int outputFd_;
  int ownedFd_ = -1;
  std::string failure_;
  std::optional<TerminalCapabilities> capabilities_;
  TerminalSize size_;
  KeyboardProtocol protocol_ = KeyboardProtocol::Legacy;
  std::string keyboardRestore_;
  bool keyboardModesOn_ = false;
  std::string keyboardEnter_;  // what enableKeyboardModes() sent, to send again on resume
  std::string presentationEnter_;
  std::string presentationRestore_;
  std::optional<TerminalClaim> claim_;
  termios savedTermios_{};
  bool resizePending_ = false;
  bool resumePending_ = false;
  std::vector<KeyString> keyStrings_;
  std::unique_ptr<TerminalKeyboard> keyboard_;
  std::unique_ptr<KeyboardProbe> probe_;
  bool probePending_ = false;
  bool enableWanted_ = false;
  long long quietSinceMs_ = 0;  // when the decoder was last told about time or bytes
  bool restored_ = false;
};

}  // namespace terminal
