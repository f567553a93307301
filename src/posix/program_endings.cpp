#include "posix/program_endings.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "posix/ending_signals.h"
#include "posix/ending_state.h"

namespace posix {
namespace endings {

// The signals whose default action ends the process without a fault
// (endingSignals()) each end the run with 128 + its number once the terminal is
// back. Faults: after the terminal is back the process dies of the same signal.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

EndingState state;

// Only async-signal-safe calls. A terminal that takes nothing for half a second is given
// up on, so that an ending never hangs on it.
void writeAllFromHandler(int fd, const char* bytes, std::size_t length) {
  if (fd < 0) return;
  // Non-blocking for the moment, so that a full output queue cannot hold the ending; the
  // flag belongs to the open file the shell shares, so it is put back.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int stalls = 0;
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && ++stalls <= 5) {
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, 100);
        continue;
      }
      break;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

long long steadyClockMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Counts the cursor reports (ESC [ digits ; digits R) in bytes that come in any split.
class CursorReportCounter {
 public:
  [[nodiscard]] std::size_t seen() const { return seen_; }

  void feed(char byte) {
    const bool digit = byte >= '0' && byte <= '9';
    if (byte == '\x1b') {
      state_ = State::Escape;
    } else if (state_ == State::Escape) {
      state_ = byte == '[' ? State::Row : State::Ground;
      digits_ = false;
    } else if ((state_ == State::Row || state_ == State::Column) && digit) {
      digits_ = true;
    } else if (state_ == State::Row && byte == ';' && digits_) {
      state_ = State::Column;
      digits_ = false;
    } else {
      if (state_ == State::Column && byte == 'R' && digits_) ++seen_;
      state_ = State::Ground;
    }
  }

 private:
  enum class State : unsigned char { Ground, Escape, Row, Column };
  State state_ = State::Ground;
  bool digits_ = false;
  std::size_t seen_ = 0;
};

// Reads the input until the answers the claim is owed are in or their time is up. A stop
// keeps what it read for the program to go on with; an ending throws it away.
void readOwedAnswers(Claim& claim, bool keep) {
  CursorReportCounter counter;
  char buffer[256];
  while (counter.seen() < claim.owedReports) {
    const long long left = claim.owedUntilMs - steadyClockMs();
    if (left <= 0) return;
    pollfd in{claim.inputFd, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(std::min(left, 1000LL)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (in.revents & POLLIN) == 0) return;
    const ssize_t got = ::read(claim.inputFd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    const auto length = static_cast<std::size_t>(got);
    for (std::size_t i = 0; i < length; ++i) counter.feed(buffer[i]);
    if (keep) {
      const std::size_t kept = std::min(length, TerminalClaim::MaxHeldInput - claim.heldLength);
      std::memcpy(claim.held + claim.heldLength, buffer, kept);
      claim.heldLength += kept;
    }
    // The bytes may hold keys of a password typed meanwhile.
    std::memset(buffer, 0, length);
  }
}

void wake() {
  if (!state.hasWakePipe) return;
  const char byte = 'w';
  // A full pipe already wakes the wait; the byte is not needed then.
  [[maybe_unused]] const ssize_t ignored = ::write(state.wakePipe[1], &byte, 1);
}

// Tells the guardian what is held now, when that changed.
void noteForGuardian() {
  if (state.guardianPipe <= 0) return;
  char note = 0;
  for (const Claim& claim : state.claims) {
    if (!claim.inUse || claim.givenBack) continue;
    note |= GuardianTerminalTaken;
    if (claim.keyboardTaken) note |= GuardianKeyboardTaken;
  }
  if (note == state.guardianNote) return;
  state.guardianNote = note;
  [[maybe_unused]] const ssize_t ignored = ::write(state.guardianPipe - 1, &note, 1);
}

// The console keyboard first: a keyboard left sending scan codes is dead for the user.
// Only while it is still in the program's mode; what it sent meanwhile is no text.
void giveBackKeyboard(const Claim& claim) {
  if (!claim.keyboardTaken) return;
  int mode = 0;  // the kernel writes an int
  if (ioctl(claim.inputFd, KDGKBMODE, &mode) != 0 || mode != claim.keyboardProgram) return;
  if (ioctl(claim.inputFd, KDSKBMODE, claim.keyboardUser) == 0) tcflush(claim.inputFd, TCIFLUSH);
}

// The newest claim first: it was made on top of the older ones. The answers still owed
// are read while the terminal is raw, before the user's settings come back (see
// readOwedAnswers for `keepInput`).
void giveBackAll(bool keepInput) {
  for (std::size_t i = MaxClaims; i-- > 0;) {
    Claim& claim = state.claims[i];
    if (!claim.inUse || claim.givenBack) continue;
    giveBackKeyboard(claim);
    writeAllFromHandler(claim.outputFd, claim.leave, claim.leaveLength);
    readOwedAnswers(claim, keepInput);
    // Before the user's settings come back: in canonical mode a half-typed line would go
    // to the shell as its next command.
    if (claim.discardsInput) tcflush(claim.inputFd, TCIFLUSH);
    // TCSANOW: the bytes are queued already, and draining could wait forever on a
    // terminal that stopped reading.
    tcsetattr(claim.inputFd, TCSANOW, &claim.user);
    claim.givenBack = true;
  }
  noteForGuardian();
}

// Only in the foreground: a job continued in the background (`bg`) must leave the
// terminal to the shell; it stops again at its next read, and `fg` brings it back here.
bool takeAllAgain() {
  bool taken = false;
  for (Claim& claim : state.claims) {
    if (!claim.inUse) continue;
    // A terminal that is not the controlling one (tcgetpgrp fails) has no job control.
    const pid_t foreground = tcgetpgrp(claim.inputFd);
    if (foreground >= 0 && foreground != getpgrp()) continue;
    termios now{};
    if (claim.followsTerminal && claim.givenBack && tcgetattr(claim.inputFd, &now) == 0) {
      claim.user = now;
      claim.program = now;
      claim.program.c_lflag &= ~claim.localFlagsOff;
    }
    // The shell may have put its own settings on the terminal meanwhile.
    const bool wasGivenBack = claim.givenBack;
    claim.givenBack = false;
    noteForGuardian();  // before the terminal changes
    tcsetattr(claim.inputFd, TCSANOW, &claim.program);
    if (wasGivenBack) {
      writeAllFromHandler(claim.outputFd, claim.enter, claim.enterLength);
      if (claim.keyboardTaken) ioctl(claim.inputFd, KDSKBMODE, claim.keyboardProgram);
    }
    taken = true;
  }
  return taken;
}

// The terminals taken again, and the key wait told to draw everything anew.
void resume() {
  if (!takeAllAgain()) return;
  state.resumed = 1;
  wake();
}

void runCleanups() {
  for (Cleanup& cleanup : state.cleanups) {
    const CleanupFunction function = cleanup.function;
    cleanup.function = nullptr;  // once, even if the clean-up itself crashes
    if (function != nullptr) function(cleanup.context);
  }
}

bool anyTerminalClaimed() { return state.claimsInUse > 0; }

// Whether an ending has anything to give back or clean up.
bool anythingHeld() {
  return anyTerminalClaimed() ||
         std::any_of(state.cleanups.begin(), state.cleanups.end(),
                     [](const Cleanup& c) { return c.function != nullptr; });
}

// Puts back the disposition our handler replaced: the earlier handler, or the default.
void restorePrevious(int signalNumber) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber,
            state.keepsPrevious[signalNumber] ? &state.previous[signalNumber] : &defaultAction,
            nullptr);
}

// A fault the processor raised (not one sent with kill or raise) comes again when the
// faulting instruction runs again on return, with its own address for whoever takes it.
bool faultRecursOnReturn(int signalNumber, const siginfo_t* info) {
  const bool fault = signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE ||
                     signalNumber == SIGILL;
  return fault && info != nullptr && info->si_code > 0;
}

extern "C" void onEndingSignal(int signalNumber, siginfo_t*, void*) {
  if (!anythingHeld()) {
    // The handlers stay once installed (see updateHandlers): with nothing held the signal
    // does what it did before them, delivered again as soon as this handler returns.
    const int savedErrno = errno;
    restorePrevious(signalNumber);
    raise(signalNumber);
    errno = savedErrno;
    return;
  }
  giveBackAll(false);
  runCleanups();
  _exit(128 + signalNumber);
}

// The terminal back and the clean-ups done, the crash goes where it would have gone
// without us: to an earlier handler (a sanitizer's report, say) or the default action.
extern "C" void onCrashSignal(int signalNumber, siginfo_t* info, void*) {
  giveBackAll(false);
  runCleanups();
  restorePrevious(signalNumber);
  // Delivered as soon as this handler returns.
  if (!faultRecursOnReturn(signalNumber, info)) raise(signalNumber);
}

// Stops as the signal's default action would, with the terminals given back first; goes
// on here once continued (SIGCONT's own handler then takes the terminals again).
extern "C" void onStopSignal(int signalNumber, siginfo_t*, void*) {
  const int savedErrno = errno;
  giveBackAll(true);
  struct sigaction defaultAction {};
  struct sigaction ours {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &only, &before);
  raise(signalNumber);  // stops here, unless the process group is orphaned
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(signalNumber, &ours, nullptr);
  // An orphaned process group is not stopped and gets no SIGCONT: take the terminals
  // back here in that case (after a real stop SIGCONT finds nothing left to do).
  resume();
  errno = savedErrno;
}

extern "C" void onContinue(int, siginfo_t*, void*) {
  const int savedErrno = errno;
  resume();
  errno = savedErrno;
}

extern "C" void onWindowChange(int, siginfo_t*, void*) {
  const int savedErrno = errno;
  state.resized = 1;
  wake();
  errno = savedErrno;
}

// The room the crash handlers get on a stack of their own, and the least an alternate
// stack already in place (a sanitizer's) must give them to be kept. Giving the terminals
// back and running the clean-ups fits in one page together with the kernel's signal frame
// (which grows with the processor's vector registers); the rest is margin. The stack is
// zero bytes until a crash uses it, so it takes no room in the program file and no memory
// before then, and setting it up costs one system call on every run that holds anything.
constexpr std::size_t CrashStackSize = 64 * 1024;
constexpr std::size_t CrashStackLeast = 16 * 1024;
alignas(64) char crashStack[CrashStackSize];

// A stack overflow leaves the crash handler no room on the stack that overflowed: the
// handlers of the crashes run on this one (SA_ONSTACK), set up once, before the first
// terminal is claimed. An alternate stack already in place is kept: whoever set it runs
// their own crash handler on it, after ours. The program starts no threads; another
// thread's crash would find no stack here.
void setUpCrashStack() {
  stack_t ours{};
  ours.ss_sp = crashStack;
  ours.ss_size = sizeof crashStack;
  stack_t earlier{};
  if (sigaltstack(&ours, &earlier) != 0) return;
  if ((earlier.ss_flags & SS_DISABLE) == 0 && earlier.ss_size >= CrashStackLeast)
    sigaltstack(&earlier, nullptr);
}

using Handler = void (*)(int, siginfo_t*, void*);

// The signals that end the process, each with its handler: the handlers give back and
// clean up whatever is held.
template <typename Visit>
void forEachEndingOrCrashSignal(Visit visit) {
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
    if (sigismember(&endingSignals(), signalNumber) == 1) visit(signalNumber, onEndingSignal);
  for (const int signalNumber : CrashSignals) visit(signalNumber, onCrashSignal);
}

// The signals that only matter to a claimed terminal: with none, a stop stops, a continue
// goes on and a resize is ignored by their default actions, as the handlers would.
template <typename Visit>
void forEachTerminalSignal(Visit visit) {
  for (const int signalNumber : StopSignals) visit(signalNumber, onStopSignal);
  visit(SIGCONT, onContinue);
  visit(SIGWINCH, onWindowChange);
}

// Made once, on first use: the signals a HandlerGuard blocks (every handled one but the
// crashes: a fault inside a guarded section must still reach its handler, where a blocked
// one would kill the process with the terminal still raw), and those a SignalHold holds
// (all but the crashes, the continue and the resize).
struct SignalSets {
  bool made = false;
  sigset_t guarded;
  sigset_t held;
};

SignalSets sets;

const SignalSets& signalSets() {
  if (sets.made) return sets;
  sigemptyset(&sets.guarded);
  sigemptyset(&sets.held);
  const auto add = [](int signalNumber, Handler handler) {
    if (handler != onCrashSignal) sigaddset(&sets.guarded, signalNumber);
    if (handler == onEndingSignal || handler == onStopSignal) sigaddset(&sets.held, signalNumber);
  };
  forEachEndingOrCrashSignal(add);
  forEachTerminalSignal(add);
  sets.made = true;
  return sets;
}

HandlerGuard::HandlerGuard() { sigprocmask(SIG_BLOCK, &signalSets().guarded, &previous_); }
HandlerGuard::~HandlerGuard() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

// Installs the handler and learns the disposition it replaces in one call; the other
// signals are blocked meanwhile (HandlerGuard), so none is delivered before the check.
// `action` holds the flags and mask every handler shares.
void install(int signalNumber, Handler handler, struct sigaction action) {
  action.sa_sigaction = handler;
  // A stop interrupts the call it came in (EINTR), so that a read learns of it (the
  // password prompt starts its line again); the calls that must not fail for it retry
  // (posix::setTerminalMode). The continue and the resize only wake the key wait.
  action.sa_flags =
      SA_SIGINFO | ((signalNumber == SIGWINCH || signalNumber == SIGCONT) ? SA_RESTART : 0);
  // A crash may be a stack overflow: its handler runs on the crash stack.
  if (handler == onCrashSignal) action.sa_flags |= SA_ONSTACK;
  struct sigaction previous {};
  if (sigaction(signalNumber, &action, &previous) != 0) return;
  if (previous.sa_handler != SIG_DFL) {
    state.previous[signalNumber] = previous;
    state.keepsPrevious[signalNumber] = true;
  }
  // A signal the caller chose to ignore (nohup, a background job of a shell without job
  // control) stays ignored: it is not meant to end this program. Ignoring it again also
  // discards one that came while the handler was in place.
  if (previous.sa_handler == SIG_IGN && signalNumber != SIGCONT && signalNumber != SIGWINCH)
    sigaction(signalNumber, &previous, nullptr);
}

// The handlers of the ending and crash signals go in place with the first terminal
// claimed or clean-up registered, those of the stops, the continue and the resize with the
// first terminal claimed (a run that only has a working copy to delete, as a scripted
// one, needs no others); and they stay: with nothing held each acts as the disposition it
// replaced (an ending signal is raised again under it, a stop stops, a crash dies of its
// signal), so taking them out again would only cost a system call per signal on every
// way out of a run.
void updateHandlers() {
  const bool ending = !state.endingHandlersInstalled && anythingHeld();
  const bool terminal = !state.terminalHandlersInstalled && anyTerminalClaimed();
  if (!ending && !terminal) return;
  struct sigaction shared {};
  // One handler at a time: an ending, a stop and a continue must not interleave.
  sigfillset(&shared.sa_mask);
  for (const int crash : CrashSignals) sigdelset(&shared.sa_mask, crash);
  const auto installShared = [&shared](int signalNumber, Handler handler) {
    install(signalNumber, handler, shared);
  };
  if (ending) {
    setUpCrashStack();
    forEachEndingOrCrashSignal(installShared);
  }
  if (terminal) forEachTerminalSignal(installShared);
  state.endingHandlersInstalled = state.endingHandlersInstalled || ending;
  state.terminalHandlersInstalled = state.terminalHandlersInstalled || terminal;
}

void makeWakePipe() {
  if (state.hasWakePipe) return;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  state.wakePipe[0] = fds[0];
  state.wakePipe[1] = fds[1];
  state.hasWakePipe = true;
}

}  // namespace endings

using namespace endings;

void ignoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void endAsSignalled(int signalNumber) {
  // No handler may run meanwhile: the ending happens once, here.
  const HandlerGuard guard;
  giveBackAll(false);
  runCleanups();
  _exit(128 + signalNumber);
}

SignalHold::SignalHold() { sigprocmask(SIG_BLOCK, &signalSets().held, &previous_); }

SignalHold::~SignalHold() {
  if (!lastsUntilExit_) sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void setGuardianPipe(int fd) {
  HandlerGuard guard;
  state.guardianPipe = fd + 1;
  state.guardianNote = 0;
  noteForGuardian();
}

int signalWakeFd() { return state.hasWakePipe ? state.wakePipe[0] : -1; }

bool resizeSignalled() { return state.resized != 0; }

bool takeResized() {
  if (state.resized == 0) return false;
  state.resized = 0;
  return true;
}

bool takeResumed() {
  if (state.resumed == 0) return false;
  state.resumed = 0;
  return true;
}

void drainSignalWake() {
  if (!state.hasWakePipe) return;
  char drain[64];
  while (::read(state.wakePipe[0], drain, sizeof drain) > 0) {
  }
}

}  // namespace posix
