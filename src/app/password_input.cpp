#include "app/password_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "config/ascii.h"
#include "posix/posix_file.h"
#include "posix/program_endings.h"

namespace app {
namespace {

// Enough for any line a terminal hands over in canonical mode; past it a line is thrown
// away unread rather than waiting for an end that may never come.
constexpr std::size_t DrainLimit = 4096;

constexpr const char* PromptText = "Password (at most 8 characters): ";
// After a stop the line typed so far is gone (thrown away so that the shell does not get
// it), so the user is told to start again.
constexpr const char* DiscardedText =
    "razereze: what was typed before the stop was discarded; type the password again\n";

// What the prompt turns off.
constexpr tcflag_t EchoFlags = ECHO | ECHOE | ECHOK | ECHONL;

// Retried when a stop or a continue interrupts it (a background job is stopped by
// SIGTTOU until `fg`); `settings` gives the settings to set at each try, since a stop
// changes them.
template <typename Settings>
bool setTerminal(int fd, int when, Settings settings) {
  for (;;) {
    const termios wanted = settings();
    if (::tcsetattr(fd, when, &wanted) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Turns the terminal's echo off for the guard's lifetime. A signal that ends the program
// meanwhile puts it back; a stop (Ctrl-Z) puts it back until the program goes on. Either
// throws away what was typed first, so that no part of the password reaches the shell.
// After a stop the user's settings are the ones the shell left at `fg`.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    if (posix::readTerminalMode(fd, user_) != 0) return;
    program_ = user_;
    program_.c_lflag &= ~EchoFlags;
    claim_.emplace(fd, fd, user_, program_);
    // An ending or a stop leaves the prompt's line, so that the shell's next line starts
    // on a line of its own.
    claim_->setBytes("", "\n");
    claim_->discardInputWhenLeaving();
    claim_->followTerminalSettings(EchoFlags);
    if (setTerminal(fd, TCSAFLUSH, [this] { return current().program; })) fd_ = fd;
  }
  ~EchoOff() {
    // No stop may take the terminal "again" between the restore and the unregistering.
    const posix::SignalHold hold;
    if (fd_ >= 0) setTerminal(fd_, TCSAFLUSH, [this] { return current().user; });
    claim_.reset();
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  [[nodiscard]] posix::TerminalClaim::Settings current() const {
    if (claim_ && claim_->registered()) return claim_->settings();
    return {user_, program_};
  }

  int fd_ = -1;
  struct termios user_ {};
  struct termios program_ {};
  std::optional<posix::TerminalClaim> claim_;
};

// What a read of the password can meet besides a byte.
enum class ReadEvent { Byte, End, Failed, Resumed };

// A terminal that hung up gives end of input to every read and refuses every request, where
// Ctrl-D at an empty line only ends the input.
bool terminalGone(int fd) {
  struct termios settings {};
  return ::tcgetattr(fd, &settings) != 0 && errno == EIO;
}

// One byte at a time, so that nothing behind the line is taken from the input. On a
// terminal, a stop and `fg` meanwhile are reported (the line typed so far was thrown away
// at the stop), and a terminal that is gone ends the run as a hang-up does, also where
// SIGHUP is ignored (nohup): there is no one left to type the password.
ReadEvent readByte(int fd, bool onTerminal, char& byte, int& error) {
  for (;;) {
    const ssize_t n = ::read(fd, &byte, 1);
    if (n > 0) return ReadEvent::Byte;
    error = errno;
    if (onTerminal && ((n < 0 && error == EIO) || (n == 0 && terminalGone(fd))))
      posix::endAsSignalled(SIGHUP);
    if (n == 0) return ReadEvent::End;
    // A descriptor that another program left non-blocking (the terminal's description is
    // shared with the shell and whatever ran before) is waited on as a blocking read would.
    if (error == EAGAIN || error == EWOULDBLOCK) {
      pollfd input{.fd = fd, .events = POLLIN, .revents = 0};
      if (::poll(&input, 1, -1) >= 0) continue;
      error = errno;
    }
    if (error != EINTR) return ReadEvent::Failed;
    if (onTerminal && posix::takeResumed()) {
      posix::drainSignalWake();
      return ReadEvent::Resumed;
    }
  }
}

void showPrompt() {
  std::fputs(PromptText, stderr);
  std::fflush(stderr);
}

PasswordLine::Status readLine(int fd, bool onTerminal, PasswordLine& line) {
  // The characters, a possible "\r" before the "\n", and one more to see a long line.
  std::array<char, PasswordLength + 2> kept{};
  std::size_t length = 0;
  std::size_t total = 0;
  bool sawAnything = false;
  PasswordLine::Status status = PasswordLine::Status::Read;
  char byte = 0;
  for (;;) {
    const ReadEvent got = readByte(fd, onTerminal, byte, line.readError);
    if (got == ReadEvent::Resumed) {
      ::explicit_bzero(kept.data(), kept.size());
      length = 0;
      total = 0;
      sawAnything = false;
      status = PasswordLine::Status::Read;
      std::fputs(DiscardedText, stderr);
      showPrompt();
      continue;
    }
    if (got == ReadEvent::Failed) {
      status = PasswordLine::Status::ReadFailed;
      break;
    }
    if (got == ReadEvent::End) break;
    sawAnything = true;
    if (byte == '\n') break;
    if (++total > DrainLimit) break;
    if (length < kept.size())
      kept[length++] = byte;
    else
      status = PasswordLine::Status::TooLong;
  }
  byte = 0;
  if (status == PasswordLine::Status::Read && !sawAnything) status = PasswordLine::Status::Missing;
  if (status == PasswordLine::Status::Read && length > 0 && kept[length - 1] == '\r') --length;
  if (status == PasswordLine::Status::Read && length > PasswordLength)
    status = PasswordLine::Status::TooLong;
  for (std::size_t i = 0; status == PasswordLine::Status::Read && i < length; ++i)
    if (!config::ascii::isPrintable(static_cast<std::uint8_t>(kept[i])))
      status = PasswordLine::Status::BadCharacter;
  if (status == PasswordLine::Status::Read) std::memcpy(line.text.data(), kept.data(), length);
  ::explicit_bzero(kept.data(), kept.size());
  return status;
}

// Why a read failed, as the descriptor shows it. EBADF on an open descriptor means it was
// opened for writing only: nohup leaves a terminal's standard input so, on /dev/null.
std::string readFailureReason(int fd, int error) {
  if (error != EBADF) return std::strerror(error);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return "it is closed";
  if ((flags & O_ACCMODE) != O_WRONLY) return std::strerror(error);
  struct stat opened {};
  struct stat null {};
  const bool isNull = ::fstat(fd, &opened) == 0 && ::stat("/dev/null", &null) == 0 &&
                      S_ISCHR(opened.st_mode) && opened.st_rdev == null.st_rdev;
  return isNull ? "it is /dev/null, open for writing only (as nohup leaves it)"
                : "it is open for writing only";
}

}  // namespace

PasswordLine::~PasswordLine() { ::explicit_bzero(text.data(), text.size()); }

void readPasswordLine(int fd, PasswordLine& line) {
  line.status = PasswordLine::Status::Missing;
  line.readError = 0;
  ::explicit_bzero(line.text.data(), line.text.size());
  if (::isatty(fd) != 0) {
    {
      // Echo goes off before the prompt shows, so nothing typed after it is echoed.
      const EchoOff echoOff(fd);
      // A continue seen before the prompt belongs to no line typed at it.
      [[maybe_unused]] const bool earlier = posix::takeResumed();
      showPrompt();
      line.status = readLine(fd, true, line);
    }
    std::fputs("\n", stderr);  // the user's Enter was not echoed
  } else {
    line.status = readLine(fd, false, line);
  }
}

std::string passwordLineProblem(const PasswordLine& line, int fd) {
  switch (line.status) {
    case PasswordLine::Status::Read:
      return "";
    case PasswordLine::Status::Missing:
      return "no password on standard input (--no-password sets an empty one)";
    case PasswordLine::Status::TooLong:
      return "the password is longer than 8 characters";
    case PasswordLine::Status::BadCharacter:
      return "the password holds a character that cannot be typed into the password field "
             "(only printable ASCII, 0x20 to 0x7E)";
    case PasswordLine::Status::ReadFailed:
      return std::string("cannot read the password from standard input: ") +
             readFailureReason(fd, line.readError);
  }
  return "";
}

}  // namespace app
