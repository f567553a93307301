#pragma once

// Bytes for the program under test (keys and the terminal's replies), written to the pty
// as far as its input queue takes them, the rest kept for the next try, so that a program
// that does not read cannot block the test.

#include <string>
#include <string_view>

namespace e2e {

class InputQueue {
 public:
  void queue(std::string_view bytes);
  // Writes what is queued to `fd` (non-blocking) until it takes no more.
  void writeTo(int fd);
  [[nodiscard]] bool hasPending() const { return !pending_.empty(); }
  // Everything ever queued, in order.
  [[nodiscard]] const std::string& log() const { return log_; }

 private:
  std::string log_;
  std::string pending_;  // queued but not yet accepted by the pty
};

}  // namespace e2e
