#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The few POSIX file calls the program needs, with their loops and their clean-up: the
// files of a run and the terminal's output. Below every layer, so that each can use them.
namespace posix {

// The errno of a call that failed.
struct SystemError {
  int number = 0;
  [[nodiscard]] std::string reason() const;
};

// A descriptor closed on every way out, unless it is released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
  [[nodiscard]] int release();
  // Closes it now, for a caller that must know whether the close failed (a file system
  // may report a failed write only there).
  [[nodiscard]] std::optional<SystemError> close();

 private:
  int fd_;
};

// All `size` bytes at `offset`, over short writes and interruptions. A write that takes
// nothing counts as an input/output error.
[[nodiscard]] std::optional<SystemError> writeAll(int fd, const void* data, std::size_t size,
                                                  off_t offset);

// All of `bytes` to a stream (a terminal, a pipe), over short writes and interruptions; a
// descriptor that is non-blocking is waited for, 100 ms at a time.
[[nodiscard]] std::optional<SystemError> writeAllToStream(int fd, std::string_view bytes);

struct [[nodiscard]] ReadResult {
  std::size_t count = 0;  // less than asked only where the file ends
  std::optional<SystemError> error;
};

// Up to `size` bytes at `offset`, over short reads and interruptions; the file position
// does not move.
[[nodiscard]] ReadResult readAll(int fd, void* data, std::size_t size, off_t offset);

// Up to `size` bytes from the file position, as one read() tried again when interrupted:
// 0 bytes at the end of the file.
[[nodiscard]] ReadResult readNext(int fd, void* data, std::size_t size);

// tcgetattr and tcsetattr, tried again when a signal interrupts them: a program started in
// the background is stopped inside tcsetattr until `fg`, and the call fails with EINTR
// where the stop's handler does not restart it. 0 on success, as the calls give.
[[nodiscard]] int readTerminalMode(int fd, termios& mode);
[[nodiscard]] int setTerminalMode(int fd, int when, const termios& mode);

// A terminal on standard input that can be read, and one on standard output that can be
// written: `0>/dev/tty` is a terminal that gives no key, `1</dev/tty` one that shows nothing.
[[nodiscard]] bool isReadableTerminal(int fd);
[[nodiscard]] bool isWritableTerminal(int fd);
// Whether both descriptors lead to the same terminal device.
[[nodiscard]] bool sameTerminal(int first, int second);
// Whether standard input and output are one terminal, readable and writable: a full-screen
// program then uses them, and otherwise the controlling terminal, as dialog(1) and less(1)
// do, so that a caller may redirect either stream.
[[nodiscard]] bool standardStreamsAreOneTerminal();
// The process's controlling terminal (/dev/tty) for reading and writing, closed on exec;
// not open when the process has none.
[[nodiscard]] FileDescriptor openControllingTerminal();

// The first `maxBytes` (or fewer) of a regular file, read with one call; nothing when the
// file cannot be opened or is not a regular file. The open neither waits for a writer (a
// FIFO put in its place) nor makes a terminal the controlling one.
[[nodiscard]] std::optional<std::string> readRegularFileStart(const std::string& path,
                                                              std::size_t maxBytes);

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
// An open directory stream, closed when it goes.
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

// Null when the directory cannot be opened (errno says why).
[[nodiscard]] DirectoryStream openDirectory(const std::string& path);

}  // namespace posix
