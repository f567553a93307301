// Preloaded into the program (LD_PRELOAD): a read from a terminal whose echo is off (the
// program has claimed it, raw for the full screen or quiet for the password) that brings a
// '#' overflows the stack, as a deep recursion in the program would. Every other read is
// the C library's.

#include <dlfcn.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

volatile int depthLimit = 1 << 30;

// Each frame is kept: its bytes are read after the call.
[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth >= depthLimit) return 0;
  return recurse(depth + 1) + frame[0];
}

// A small limit first, so that the overflow comes soon also where the stack is unlimited.
[[noreturn]] void overflowTheStack() {
  rlimit stack{};
  getrlimit(RLIMIT_STACK, &stack);
  stack.rlim_cur = 4 * 1024 * 1024;
  setrlimit(RLIMIT_STACK, &stack);
  static_cast<void>(recurse(0));
  _exit(99);  // not reached: the stack ran out
}

bool echoOff(int fd) {
  termios settings{};
  return tcgetattr(fd, &settings) == 0 && (settings.c_lflag & ECHO) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  static const auto next = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  const ssize_t got = next(fd, buffer, size);
  if (got > 0 && std::memchr(buffer, '#', static_cast<size_t>(got)) != nullptr && echoOff(fd))
    overflowTheStack();
  return got;
}
