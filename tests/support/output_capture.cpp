#include "support/output_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace support {

namespace {

constexpr int PipeCapacity = 1 << 20;

void flushStdio() {
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

OutputCapture::OutputCapture(int fd) : fd_(fd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("cannot capture output: pipe: ") + std::strerror(errno));
  // A smaller pipe is kept when the system refuses this size.
  (void)::fcntl(ends[1], F_SETPIPE_SZ, PipeCapacity);
  (void)::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  flushStdio();
  savedFd_ = ::dup(fd_);
  ::dup2(ends[1], fd_);
  ::close(ends[1]);
  readEnd_ = ends[0];
}

OutputCapture::~OutputCapture() { restore(); }

void OutputCapture::collect() {
  if (readEnd_ < 0) return;
  flushStdio();
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(readEnd_, buffer, sizeof buffer);
    if (got > 0) {
      text_.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // empty for now (EAGAIN) or every writer gone (0)
    }
  }
}

void OutputCapture::restore() {
  if (savedFd_ < 0) return;
  collect();
  ::dup2(savedFd_, fd_);
  ::close(savedFd_);
  savedFd_ = -1;
  // The stream was the last writer: what is left in the pipe is read to its end.
  collect();
  ::close(readEnd_);
  readEnd_ = -1;
}

std::size_t OutputCapture::byteCount() {
  collect();
  return text_.size();
}

std::string OutputCapture::finish() {
  restore();
  return text_;
}

std::string captureStdout(const std::function<void()>& body) {
  OutputCapture capture(STDOUT_FILENO);
  body();
  return capture.finish();
}

}  // namespace support
