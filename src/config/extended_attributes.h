#pragma once

#include <optional>
#include <string>

// The extended attributes of a file (user ones, security labels, ACLs, which the system
// keeps as "system.posix_acl_access" and "system.posix_acl_default"), carried over to the
// file that takes its place.
namespace config {

// Gives the file open as `to` every extended attribute of the file open as `from`, with
// its value. A file system that keeps none (FAT) is no failure. Otherwise, why the first
// attribute that could not be carried over was not ("the extended attribute NAME: reason");
// the others are still tried.
[[nodiscard]] std::optional<std::string> copyExtendedAttributes(int from, int to);

}  // namespace config
