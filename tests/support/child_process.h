#pragma once

// Running part of a test in a forked child that may give up privileges or have system
// calls fail, without changing the test process itself.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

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

// From now on every call of system call `number` in this process fails with `error`, through
// a seccomp filter; false when the filter could not be installed.
[[nodiscard]] bool failSystemCall(long number, int error);

}  // namespace support
