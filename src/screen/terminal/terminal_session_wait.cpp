#include "screen/terminal/terminal_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "screen/pc_keys.h"
#include "screen/terminal/input/pc_keyboard.h"

// The session's waits: for a keystroke, with the escape delay, stops, size changes and
// console switches that may come first, and for a size change alone.
namespace terminal {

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
  if (hasKey()) return true;
  pollfd in{inputFd_, POLLIN, 0};
  if (poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0) readInput();
  tellElapsedTime();
  const auto pending = decoder_->msUntilTimeout();
  if (hasKey() || !pending) return hasKey();
  // The bell throws away what was typed behind a refused key: an Escape among it must go
  // too, not count as a key a moment later.
  const long long decided = quietSinceMs_ + *pending;
  for (long long waitMs = decided - nowMs(); waitMs > 0; waitMs = decided - nowMs()) {
    in.revents = 0;
    const int ready = poll(&in, 1, static_cast<int>(waitMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (in.revents & POLLIN) == 0) break;
    readInput();
    if (hasKey()) break;
  }
  tellElapsedTime();
  return hasKey();
}

bool TerminalSession::inputWaiting() const {
  if (restored_) return false;
  if (hasKey()) return true;
  pollfd in{inputFd_, POLLIN, 0};
  return poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0;
}

std::optional<pc::KeyStroke> TerminalSession::takeKey() {
  if (!decoder_ || switchedAway_) return std::nullopt;
  // In the order they were typed: while scan codes are read, the text read before them
  // comes first; after, the scan codes left over.
  if (!scanCodesOn_ || !decoder_->hasEvent()) {
    while (scanDecoder_ && scanDecoder_->hasKey()) {
      const std::optional<ConsoleKey> key = scanDecoder_->takeKey();
      if (key->stroke) return key->stroke;
      // The keystrokes behind a switch away wait until this console is back.
      if (switchConsole(key->switchToConsole)) return std::nullopt;
    }
  }
  const std::optional<KeyEvent> event = decoder_->takeEvent();
  if (!event) return std::nullopt;
  return pcKeyStroke(*event);
}

bool TerminalSession::waitForResize(int timeoutMs) {
  if (restored_) return false;
  if (!resumePending_ && !resizePending_) {
    long long waitMs = timeoutMs;
    // An ESC alone is decided on time, as in waitForKey.
    if (const auto pending = decoder_->msUntilTimeout())
      waitMs = std::min(waitMs, std::max(0LL, quietSinceMs_ + *pending - nowMs()));
    pollfd fds[2] = {{posix::signalWakeFd(), POLLIN, 0}, {inputFd_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(waitMs)) > 0) {
      if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // A terminal that is gone wakes every poll: wait for the signals alone, as the
        // hang-up ends the run through them.
        fds[0].revents = 0;
        static_cast<void>(poll(fds, 1, static_cast<int>(waitMs)));
      } else if ((fds[1].revents & POLLIN) != 0) {
        readInput();
      }
      if ((fds[0].revents & POLLIN) != 0) posix::drainSignalWake();
    }
    tellElapsedTime();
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

bool TerminalSession::dropKeysBeforeEscape() {
  if (!decoder_) return false;
  return decoder_->dropEventsBefore([](const KeyEvent& event) {
    return pc::characterOf(pcKeyStroke(event).code) == pc::keys::EscapeChar;
  });
}

void TerminalSession::takeSignalEvents() {
  if (posix::takeResized()) resizePending_ = true;
  if (!posix::takeResumed()) return;
  resumePending_ = true;
  // What the stop read while it waited for answers still owed: those answers, and keys.
  std::string held = claim_ ? claim_->takeHeldInput() : std::string{};
  if (!held.empty()) takeInput(held.data(), held.size());
  ::explicit_bzero(held.data(), held.size());
}

std::optional<WaitResult> TerminalSession::eventWaiting() {
  if (switchedAway_) {
    if (consoleShownAgain()) return WaitResult::Resumed;
  } else if (hasKey()) {
    return WaitResult::Key;
  }
  takeSignalEvents();
  if (resumePending_) {
    resumePending_ = false;
    refreshSize();
    // The keys held for the stop were let go in the shell.
    forgetHeldModifiers();
    return WaitResult::Resumed;
  }
  if (resizePending_) {
    resizePending_ = false;
    const TerminalSize before = size_;
    refreshSize();
    if (!(size_ == before)) return WaitResult::Resized;
  }
  return std::nullopt;
}

int TerminalSession::wakeAfterMs(long long deadline) const {
  long long waitMs = -1;
  if (deadline >= 0) waitMs = std::max(0LL, deadline - nowMs());
  if (const auto pending = decoder_->msUntilTimeout()) {
    const long long escapeWait = std::max(0LL, quietSinceMs_ + *pending - nowMs());
    waitMs = waitMs < 0 ? escapeWait : std::min(waitMs, escapeWait);
  }
  // Nothing says when this console is shown again: it is looked at now and then.
  constexpr long long SwitchLookMs = 50;
  if (switchedAway_) waitMs = waitMs < 0 ? SwitchLookMs : std::min(waitMs, SwitchLookMs);
  return static_cast<int>(std::min(waitMs, 1LL << 30));
}

std::optional<WaitResult> TerminalSession::readForWait() {
  char buffer[ReadSize];
  const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
  if (got <= 0) return WaitResult::Closed;
  takeInput(buffer, static_cast<std::size_t>(got));
  // The first round's answers came late: what they show changes the frames from here on.
  if (rounds_->takeLateResultsToTell()) return WaitResult::Answered;
  return std::nullopt;
}

WaitResult TerminalSession::waitForKey(int timeoutMs) {
  if (restored_) return WaitResult::Closed;
  finishProbe();
  const long long deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
  while (true) {
    if (const std::optional<WaitResult> event = eventWaiting()) return *event;
    pollfd fds[2] = {{inputFd_, POLLIN, 0}, {posix::signalWakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, wakeAfterMs(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Closed;
    }
    // The bytes only wake the wait; the flags say what happened.
    if ((fds[1].revents & POLLIN) != 0) posix::drainSignalWake();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (const std::optional<WaitResult> result = readForWait()) return *result;
      continue;
    }
    tellElapsedTime();
    if (!switchedAway_ && hasKey()) return WaitResult::Key;
    if (deadline >= 0 && nowMs() >= deadline) return WaitResult::TimedOut;
  }
}

}  // namespace terminal
