#pragma once

// Running part of a test in a forked child that may give up privileges or have system
// calls fail, without changing the test process itself.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace support {

inline constexpr uid_t NobodyId = 65534;

// Runs `body` in a forked child and gives back the text it returned, or "child: no pipe"
// and "child: ended abnormally" when the child could not report.
[[nodiscard]] std::string inChild(const std::function<std::string()>& body);

// Permission bits do not stop root, so a child that must be refused by them becomes
// nobody first. Nothing when this process is not root or has become nobody; otherwise an
// error text beginning "SKIP: ".
[[nodiscard]] std::optional<std::string> dropPrivileges();

// Hands `path` to the user a privileged child drops to (nothing to do when not root);
// false when the owner could not be changed.
[[nodiscard]] bool giveToChild(const std::string& path);

// A path of the program at `path` that the user a privileged child drops to can run: `path`
// itself where that user reaches it, else a copy in a directory of its own under $TMPDIR
// (a clone in a directory only its owner may enter, such as root's home, hides the built
// program from everyone else). The copy is removed when the test process ends. An error
// text beginning "SKIP: " when neither is possible.
[[nodiscard]] std::string programTheChildCanRun(const std::string& path);

// From now on every call of system call `number` in this process fails with `error`, through
// a seccomp filter; false when the filter could not be installed.
[[nodiscard]] bool failSystemCall(long number, int error);

// The same for the calls of `number` whose argument `argument` (0-based) has one of the bits
// of `flags` set, as renameat2's RENAME_EXCHANGE, leaving its other calls alone.
[[nodiscard]] bool failSystemCallWithFlags(long number, unsigned argument, std::uint32_t flags,
                                           int error);

// What a program started with pipes for its three standard streams gave back.
struct PipedRun {
  int status = -1;  // its exit status, -1 when it did not exit
  int signal = 0;   // the signal that ended it, when one did
  std::string out;
  std::string err;
  bool inputWritten = false;  // or the child had closed its input before the write
};

// The parent's side of such a run: writes `input` (small enough for the pipe's buffer) to
// the child's standard input and closes it, reads its standard output and error until
// both close or `quietMs` pass without either, closes them, and waits for the child.
[[nodiscard]] PipedRun finishPipedRun(pid_t pid, int inWrite, int outRead, int errRead,
                                      std::string_view input, int quietMs);

}  // namespace support
