#include "pty_session.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

namespace e2e {

namespace {

// How often a pump looks whether the child has ended while no output comes.
constexpr Milliseconds PollSlice{10};

}  // namespace

PtySession::PtySession(const PtyOptions& options)
    : pty_({.rows = options.rows, .columns = options.columns}),
      screen_({.rows = options.rows, .columns = options.columns}),
      replies_(options.terminal),
      replyDelay_(options.answers.late),
      repliesInPieces_(options.answers.split) {
  // libvterm's own answers (device attributes, cursor reports), unless the terminal
  // played is one that answers nothing.
  screen_.onReply([this](std::string_view reply) {
    if (replies_.family() != TerminalFamily::Silent) queueReply(reply);
  });
  if (!pty_.isOpen()) {
    startError_ = pty_.error();
    return;
  }
  pty_.makeMasterNonBlocking();
  tcgetattr(pty_.slaveFd(), &initialSettings_);
  startError_ = program_.start(options, pty_.slaveFd());
}

PtySession::~PtySession() = default;

void PtySession::queueReply(std::string_view bytes) {
  const auto asked = Clock::now();
  if (replyDelay_.count() == 0 && !repliesInPieces_ && delayedReplies_.empty()) {
    input_.queue(bytes);
    repliesSent_.push_back({Milliseconds{0}, std::string(bytes)});
    return;
  }
  const auto due = asked + replyDelay_;
  if (repliesInPieces_ && bytes.size() >= 2) {
    const std::size_t half = bytes.size() / 2;
    delayedReplies_.push_back({due, std::string(bytes.substr(0, half)), false, false, asked});
    delayedReplies_.push_back(
        {due + Milliseconds{5}, std::string(bytes.substr(half)), true, false, asked});
  } else {
    delayedReplies_.push_back({due, std::string(bytes), false, false, asked});
  }
}

void PtySession::releaseDueReplies() {
  const auto now = Clock::now();
  while (!delayedReplies_.empty() && delayedReplies_.front().due <= now) {
    DelayedReply& reply = delayedReplies_.front();
    input_.queue(reply.bytes);
    if (!reply.keys)
      repliesSent_.push_back(
          {std::chrono::duration_cast<Milliseconds>(now - reply.asked), std::move(reply.bytes)});
    delayedReplies_.pop_front();
  }
}

std::string PtySession::repliesSentLaterThan(Milliseconds after) const {
  std::string bytes;
  for (const SentReply& reply : repliesSent_)
    if (reply.afterQuestion > after) bytes += reply.bytes;
  return bytes;
}

void PtySession::send(std::string_view bytes) {
  // A terminal sends a reply whole: keys typed while its first piece is out follow the rest.
  if (!delayedReplies_.empty() && delayedReplies_.front().secondPiece) {
    auto after = delayedReplies_.begin() + 1;
    while (after != delayedReplies_.end() && after->keys) ++after;
    delayedReplies_.insert(after, {delayedReplies_.front().due, std::string(bytes), false, true});
  } else {
    input_.queue(bytes);
  }
  flushInput();
}

void PtySession::sendKeys(const std::vector<std::string>& keys, Milliseconds pause) {
  for (const std::string& key : keys) {
    send(key);
    const auto until = Clock::now() + pause;
    while (Clock::now() < until) pump(timeLeft(until));
  }
}

void PtySession::flushInput() {
  releaseDueReplies();
  input_.writeTo(pty_.masterFd());
}

void PtySession::handleOutput(const char* bytes, std::size_t length) {
  output_.append(bytes, length);
  // libvterm gets the bytes up to the end of each query before the family's reply is
  // queued, so replies go back in the order of the queries, libvterm's own included.
  std::string screen;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::optional<std::string> reply = replies_.feed(bytes[i], screen)) {
      screen_.feed(screen);
      screen.clear();
      queueReply(*reply);
    }
  }
  screen_.feed(screen);
}

bool PtySession::pump(Milliseconds timeout) {
  const int master = pty_.masterFd();
  if (master < 0) {
    // Hung up: nothing more comes, but the waits still look at the child now and then.
    std::this_thread::sleep_for(std::min(timeout, PollSlice));
    return false;
  }
  const auto deadline = Clock::now() + timeout;
  bool gotOutput = false;
  for (;;) {
    flushInput();
    pollfd fd{master, static_cast<short>(POLLIN | (input_.hasPending() ? POLLOUT : 0)), 0};
    // Once output has come, only what is ready now is read, so callers see it at once.
    const Milliseconds wait = gotOutput ? Milliseconds{0} : std::min(timeLeft(deadline), PollSlice);
    const int ready = poll(&fd, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) return gotOutput;
    if (ready > 0 && (fd.revents & POLLIN)) {
      std::array<char, 65536> buffer;
      const ssize_t got = read(master, buffer.data(), buffer.size());
      if (got > 0) {
        handleOutput(buffer.data(), static_cast<std::size_t>(got));
        gotOutput = true;
        continue;
      }
    }
    if (ready > 0 && (fd.revents & POLLOUT)) continue;
    if (gotOutput) return true;
    if (program_.reap(false) || Clock::now() >= deadline) return false;
  }
}

std::string PtySession::inputLeftBehind(Milliseconds wait) {
  const auto until = Clock::now() + wait;
  while (Clock::now() < until) {
    flushInput();
    std::array<char, 4096> buffer;
    const ssize_t got = read(pty_.masterFd(), buffer.data(), buffer.size());
    if (got > 0) handleOutput(buffer.data(), static_cast<std::size_t>(got));
    poll(nullptr, 0, 5);
  }
  // Out of canonical mode, a line not yet ended can be read too.
  termios settings{};
  if (tcgetattr(pty_.slaveFd(), &settings) != 0) return {};
  termios reading = settings;
  reading.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  reading.c_cc[VMIN] = 0;
  reading.c_cc[VTIME] = 0;
  tcsetattr(pty_.slaveFd(), TCSANOW, &reading);
  std::string left;
  std::array<char, 4096> buffer;
  ssize_t got = 0;
  while ((got = read(pty_.slaveFd(), buffer.data(), buffer.size())) > 0)
    left.append(buffer.data(), static_cast<std::size_t>(got));
  tcsetattr(pty_.slaveFd(), TCSANOW, &settings);
  return left;
}

void PtySession::resize(int rows, int columns) {
  // The emulator first, so that what the program draws after SIGWINCH lands at the new size.
  screen_.resize({.rows = rows, .columns = columns});
  pty_.resize({.rows = rows, .columns = columns});
}

void PtySession::sendSignal(int signal) { program_.sendSignal(signal); }

void PtySession::hangUp() { pty_.closeMaster(); }

std::optional<termios> PtySession::terminalSettings() const {
  termios settings{};
  if (pty_.slaveFd() < 0 || tcgetattr(pty_.slaveFd(), &settings) != 0) return std::nullopt;
  return settings;
}

}  // namespace e2e
