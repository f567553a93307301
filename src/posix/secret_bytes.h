#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// Memory that held a secret (a password's scan codes, or a whole file that holds them) is
// wiped once it has been used, with explicit_bzero: a plain memset before the memory goes
// is a dead store the compiler may drop.
namespace posix {

// Wipes a buffer when it goes out of scope, on every way out of a function.
class WipedOnExit {
 public:
  WipedOnExit(void* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  // Nothing to wipe where nothing was held (a buffer that was never made passes null).
  ~WipedOnExit() {
    if (bytes_ != nullptr) ::explicit_bzero(bytes_, size_);
  }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  void* bytes_;
  std::size_t size_;
};

// The string's bytes wiped, then the string emptied (its memory is kept for reuse).
inline void wipe(std::string& text) {
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace posix
