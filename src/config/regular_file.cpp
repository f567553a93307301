/*
 * Opens a path only if it names a regular file, checking by name before the open and by descriptor
 * after it, and reports the first step that failed.
 */
#include "config/regular_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace config {

std::string OpenedRegularFile::reason() const {
  switch (status) {
    case Status::Opened:
      return "";
    case Status::NotValidName:
      return "not a valid file name";
    case Status::NotRegular:
      return "not a regular file";
    case Status::StatFailed:
    case Status::OpenFailed:
    case Status::FstatFailed:
      return std::strerror(error);
  }
  return "";
}

OpenedRegularFile openRegularFile(const std::string& path, int flags) {
  using Status = OpenedRegularFile::Status;
  OpenedRegularFile opened;
  // `error` is passed by value, so errno is saved before dropping the descriptor can change it.
  const auto fail = [&opened](Status status, int error) {
    opened.status = status;
    opened.error = error;
    opened.file = posix::FileDescriptor();
    return std::move(opened);
  };
  // c_str() would end at an embedded 0 and open a different, shorter name.
  if (path.empty() || path.find('\0') != std::string::npos) return fail(Status::NotValidName, 0);
  if (::stat(path.c_str(), &opened.info) != 0) return fail(Status::StatFailed, errno);
  if (!S_ISREG(opened.info.st_mode)) return fail(Status::NotRegular, 0);
  opened.file =
      posix::FileDescriptor(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.file.isOpen()) return fail(Status::OpenFailed, errno);
  struct stat now {};
  if (::fstat(opened.file.get(), &now) != 0) return fail(Status::FstatFailed, errno);
  // From here on info describes the file really open, even if the name has since moved to another.
  opened.info = now;
  if (!S_ISREG(now.st_mode)) return fail(Status::NotRegular, 0);
  opened.status = Status::Opened;
  return opened;
}

}  // namespace config
