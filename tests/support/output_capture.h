#pragma once

// What a piece of code writes to standard output or standard error, caught through a pipe
// while the code runs in this process.

#include <cstddef>
#include <functional>
#include <string>

namespace support {

// Points `fd` (STDOUT_FILENO or STDERR_FILENO) at a pipe until finish() or destruction,
// which put the stream back. The pipe is enlarged to 1 MiB and read in this thread, so the
// code under test may write that much before it would wait for the test to read.
// Throws std::runtime_error when no pipe can be made, which fails the test.
class OutputCapture {
 public:
  explicit OutputCapture(int fd);
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // How many bytes reached the stream so far (stdio's buffers flushed first).
  [[nodiscard]] std::size_t byteCount();
  // Puts the stream back and gives everything written to it.
  [[nodiscard]] std::string finish();

 private:
  void collect();
  void restore();

  int fd_;
  int savedFd_ = -1;
  int readEnd_ = -1;
  std::string text_;
};

// Everything `body` writes to standard output.
[[nodiscard]] std::string captureStdout(const std::function<void()>& body);

}  // namespace support
