#include "screen/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "screen/terminal/curses_key_strings.h"
#include "screen/terminal/pc_keyboard.h"

namespace terminal {
namespace {

constexpr int TerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int ProbeLimitMs = 1000;  // however chatty the terminal, start-up goes on
constexpr int DefaultEscapeDelayMs = 25;
// One read of the terminal: within what the decoder takes without moving its buffer.
constexpr std::size_t ReadSize = 1024;
static_assert(ReadSize <= KeyDecoder::FeedCapacity);

// Everything a signal handler needs, fixed in place beforehand: handlers may only make
// async-signal-safe calls, so the restore bytes are precomputed here.
struct SignalState {
  volatile sig_atomic_t sessionActive = 0;
  int inputFd = -1;
  int outputFd = -1;
  termios savedTermios{};
  char restoreBytes[4096] = {};
  std::size_t restoreLength = 0;
  void (*cleanup)() = nullptr;
  int wakePipe[2] = {-1, -1};
  volatile sig_atomic_t resized = 0;
  bool handlersInstalled = false;
  struct sigaction previous[NSIG] = {};
};

SignalState signalState;

// Only async-signal-safe calls. A terminal that takes nothing for half a second is given up
// on, so that an ending never hangs on it.
void writeAllFromHandler(int fd, const char* bytes, std::size_t length) {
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
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void restoreFromHandler() {
  if (signalState.sessionActive == 0) return;
  signalState.sessionActive = 0;
  // Non-blocking for the moment, so that a full output queue cannot hold the ending;
  // the flag belongs to the open file the shell shares, so it is put back.
  const int flags = fcntl(signalState.outputFd, F_GETFL);
  if (flags >= 0) fcntl(signalState.outputFd, F_SETFL, flags | O_NONBLOCK);
  writeAllFromHandler(signalState.outputFd, signalState.restoreBytes, signalState.restoreLength);
  if (flags >= 0) fcntl(signalState.outputFd, F_SETFL, flags);
  // TCSANOW: the restore bytes are queued already, and draining could wait forever on
  // a terminal that stopped reading.
  tcsetattr(signalState.inputFd, TCSANOW, &signalState.savedTermios);
}

void runCleanupFromHandler() {
  void (*cleanup)() = signalState.cleanup;
  signalState.cleanup = nullptr;  // once, even if the cleanup itself crashes
  if (cleanup != nullptr) cleanup();
}

extern "C" void onTerminationSignal(int signalNumber) {
  restoreFromHandler();
  runCleanupFromHandler();
  _exit(128 + signalNumber);
}

extern "C" void onCrashSignal(int signalNumber) {
  const int savedErrno = errno;
  restoreFromHandler();
  runCleanupFromHandler();
  // Die of the same signal: with the default action back, the signal raised here is
  // delivered as soon as the handler returns (a fault also recurs on return).
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  raise(signalNumber);
  errno = savedErrno;
}

extern "C" void onWindowChange(int) {
  const int savedErrno = errno;
  signalState.resized = 1;
  if (signalState.wakePipe[1] >= 0) {
    const char wake = 'w';
    // A full pipe already wakes the wait; the byte is not needed then.
    [[maybe_unused]] const ssize_t ignored = ::write(signalState.wakePipe[1], &wake, 1);
  }
  errno = savedErrno;
}

void blockedSignalSet(sigset_t& set) {
  sigemptyset(&set);
  for (const int signalNumber : TerminationSignals) sigaddset(&set, signalNumber);
  sigaddset(&set, SIGWINCH);
}

// Keeps the handlers away while their shared state changes.
class HandlerGuard {
 public:
  HandlerGuard() {
    sigset_t set;
    blockedSignalSet(set);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~HandlerGuard() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  HandlerGuard(const HandlerGuard&) = delete;
  HandlerGuard& operator=(const HandlerGuard&) = delete;

 private:
  sigset_t previous_;
};

void install(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // While one ending restores the terminal, no other one may start doing the same.
  for (const int other : TerminationSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = signalNumber == SIGWINCH ? SA_RESTART : 0;
  sigaction(signalNumber, &action, &signalState.previous[signalNumber]);
}

void uninstall(int signalNumber) {
  sigaction(signalNumber, &signalState.previous[signalNumber], nullptr);
}

// Handlers are in place while a session is open or a cleanup is registered.
void updateHandlers() {
  const bool wanted = signalState.sessionActive != 0 || signalState.cleanup != nullptr;
  if (wanted == signalState.handlersInstalled) return;
  for (const int signalNumber : TerminationSignals) {
    wanted ? install(signalNumber, onTerminationSignal) : uninstall(signalNumber);
  }
  for (const int signalNumber : CrashSignals) {
    wanted ? install(signalNumber, onCrashSignal) : uninstall(signalNumber);
  }
  wanted ? install(SIGWINCH, onWindowChange) : uninstall(SIGWINCH);
  signalState.handlersInstalled = wanted;
}

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

termios rawModeOf(termios mode) {
  // Every key reaches the program: no echo, no line editing, no signal keys (Ctrl-C,
  // Ctrl-Z, Ctrl-\), no flow control (Ctrl-S, Ctrl-Q), no CR/NL translation on input.
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF | IXANY);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  // Output processing stays as it was: the renderer never sends a bare line feed, and
  // line-mode output (the key tester) keeps its usual new lines.
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// The bytes only wake a wait; signalState.resized says what happened.
void drainWakePipe() {
  char drain[64];
  while (::read(signalState.wakePipe[0], drain, sizeof drain) > 0) {
  }
}

bool makePipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  }
  return true;
}

}  // namespace

int escapeDelayFrom(const char* escdelayValue) {
  if (escdelayValue == nullptr || *escdelayValue == '\0') return DefaultEscapeDelayMs;
  const char* end = escdelayValue + std::strlen(escdelayValue);
  int value = 0;
  const auto [stop, error] = std::from_chars(escdelayValue, end, value);
  if (error != std::errc() || stop != end || value < 0 || value > 10000) return DefaultEscapeDelayMs;
  return value;
}

void setTerminationCleanup(void (*cleanup)()) {
  HandlerGuard guard;
  signalState.cleanup = cleanup;
  updateHandlers();
}

SignalHold::SignalHold() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : TerminationSignals) sigaddset(&set, signalNumber);
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

std::unique_ptr<TerminalSession> TerminalSession::open(std::string& whyNot) {
  int inputFd = STDIN_FILENO;
  int outputFd = STDOUT_FILENO;
  int owned = -1;
  if (isatty(inputFd) == 0 || isatty(outputFd) == 0) {
    owned = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (owned < 0) {
      whyNot =
          "no terminal: standard input and output are not a terminal and /dev/tty cannot be opened";
      return nullptr;
    }
    inputFd = owned;
    outputFd = owned;
  }
  auto session = std::make_unique<TerminalSession>(inputFd, outputFd);
  session->ownedFd_ = owned;
  if (!session->ok()) {
    whyNot = session->failure();
    return nullptr;
  }
  return session;
}

TerminalSession::TerminalSession(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd) {
  if (signalState.sessionActive != 0) {
    failure_ = "a terminal session is already open";
    restored_ = true;
    return;
  }
  termios saved{};
  if (tcgetattr(inputFd_, &saved) != 0) {
    failure_ = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    restored_ = true;
    return;
  }
  int wakePipe[2];
  if (!makePipe(wakePipe)) {
    failure_ = std::string("cannot make a pipe: ") + std::strerror(errno);
    restored_ = true;
    return;
  }
  capabilities_ = loadTerminalCapabilities(nullptr, outputFd_);
  DecoderSettings decoderSettings;
  decoderSettings.escapeDelayMs = escapeDelayFrom(std::getenv("ESCDELAY"));
  // The one reliable hint which of 0x08 and 0x7F the Backspace key sends.
  decoderSettings.backspaceSendsCtrlH = capabilities_ && capabilities_->keyBackspace == "\b";
  decoderSettings.keyStrings = terminfoKeyStrings(nullptr);
  decoder_ = std::make_unique<KeyDecoder>(std::move(decoderSettings));
  {
    HandlerGuard guard;
    signalState.inputFd = inputFd_;
    signalState.outputFd = outputFd_;
    signalState.savedTermios = saved;
    signalState.wakePipe[0] = wakePipe[0];
    signalState.wakePipe[1] = wakePipe[1];
    signalState.resized = 0;
    signalState.restoreLength = 0;
    signalState.sessionActive = 1;
    updateHandlers();
  }
  const termios raw = rawModeOf(saved);
  if (tcsetattr(inputFd_, TCSADRAIN, &raw) != 0) {
    failure_ = std::string("cannot set the terminal to raw input: ") + std::strerror(errno);
    restoreNow();
    return;
  }
  refreshSize();
  quietSinceMs_ = nowMs();
}

TerminalSession::~TerminalSession() {
  restoreNow();
  if (ownedFd_ >= 0) ::close(ownedFd_);
}

void TerminalSession::restoreNow() {
  if (restored_) return;
  // Answers still on their way would otherwise reach the shell as typed text.
  finishProbe();
  restored_ = true;
  HandlerGuard guard;
  if (signalState.sessionActive != 0) {
    signalState.sessionActive = 0;
    writeAllFromHandler(outputFd_, signalState.restoreBytes, signalState.restoreLength);
    tcsetattr(inputFd_, TCSANOW, &signalState.savedTermios);
  }
  keyboardModesOn_ = false;
  for (int& fd : signalState.wakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  updateHandlers();
}

void TerminalSession::refreshSize() { size_ = currentSize(); }

TerminalSize TerminalSession::size() const { return restored_ ? size_ : currentSize(); }

TerminalSize TerminalSession::currentSize() const {
  winsize window{};
  if (ioctl(outputFd_, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
    return {window.ws_col, window.ws_row};
  }
  if (capabilities_ && capabilities_->columns > 0 && capabilities_->lines > 0) {
    return {capabilities_->columns, capabilities_->lines};
  }
  return {80, 24};
}

bool TerminalSession::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(outputFd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{outputFd_, POLLOUT, 0};
        poll(&out, 1, 100);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void TerminalSession::startProbe(std::vector<RepeatTest> repeatTests) {
  sendProbe(std::move(repeatTests), {}, {});
}

void TerminalSession::probeKeyboard(int quietMs) {
  // On the user's own screen the probe keeps the cursor where it is, for st, which takes
  // kitty's query for "restore cursor". Inside the alternate screen the frame puts it in
  // place anyway, and a save there could take the slot the alternate screen keeps the
  // user's cursor in (libvterm has only one).
  const bool known = capabilities_.has_value();
  sendProbe({}, known ? capabilities_->saveCursor : std::string{},
            known ? capabilities_->restoreCursor : std::string{});
  finishProbe(quietMs);
}

void TerminalSession::sendProbe(std::vector<RepeatTest> repeatTests, std::string saveCursor,
                                std::string restoreCursor) {
  if (restored_ || probe_) return;
  probe_ = std::make_unique<TerminalProbe>(std::move(repeatTests), std::move(saveCursor),
                                           std::move(restoreCursor));
  probeOut_ = write(probe_->request());
}

void TerminalSession::finishProbe(int quietMs) {
  if (restored_ || !probeOut_) return;
  probeOut_ = false;
  const long long start = nowMs();
  long long lastAnswer = start;
  char buffer[ReadSize];
  while (probe_->waiting()) {
    const long long now = nowMs();
    const long long waitMs = std::min(lastAnswer + quietMs, start + ProbeLimitMs) - now;
    if (waitMs <= 0) break;
    pollfd in{inputFd_, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(waitMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got <= 0) break;
    lastAnswer = nowMs();
    probe_->feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    ::explicit_bzero(buffer, static_cast<std::size_t>(got));
  }
  // Only a confirmed report changes how ESC is read; the keys typed meanwhile are read
  // as the terminal meant them.
  decoder_->setEnhancedMode(probe_->protocol() != KeyboardProtocol::Legacy);
  std::string typedAhead = probe_->takeTypedAhead();
  if (!typedAhead.empty()) {
    decoder_->feed(typedAhead);
    quietSinceMs_ = nowMs();
  }
  ::explicit_bzero(typedAhead.data(), typedAhead.size());
}

KeyboardProtocol TerminalSession::keyboardProtocol() const {
  return probe_ ? probe_->protocol() : KeyboardProtocol::Legacy;
}

void TerminalSession::enableKeyboardModes() {
  finishProbe();
  if (restored_ || !probe_ || keyboardModesOn_) return;
  const std::string enable = probe_->enableSequence();
  if (enable.empty()) return;
  // The way back is in place before the terminal is changed.
  keyboardRestore_ = probe_->restoreSequence();
  keyboardModesOn_ = true;
  updateRestoreBytes();
  write(enable);
  // A confirmation asked for is read at the first key wait, while the screen is drawn.
  probeOut_ = probe_->waiting();
}

void TerminalSession::disableKeyboardModes() {
  finishProbe();
  if (restored_ || !keyboardModesOn_) return;
  write(keyboardRestore_);
  keyboardModesOn_ = false;
  updateRestoreBytes();
}

void TerminalSession::setPresentationRestore(std::string_view bytes) {
  presentationRestore_ = std::string(bytes);
  updateRestoreBytes();
}

void TerminalSession::updateRestoreBytes() {
  // Keyboard modes first: kitty keeps them per screen, so they must be undone before
  // the presentation leaves the alternate screen.
  std::string bytes = keyboardModesOn_ ? keyboardRestore_ : std::string{};
  bytes += presentationRestore_;
  HandlerGuard guard;
  const std::size_t length = std::min(bytes.size(), sizeof signalState.restoreBytes);
  std::memcpy(signalState.restoreBytes, bytes.data(), length);
  signalState.restoreLength = length;
}

// Bytes read from the terminal go to the decoder and leave no copy in the buffer (they
// may be a password's); answers the probe gave up waiting for are taken out first.
void TerminalSession::takeInput(char* bytes, std::size_t length) {
  std::size_t keys = length;
  if (probe_ && probe_->waiting() && !probeOut_) keys = probe_->removeLateAnswers(bytes, length);
  decoder_->feed(std::string_view(bytes, keys));
  ::explicit_bzero(bytes, length);
  quietSinceMs_ = nowMs();
}

void TerminalSession::readInput() {
  char buffer[ReadSize];
  while (true) {
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    takeInput(buffer, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof buffer) return;
  }
}

void TerminalSession::tellElapsedTime() {
  const long long now = nowMs();
  if (!decoder_->msUntilTimeout()) {
    quietSinceMs_ = now;
    return;
  }
  // Even 0 ms is told: with no escape delay a pending Escape is decided at once, where
  // waiting for the clock to move on would have the key wait poll without sleeping.
  const long long elapsed = now - quietSinceMs_;
  if (elapsed < 0) return;
  decoder_->timePassed(static_cast<int>(std::min<long long>(elapsed, 1000000)));
  quietSinceMs_ = now;
}

bool TerminalSession::keyReady() {
  if (restored_) return false;
  finishProbe();
  if (decoder_->hasEvent()) return true;
  pollfd in{inputFd_, POLLIN, 0};
  if (poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0) readInput();
  tellElapsedTime();
  return decoder_->hasEvent();
}

std::optional<pc::KeyStroke> TerminalSession::takeKey() {
  if (!decoder_) return std::nullopt;
  const std::optional<KeyEvent> event = decoder_->takeEvent();
  if (!event) return std::nullopt;
  return pcKeyStroke(*event);
}

bool TerminalSession::waitForResize(int timeoutMs) {
  if (restored_) return false;
  if (signalState.resized == 0) {
    pollfd wake{signalState.wakePipe[0], POLLIN, 0};
    poll(&wake, 1, timeoutMs);
    drainWakePipe();
  }
  signalState.resized = 0;
  // Asked even without a signal, in case one was missed.
  const TerminalSize before = size_;
  refreshSize();
  return !(size_ == before);
}

WaitResult TerminalSession::waitForKey(int timeoutMs) {
  if (restored_) return WaitResult::Closed;
  finishProbe();
  const long long deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
  while (true) {
    if (decoder_->hasEvent()) return WaitResult::Key;
    if (signalState.resized != 0) {
      signalState.resized = 0;
      const TerminalSize before = size_;
      refreshSize();
      if (!(size_ == before)) return WaitResult::Resized;
    }
    long long waitMs = -1;
    if (deadline >= 0) waitMs = std::max(0LL, deadline - nowMs());
    if (const auto pending = decoder_->msUntilTimeout()) {
      const long long escapeWait = std::max(0LL, quietSinceMs_ + *pending - nowMs());
      waitMs = waitMs < 0 ? escapeWait : std::min(waitMs, escapeWait);
    }
    pollfd fds[2] = {{inputFd_, POLLIN, 0}, {signalState.wakePipe[0], POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(std::min(waitMs, 1LL << 30)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Closed;
    }
    if ((fds[1].revents & POLLIN) != 0) drainWakePipe();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[ReadSize];
      const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return WaitResult::Closed;
      takeInput(buffer, static_cast<std::size_t>(got));
      continue;
    }
    tellElapsedTime();
    if (decoder_->hasEvent()) return WaitResult::Key;
    if (deadline >= 0 && nowMs() >= deadline) return WaitResult::TimedOut;
  }
}

}  // namespace terminal
