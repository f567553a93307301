#include "app/password_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "config/ascii.h"
#include "posix/posix_file.h"
#include "screen/terminal/program_endings.h"

namespace app {
namespace {

// Enough for any line a terminal hands over in canonical mode; past it a line is thrown
// away unread rather than waiting for an end that may never come.
constexpr std::size_t DrainLimit = 4096;

// Turns the terminal's echo off for the guard's lifetime. A signal that ends the program
// meanwhile puts it back; a stop (Ctrl-Z) puts it back until the program goes on.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    struct termios settings {};
    if (posix::readTerminalMode(fd, settings) != 0) return;
    saved_ = settings;
    settings.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    claim_.emplace(fd, fd, saved_, settings);
    if (posix::setTerminalMode(fd, TCSAFLUSH, settings) == 0) fd_ = fd;
  }
  ~EchoOff() {
    // No stop may take the terminal "again" between the restore and the unregistering.
    const terminal::SignalHold hold;
    if (fd_ >= 0) (void)posix::setTerminalMode(fd_, TCSAFLUSH, saved_);
    claim_.reset();
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_ = -1;
  struct termios saved_ {};
  std::optional<terminal::TerminalClaim> claim_;
};

// One byte at a time, so that nothing behind the line is taken from the input.
// 1 for a byte, 0 at the end, -1 on an error.
int readByte(int fd, char& byte) {
  for (;;) {
    const ssize_t n = ::read(fd, &byte, 1);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

PasswordLine::Status readLine(int fd, PasswordLine& line) {
  // The characters, a possible "\r" before the "\n", and one more to see a long line.
  std::array<char, PasswordLength + 2> kept{};
  std::size_t length = 0;
  std::size_t total = 0;
  bool sawAnything = false;
  PasswordLine::Status status = PasswordLine::Status::Read;
  char byte = 0;
  for (;;) {
    const int got = readByte(fd, byte);
    if (got < 0) {
      status = PasswordLine::Status::ReadFailed;
      break;
    }
    if (got == 0) break;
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

}  // namespace

PasswordLine::~PasswordLine() { ::explicit_bzero(text.data(), text.size()); }

void readPasswordLine(int fd, PasswordLine& line) {
  line.status = PasswordLine::Status::Missing;
  ::explicit_bzero(line.text.data(), line.text.size());
  if (::isatty(fd) != 0) {
    {
      // Echo goes off before the prompt shows, so nothing typed after it is echoed.
      const EchoOff echoOff(fd);
      std::fputs("Password (at most 8 characters): ", stderr);
      std::fflush(stderr);
      line.status = readLine(fd, line);
    }
    std::fputs("\n", stderr);  // the user's Enter was not echoed
  } else {
    line.status = readLine(fd, line);
  }
}

const char* passwordLineProblem(PasswordLine::Status status) {
  switch (status) {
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
      return "cannot read the password from standard input";
  }
  return "";
}

}  // namespace app
