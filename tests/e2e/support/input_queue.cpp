#include "input_queue.h"

#include <unistd.h>

namespace e2e {

void InputQueue::queue(std::string_view bytes) {
  log_.append(bytes);
  pending_.append(bytes);
}

void InputQueue::writeTo(int fd) {
  while (!pending_.empty() && fd >= 0) {
    const ssize_t written = write(fd, pending_.data(), pending_.size());
    if (written <= 0) return;  // the pty's input queue is full: retried on the next pump
    pending_.erase(0, static_cast<std::size_t>(written));
  }
}

}  // namespace e2e
