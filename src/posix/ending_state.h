#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstddef>

#include "posix/program_endings.h"

// The state that every ending and stop reads, shared by the files of program_endings
// alone (the handlers and their installation, and the claims and clean-ups that fill it).
namespace posix::endings {

constexpr std::size_t MaxClaims = 2;    // the full-screen session, or the password prompt
constexpr std::size_t MaxCleanups = 4;  // the working copy, with room to spare

// All of the state starts as zero bytes, so that it takes no room in the program file and
// only the pages a run writes to are ever given to it.
struct Claim {
  bool inUse = false;
  bool givenBack = false;  // by a stop, not yet taken again
  bool discardsInput = false;
  bool followsTerminal = false;
  tcflag_t localFlagsOff = 0;  // with followsTerminal
  int inputFd = 0;             // both meant only while inUse
  int outputFd = 0;
  termios user{};
  termios program{};
  char enter[TerminalClaim::MaxBytes] = {};
  std::size_t enterLength = 0;
  char leave[TerminalClaim::MaxBytes] = {};
  std::size_t leaveLength = 0;
  std::size_t owedReports = 0;  // see TerminalClaim::setOwedAnswers
  long long owedUntilMs = 0;
  char held[TerminalClaim::MaxHeldInput] = {};  // what a stop read, for takeHeldInput
  std::size_t heldLength = 0;
  bool keyboardTaken = false;  // the console keyboard is in keyboardProgram's mode
  long keyboardUser = 0;
  long keyboardProgram = 0;
};

struct Cleanup {
  CleanupFunction function = nullptr;
  const void* context = nullptr;
};

// Everything the handlers touch. Changed only with the handled signals blocked.
struct EndingState {
  std::array<Cleanup, MaxCleanups> cleanups{};
  bool hasWakePipe = false;
  int wakePipe[2] = {};
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t resumed = 0;
  bool endingHandlersInstalled = false;
  bool terminalHandlersInstalled = false;
  // How many of `claims` are in use: asked on every run, where the claims themselves lie
  // on pages of their own that a run without a terminal never needs to touch.
  std::size_t claimsInUse = 0;
  // The disposition a handler replaced, kept only when it was not the default action (as
  // it practically always is), so that installing writes to no more than this flag.
  bool keepsPrevious[NSIG] = {};
  struct sigaction previous[NSIG] = {};
  std::array<Claim, MaxClaims> claims{};
  int guardianPipe = 0;   // stored as one more than the descriptor, so that 0 is none
  char guardianNote = 0;  // the last byte the guardian was sent
};

extern EndingState state;

// Keeps the handlers away while their shared state changes.
class HandlerGuard {
 public:
  HandlerGuard();
  ~HandlerGuard();
  HandlerGuard(const HandlerGuard&) = delete;
  HandlerGuard& operator=(const HandlerGuard&) = delete;

 private:
  sigset_t previous_;
};

// Put the handlers in place once something is held (see program_endings.cpp).
void updateHandlers();
// The descriptor that wakes the key wait from a handler, made with the first claim.
void makeWakePipe();
// Tells the console's guardian what is held now, when that changed.
void noteForGuardian();
// Every claimed terminal given back (newest first), and the registered clean-ups run.
void giveBackAll(bool keepInput);
void runCleanups();

}  // namespace posix::endings
