#include "posix/posix_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace posix {

std::string SystemError::reason() const { return std::strerror(number); }

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test, a self-move would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::optional<SystemError> FileDescriptor::close() {
  if (fd_ < 0) return std::nullopt;
  // release() empties the object first, so the destructor cannot close the number again, even when
  // this close fails.
  if (::close(release()) != 0) return SystemError{errno};
  return std::nullopt;
}

std::optional<SystemError> writeAll(int fd, const void* data, std::size_t size, off_t offset) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, bytes, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError{errno};
    }
    // Trying again after zero bytes could loop forever.
    if (n == 0) return SystemError{EIO};
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return std::nullopt;
}

std::optional<SystemError> writeAllToStream(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // The poll result is not needed: after a timeout or an error the next write() decides.
        pollfd out{fd, POLLOUT, 0};
        ::poll(&out, 1, 100);
        continue;
      }
      return SystemError{errno};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

ReadResult readAll(int fd, void* data, std::size_t size, off_t offset) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  ReadResult result;
  while (result.count < size) {
    // With size 100 and offset 4096, a first read of 60 bytes leaves 40 to ask for at 4156.
    const ssize_t n = ::pread(fd, bytes + result.count, size - result.count,
                              offset + static_cast<off_t>(result.count));
    if (n < 0) {
      if (errno == EINTR) continue;
      // count keeps the bytes that arrived before the failure.
      result.error = SystemError{errno};
      return result;
    }
    if (n == 0) break;
    result.count += static_cast<std::size_t>(n);
  }
  return result;
}

ReadResult readNext(int fd, void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return {static_cast<std::size_t>(n), std::nullopt};
    if (errno != EINTR) return {0, SystemError{errno}};
  }
}

int readTerminalMode(int fd, termios& mode) {
  int result = 0;
  do {
    result = ::tcgetattr(fd, &mode);
  } while (result != 0 && errno == EINTR);
  return result;
}

namespace {

bool isTerminalOpenedAs(int fd, int accessMode) {
  if (::isatty(fd) == 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ((flags & O_ACCMODE) == O_RDWR || (flags & O_ACCMODE) == accessMode);
}

}  // namespace

bool isReadableTerminal(int fd) { return isTerminalOpenedAs(fd, O_RDONLY); }

bool isWritableTerminal(int fd) { return isTerminalOpenedAs(fd, O_WRONLY); }

bool sameTerminal(int first, int second) {
  struct stat a {};
  struct stat b {};
  if (::isatty(first) == 0 || ::isatty(second) == 0) return false;
  if (::fstat(first, &a) != 0 || ::fstat(second, &b) != 0) return false;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

bool standardStreamsAreOneTerminal() {
  return isReadableTerminal(STDIN_FILENO) && isWritableTerminal(STDOUT_FILENO) &&
         sameTerminal(STDIN_FILENO, STDOUT_FILENO);
}

FileDescriptor openControllingTerminal() {
  int fd = -1;
  do {
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return FileDescriptor(fd);
}

int setTerminalMode(int fd, int when, const termios& mode) {
  int result = 0;
  do {
    result = ::tcsetattr(fd, when, &mode);
  } while (result != 0 && errno == EINTR);
  return result;
}

DirectoryStream openDirectory(const std::string& path) {
  return DirectoryStream(::opendir(path.c_str()));
}

std::optional<std::string> readRegularFileStart(const std::string& path, std::size_t maxBytes) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  // The order matters: status is filled only once fstat succeeds on an open descriptor.
  if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  std::string bytes(std::min(static_cast<std::size_t>(status.st_size), maxBytes), '\0');
  const ReadResult read = readNext(file.get(), bytes.data(), bytes.size());
  if (read.error) return std::nullopt;
  // Drops the unused zero bytes when the read gave less than the size fstat reported.
  bytes.resize(read.count);
  return bytes;
}

}  // namespace posix
