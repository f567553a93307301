#include "config/extended_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <vector>

#include "config/display_name.h"
#include "posix/posix_file.h"

namespace config {
namespace {

bool keepsNone(int error) { return error == ENOTSUP || error == ENOSYS; }

// The names, each ended by a 0 byte; nothing when they cannot be listed. A list that grows
// between the two calls is asked for again.
std::optional<std::vector<char>> attributeNames(int fd, int& error) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      error = errno;
      return std::nullopt;
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t listed = size == 0 ? 0 : ::flistxattr(fd, names.data(), names.size());
    if (listed >= 0) {
      names.resize(static_cast<std::size_t>(listed));
      return names;
    }
    if (errno != ERANGE) {
      error = errno;
      return std::nullopt;
    }
  }
}

std::optional<std::vector<char>> attributeValue(int fd, const char* name, int& error) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) {
      error = errno;
      return std::nullopt;
    }
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t read = size == 0 ? 0 : ::fgetxattr(fd, name, value.data(), value.size());
    if (read >= 0) {
      value.resize(static_cast<std::size_t>(read));
      return value;
    }
    if (errno != ERANGE) {
      error = errno;
      return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::string> copyExtendedAttributes(int from, int to) {
  int error = 0;
  const auto names = attributeNames(from, error);
  if (!names) {
    if (keepsNone(error)) return std::nullopt;
    return "the extended attributes: " + posix::SystemError{error}.reason();
  }
  std::optional<std::string> firstFailure;
  for (std::size_t at = 0; at < names->size();) {
    const char* name = names->data() + at;
    const std::string nameText(name);
    at += nameText.size() + 1;
    // One that went since it was listed has nothing to carry over.
    auto value = attributeValue(from, name, error);
    if (!value && error == ENODATA) continue;
    if (value && ::fsetxattr(to, name, value->data(), value->size(), 0) == 0) continue;
    if (value) error = errno;
    if (!firstFailure)
      firstFailure = "the extended attribute " + displayName(nameText) + ": " +
                     posix::SystemError{error}.reason();
  }
  return firstFailure;
}

}  // namespace config
