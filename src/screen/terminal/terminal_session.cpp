#include "screen/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "screen/terminal/curses_key_strings.h"

namespace terminal {
namespace {

constexpr int ProbeLimitMs = 1000;  // however chatty the terminal, start-up goes on

// One session at a time: two would fight over the terminal's settings.
bool aSessionIsOpen = false;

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

}  // namespace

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
  if (aSessionIsOpen) {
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
  const termios raw = rawModeOf(saved);
  // Registered before the terminal changes, so that no signal in between leaves it raw.
  claim_.emplace(inputFd_, outputFd_, saved, raw);
  if (!claim_->registered() || signalWakeFd() < 0) {
    failure_ = "cannot watch the signals that would leave the terminal raw";
    claim_.reset();
    restored_ = true;
    return;
  }
  aSessionIsOpen = true;
  savedTermios_ = saved;
  capabilities_ = loadTerminalCapabilities(nullptr, outputFd_);
  keyStrings_ = terminfoKeyStrings(nullptr);
  if (tcsetattr(inputFd_, TCSADRAIN, &raw) != 0) {
    failure_ = std::string("cannot set the terminal to raw input: ") + std::strerror(errno);
    restoreNow();
    return;
  }
  refreshSize();
  makeKeyboard({});
}

TerminalSession::~TerminalSession() {
  restoreNow();
  if (ownedFd_ >= 0) ::close(ownedFd_);
}

void TerminalSession::restoreNow() {
  if (restored_) return;
  // Answers still on their way would otherwise reach the shell as typed text.
  enableWanted_ = false;
  finishKeyboardProbe();
  restored_ = true;
  {
    // No stop or ending may give the terminal back a second time meanwhile.
    const SignalHold hold;
    write(restoreBytes());
    tcsetattr(inputFd_, TCSANOW, &savedTermios_);
    claim_.reset();
  }
  aSessionIsOpen = false;
  keyboardModesOn_ = false;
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

void TerminalSession::makeKeyboard(std::string_view typedAhead) {
  KeyboardSettings settings;
  settings.protocol = protocol_;
  settings.escapeDelayMs = escapeDelayFrom(std::getenv("ESCDELAY"));
  // The one reliable hint which of 0x08 and 0x7F the Backspace key sends.
  settings.backspaceIsCtrlH = capabilities_ && capabilities_->keyBackspace == "\b";
  settings.keyStrings = keyStrings_;
  keyboard_ = std::make_unique<TerminalKeyboard>(settings);
  quietSinceMs_ = nowMs();
  if (!typedAhead.empty()) keyboard_->feed(typedAhead);
}

void TerminalSession::probeKeyboard(int quietMs) {
  startKeyboardProbe();
  finishKeyboardProbe(quietMs);
}

void TerminalSession::startKeyboardProbe() {
  if (restored_ || probePending_) return;
  // From here the request may have switched modifyOtherKeys on: undo it at every ending.
  keyboardRestore_ = KeyboardProbe{}.restoreSequence();
  keyboardEnter_.clear();
  keyboardModesOn_ = true;
  updateRestoreBytes();
  probePending_ = write(KeyboardProbe::request());
}

void TerminalSession::finishKeyboardProbe(int quietMs) {
  if (restored_ || !probePending_) return;
  probePending_ = false;
  KeyboardProbe probe;
  const long long start = nowMs();
  long long lastAnswer = start;
  bool complete = false;
  while (!complete) {
    const long long now = nowMs();
    const long long waitMs = std::min(lastAnswer + quietMs, start + ProbeLimitMs) - now;
    if (waitMs <= 0) break;
    pollfd in{inputFd_, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(waitMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got <= 0) break;
    lastAnswer = nowMs();
    complete = probe.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  // The restore stays the request's own undo until enableKeyboardModes() has switched the
  // confirmed protocol on: popping kitty's flags without a push would take a level that
  // belongs to whatever runs in the terminal after us.
  protocol_ = probe.protocol();
  probe_ = std::make_unique<KeyboardProbe>(probe);
  makeKeyboard(probe.typedAhead());
  if (enableWanted_) {
    enableWanted_ = false;
    enableKeyboardModes();
  }
}

void TerminalSession::enableKeyboardModes() {
  if (restored_) return;
  if (probePending_) {
    enableWanted_ = true;
    return;
  }
  if (!probe_) return;
  keyboardEnter_ = probe_->enableSequence();
  write(keyboardEnter_);
  keyboardRestore_ = probe_->restoreSequence();
  keyboardModesOn_ = true;
  updateRestoreBytes();
}

void TerminalSession::disableKeyboardModes() {
  enableWanted_ = false;
  finishKeyboardProbe();
  if (restored_ || !keyboardModesOn_) return;
  write(keyboardRestore_);
  keyboardModesOn_ = false;
  updateRestoreBytes();
}

void TerminalSession::setPresentationBytes(std::string_view enter, std::string_view restore) {
  presentationEnter_ = std::string(enter);
  presentationRestore_ = std::string(restore);
  updateRestoreBytes();
}

std::string TerminalSession::restoreBytes() const {
  // Keyboard modes first: kitty keeps them per screen, so they must be undone before
  // the presentation leaves the alternate screen.
  return (keyboardModesOn_ ? keyboardRestore_ : std::string{}) + presentationRestore_;
}

void TerminalSession::updateRestoreBytes() {
  if (!claim_) return;
  claim_->setBytes(presentationEnter_ + (keyboardModesOn_ ? keyboardEnter_ : std::string{}),
                   restoreBytes());
}

void TerminalSession::readInput() {
  char buffer[1024];
  while (true) {
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    keyboard_->feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    quietSinceMs_ = nowMs();
    if (static_cast<std::size_t>(got) < sizeof buffer) return;
  }
}

void TerminalSession::tellElapsedTime() {
  const long long now = nowMs();
  if (!keyboard_->msUntilTimeout()) {
    quietSinceMs_ = now;
    return;
  }
  // Even 0 ms is told: with no escape delay a pending Escape is decided at once, where
  // waiting for the clock to move on would have the key wait poll without sleeping.
  const long long elapsed = now - quietSinceMs_;
  if (elapsed < 0) return;
  keyboard_->timePassed(static_cast<int>(std::min<long long>(elapsed, 1000000)));
  quietSinceMs_ = now;
}

bool TerminalSession::keyReady() {
  if (restored_) return false;
  finishKeyboardProbe();
  if (keyboard_->hasKey()) return true;
  pollfd in{inputFd_, POLLIN, 0};
  if (poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0) readInput();
  tellElapsedTime();
  return keyboard_->hasKey();
}

std::optional<pc::KeyStroke> TerminalSession::takeKey() {
  if (!keyboard_) return std::nullopt;
  return keyboard_->takeKey();
}

bool TerminalSession::waitForResize(int timeoutMs) {
  if (restored_) return false;
  if (!resumePending_ && !resizePending_) {
    pollfd wake{signalWakeFd(), POLLIN, 0};
    if (poll(&wake, 1, timeoutMs) > 0) drainSignalWake();
  }
  takeSignalEvents();
  // After a stop the whole screen must go out again, as after a size change.
  const bool resumed = resumePending_;
  resizePending_ = false;
  resumePending_ = false;
  // Asked even without a signal, in case one was missed.
  const TerminalSize before = size_;
  refreshSize();
  return resumed || !(size_ == before);
}

void TerminalSession::takeSignalEvents() {
  if (takeResized()) resizePending_ = true;
  if (takeResumed()) resumePending_ = true;
}

WaitResult TerminalSession::waitForKey(int timeoutMs) {
  if (restored_) return WaitResult::Closed;
  finishKeyboardProbe();
  const long long deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
  while (true) {
    if (keyboard_->hasKey()) return WaitResult::Key;
    takeSignalEvents();
    if (resumePending_) {
      resumePending_ = false;
      refreshSize();
      return WaitResult::Resumed;
    }
    if (resizePending_) {
      resizePending_ = false;
      const TerminalSize before = size_;
      refreshSize();
      if (!(size_ == before)) return WaitResult::Resized;
    }
    long long waitMs = -1;
    if (deadline >= 0) waitMs = std::max(0LL, deadline - nowMs());
    if (const auto pending = keyboard_->msUntilTimeout()) {
      const long long escapeWait = std::max(0LL, quietSinceMs_ + *pending - nowMs());
      waitMs = waitMs < 0 ? escapeWait : std::min(waitMs, escapeWait);
    }
    pollfd fds[2] = {{inputFd_, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(std::min(waitMs, 1LL << 30)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Closed;
    }
    // The bytes only wake the wait; the flags say what happened.
    if ((fds[1].revents & POLLIN) != 0) drainSignalWake();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[1024];
      const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return WaitResult::Closed;
      keyboard_->feed(std::string_view(buffer, static_cast<std::size_t>(got)));
      quietSinceMs_ = nowMs();
      continue;
    }
    tellElapsedTime();
    if (keyboard_->hasKey()) return WaitResult::Key;
    if (deadline >= 0 && nowMs() >= deadline) return WaitResult::TimedOut;
  }
}

}  // namespace terminal
