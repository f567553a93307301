#include "app/password_input.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "support/output_capture.h"

namespace {

using Status = app::PasswordLine::Status;

// A pipe holding `input`, its writing end closed: the reader sees the end after it.
class InputPipe {
 public:
  explicit InputPipe(const std::string& input) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    readFd_ = fds[0];
    // Nobody reads yet, so the input must fit in the pipe's buffer or this write would block; the
    // longest one here is 5005 bytes.
    if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      throw std::runtime_error("pipe write failed");
    ::close(fds[1]);
  }
  ~InputPipe() { ::close(readFd_); }
  InputPipe(const InputPipe&) = delete;
  InputPipe& operator=(const InputPipe&) = delete;
  [[nodiscard]] int fd() const { return readFd_; }

  // What is left unread.
  std::string rest() const {
    std::string left;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(readFd_, buffer, sizeof buffer)) > 0)
      left.append(buffer, static_cast<std::size_t>(n));
    return left;
  }

 private:
  int readFd_ = -1;
};

TEST(ReadPasswordLine, TakesOneLineOfAtMostEightFieldCharacters) {
  struct Case {
    const char* name;
    std::string input;
    Status status;
    std::string password;
    std::string rest;  // what the program after it still reads
  };
  // In the second CR case, one CR belongs to the line end and the other counts as content, so
  // "abcdefg\r" is eight characters and is refused for the character, not the length. The 0 byte
  // case passes its length, 5, because a plain literal would stop at "ab".
  const std::vector<Case> cases = {
      {"line end", "abc\nnext", Status::Read, "abc", "next"},
      {"CR LF line end", "abc\r\nnext", Status::Read, "abc", "next"},
      {"end of input without a line end", "abc", Status::Read, "abc", ""},
      {"eight characters, spaces and symbols kept", " a!+; ~\x7E\n", Status::Read, " a!+; ~~", ""},
      {"eight characters and CR LF", "abcdefgh\r\n", Status::Read, "abcdefgh", ""},
      {"an empty line is the empty password", "\nabc\n", Status::Read, "", "abc\n"},
      {"nothing at all", "", Status::Missing, "", ""},
      {"nine characters: refused, not cut", "abcdefghi\nnext", Status::TooLong, "", "next"},
      {"a line past the 4 KiB drain limit is refused", std::string(5000, 'x') + "\nnext",
       Status::TooLong, "", ""},
      {"a second CR", "abcdefg\r\r\n", Status::BadCharacter, "", ""},
      {"a tab", "ab\tc\n", Status::BadCharacter, "", ""},
      {"a control character", "ab\x03\n", Status::BadCharacter, "", ""},
      {"DEL", "ab\x7F\n", Status::BadCharacter, "", ""},
      {"UTF-8", "caf\xC3\xA9\n", Status::BadCharacter, "", ""},
      {"a 0 byte", std::string("ab\0c\n", 5), Status::BadCharacter, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InputPipe input(c.input);
    app::PasswordLine line;
    app::readPasswordLine(input.fd(), line);
    EXPECT_EQ(line.status, c.status);
    EXPECT_EQ(std::string(line.text.data()), c.password);
    EXPECT_EQ(line.text.back(), '\0');
    // The 5005-byte case is left out: its line is longer than the reader drains, so part of it
    // stays in the pipe and its rest field is not compared.
    if (c.input.size() < 4096) {
      EXPECT_EQ(input.rest(), c.rest);
    }
  }
}

// A standard input that cannot be read says why: nohup leaves a terminal's standard input
// on /dev/null opened for writing only, where a read gives only EBADF.
TEST(ReadPasswordLine, AnUnreadableInputSaysWhy) {
  const std::string writable = ::testing::TempDir() + "password_input_write_only";
  struct Case {
    const char* name;
    const char* path;
    int flags;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"/dev/null for writing only, as nohup leaves it", "/dev/null", O_WRONLY,
       "it is /dev/null, open for writing only (as nohup leaves it)"},
      {"another file for writing only", writable.c_str(), O_WRONLY | O_CREAT,
       "it is open for writing only"},
      {"a directory", "/", O_RDONLY | O_DIRECTORY, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ::open(c.path, c.flags | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    app::PasswordLine line;
    app::readPasswordLine(fd, line);
    EXPECT_EQ(line.status, Status::ReadFailed);
    EXPECT_EQ(app::passwordLineProblem(line, fd),
              std::string("cannot read the password from standard input: ") + c.reason);
    ::close(fd);
  }
  ::unlink(writable.c_str());
}

// Standard input that another program left non-blocking (as the shell's terminal may be)
// is waited on: the line typed a moment later is read, not refused as unavailable.
TEST(ReadPasswordLine, ANonBlockingInputIsWaitedFor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  const pid_t typist = ::fork();
  ASSERT_GE(typist, 0);
  if (typist == 0) {
    ::close(fds[0]);
    ::usleep(300'000);  // long after the read began, so that it finds nothing at first
    const char typed[] = "s3cr3t\n";
    _exit(::write(fds[1], typed, sizeof typed - 1) == sizeof typed - 1 ? 0 : 1);
  }
  ::close(fds[1]);
  app::PasswordLine line;
  app::readPasswordLine(fds[0], line);
  int typistStatus = -1;
  ::waitpid(typist, &typistStatus, 0);
  EXPECT_EQ(line.status, Status::Read) << app::passwordLineProblem(line, fds[0]);
  EXPECT_EQ(std::string(line.text.data()), "s3cr3t");
  ::close(fds[0]);
}

// The caller's line is the only copy of the password: it cannot be copied or moved, and
// its bytes are wiped when it goes.
TEST(ReadPasswordLine, TheLineIsTheOnlyCopyAndWipesItself) {
  static_assert(!std::is_copy_constructible_v<app::PasswordLine> &&
                !std::is_move_constructible_v<app::PasswordLine> &&
                !std::is_copy_assignable_v<app::PasswordLine> &&
                !std::is_move_assignable_v<app::PasswordLine>);
  // The test owns these bytes, so they can still be examined after the object in them is
  // destroyed.
  alignas(app::PasswordLine) std::array<unsigned char, sizeof(app::PasswordLine)> storage{};
  auto* line = new (storage.data()) app::PasswordLine;
  const InputPipe input("s3cr3t\n");
  app::readPasswordLine(input.fd(), *line);
  ASSERT_EQ(std::string(line->text.data()), "s3cr3t");
  line->~PasswordLine();
  // Built with an explicit size so that zero bytes don't end the search early. Four of the six
  // characters are enough to catch a password wiped only in part.
  const std::string left(reinterpret_cast<const char*>(storage.data()), storage.size());
  EXPECT_EQ(left.find("s3cr"), std::string::npos);
}

// Typed on a terminal: a prompt, no echo of the characters, and the terminal's settings
// as they were afterwards.
TEST(ReadPasswordLine, TypedOnATerminalIsNotEchoed) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios before {};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  // If echo were already off, the child would type at once and the checks below would prove
  // nothing.
  ASSERT_NE(before.c_lflag & ECHO, 0u) << "a fresh terminal echoes";

  // Typed before the read starts would be flushed with the mode change, so type from a
  // child once echo is off.
  const pid_t typist = ::fork();
  ASSERT_GE(typist, 0);
  if (typist == 0) {
    struct termios now {};
    // Waits about one second at most (500 times 2 ms), then types anyway so that the parent is not
    // left waiting for input.
    for (int i = 0; i < 500; ++i) {
      if (::tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) == 0) break;
      ::usleep(2000);
    }
    // Enter sends CR, which the terminal's default input mode turns into the newline that ends the
    // line.
    const char typed[] = "s3cr3t\r";
    // _exit keeps the child from running the test program's exit handlers or flushing its copied
    // output buffers.
    _exit(::write(master, typed, sizeof typed - 1) == sizeof typed - 1 ? 0 : 1);
  }
  support::OutputCapture capturedErr(STDERR_FILENO);
  app::PasswordLine line;
  app::readPasswordLine(slave, line);
  const std::string prompt = capturedErr.finish();
  int typistStatus = -1;
  ::waitpid(typist, &typistStatus, 0);

  EXPECT_EQ(line.status, Status::Read);
  EXPECT_EQ(std::string(line.text.data()), "s3cr3t");
  EXPECT_EQ(prompt, "Password (at most 8 characters): \n");
  // What the terminal showed: nothing of the password.
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::string screen;
  char buffer[256];
  ssize_t n = 0;
  // The slave is still open, so a blocking read would hang once the screen output ran out;
  // non-blocking, it returns -1 and ends the loop.
  while ((n = ::read(master, buffer, sizeof buffer)) > 0)
    screen.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(screen.find("s3cr3t"), std::string::npos) << screen;
  struct termios after {};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ::close(slave);
  ::close(master);
}

}  // namespace
