#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

// How the program ends and pauses, whatever ends or pauses it. Every signal whose default
// action ends the process gives back each terminal the program changed (the bytes that
// undo its presentation, then the user's line settings), runs the registered clean-ups
// (deleting this run's working copy, say) and ends with 128 + the signal's number; a
// crash does the same and then dies of its signal. SIGPIPE and SIGXFSZ are ignored, so
// that a write fails with an error the caller reports instead of killing the process.
// A stop from outside (SIGTSTP, SIGTTIN, SIGTTOU) gives the terminals back and stops;
// SIGCONT takes them again and asks the key wait for a full redraw.
//
// The handlers only make async-signal-safe calls: all they need is fixed in place here
// beforehand, in small fixed-size lists.
namespace posix {

// SIGPIPE and SIGXFSZ ignored from here on. Called once at program start.
void ignoreWriteSignals();

// A terminal whose settings (and presentation) the program has changed. While it is
// alive, every ending and every stop gives the terminal back and SIGCONT takes it again.
// Destroying it gives nothing back: the owner puts the terminal back itself first.
class TerminalClaim {
 public:
  static constexpr std::size_t MaxBytes = 4096;  // longer enter or leave bytes are cut

  // user: the settings to give back; program: the settings the program works with.
  TerminalClaim(int inputFd, int outputFd, const termios& user, const termios& program);
  ~TerminalClaim();
  TerminalClaim(const TerminalClaim&) = delete;
  TerminalClaim& operator=(const TerminalClaim&) = delete;

  // False when the fixed list was full: then no ending will give this terminal back.
  [[nodiscard]] bool registered() const { return slot_ >= 0; }

  // leave: written at an ending or a stop, before the user's settings come back;
  // enter: written when the program takes the terminal again after a stop.
  void setBytes(std::string_view enter, std::string_view leave);

  // Answers the terminal still owes to questions the program asked: this many cursor
  // reports (ESC [ row ; column R), the last of each round, until untilMs on the steady
  // clock. An ending or a stop reads them before the user's settings come back, so that
  // they never reach the shell as typed text; what a stop read is kept for takeHeldInput().
  void setOwedAnswers(std::size_t cursorReports, long long untilMs);
  // The input a stop read while it waited for the owed answers (keys typed meanwhile
  // included), handed over once: the answers still count when the program goes on.
  [[nodiscard]] std::string takeHeldInput();
  // How much of it a stop keeps; the rest is read and thrown away.
  static constexpr std::size_t MaxHeldInput = 1024;

  // A console keyboard put in another mode (scan codes) while `on`: every ending and stop
  // sets `user` again, only while the console is still in `program` (never over a mode
  // another program set), and discards the input it sent meanwhile; after a stop
  // `program` is set again.
  void setKeyboardMode(long user, long program, bool on);

  // From here on every ending and every stop first throws away what was typed and not yet
  // read, so that none of it reaches the shell: for a prompt whose input is a secret.
  void discardInputWhenLeaving();

  // From here on, each time the program takes the terminal back after a stop, the user's
  // settings are the ones the terminal has then, and the program's are those with
  // `localFlagsOff` cleared: for a prompt that only turns the echo off. The shell may have
  // changed the settings meanwhile, and a run started in the background first finds those
  // of the shell's line editor.
  void followTerminalSettings(tcflag_t localFlagsOff);

  // The settings as the claim holds them now.
  struct Settings {
    termios user;
    termios program;
  };
  [[nodiscard]] Settings settings() const;

 private:
  int slot_ = -1;
};

// A function run at every ending, after the terminals are given back. It runs inside a
// signal handler: async-signal-safe calls only (lstat, unlink, write); `context` must
// stay valid while it is registered.
using CleanupFunction = void (*)(const void* context);

class ScopedCleanup {
 public:
  ScopedCleanup(CleanupFunction cleanup, const void* context);
  ~ScopedCleanup();
  ScopedCleanup(const ScopedCleanup&) = delete;
  ScopedCleanup& operator=(const ScopedCleanup&) = delete;

  // False when the fixed list was full.
  [[nodiscard]] bool registered() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// Ends the process as ending signal `signalNumber` would with its handler in place, also
// when the signal is ignored or held: the terminals given back, the clean-ups run, status
// 128 + signalNumber. For a run that cannot go on (its terminal is gone) under a caller
// that chose to ignore the signal (nohup).
[[noreturn]] void endAsSignalled(int signalNumber);

// Holds the ending signals while alive (around replacing a file, say); one that arrives
// meanwhile takes effect when the hold ends. Holds nest.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

  // From here on the hold outlives this object: the process ends with the signals still
  // held, and one that arrived meanwhile never takes effect (once a file is replaced, an
  // ending by signal would report a change that was made as not made).
  void lastUntilExit() { lastsUntilExit_ = true; }

 private:
  sigset_t previous_;
  bool lastsUntilExit_ = false;
};

// What the key wait must learn from the signals. The descriptor becomes readable when
// the terminal was resized or the program went on after a stop; -1 until a terminal is
// claimed. Each take...() reports an event once; resizeSignalled() only looks.
[[nodiscard]] int signalWakeFd();
[[nodiscard]] bool resizeSignalled();
[[nodiscard]] bool takeResized();
[[nodiscard]] bool takeResumed();
// Empties the wake descriptor once the flags have been looked at.
void drainSignalWake();

// What is held, as one byte for a guardian process (the Linux console's): Taken while a
// terminal's settings are the program's, KeyboardTaken while a console keyboard is in
// the program's mode. Sent on the pipe whenever it changes, from the handlers too.
inline constexpr char GuardianTerminalTaken = 1;
inline constexpr char GuardianKeyboardTaken = 2;
// The guardian's end of the pipe, or -1 for none.
void setGuardianPipe(int fd);

}  // namespace posix
