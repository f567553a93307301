#include "config/regular_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "config/target_name_resolution.h"

namespace config {
namespace {

Failure systemFailure(int error, Failure::Kind kind = Failure::Kind::Other) {
  return {std::strerror(error), kind, error};
}

}  // namespace

Outcome<RegularFile> openRegularFile(const std::string& path, int flags) {
  using Kind = Failure::Kind;
  if (path.empty() || path.find('\0') != std::string::npos) return Failure{"not a valid file name"};
  const Failure notRegular{"not a regular file"};
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    const int error = errno;
    return systemFailure(error, error == ENOENT ? Kind::NotFound : Kind::Other);
  }
  if (!S_ISREG(before.st_mode)) return notRegular;
  RegularFile opened;
  opened.file =
      posix::FileDescriptor(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.file.isOpen())
    return systemFailure(
        errno, isMarkedReadOnly(before.st_mode) ? Kind::MarkedReadOnly : Kind::OpenFailed);
  if (::fstat(opened.file.get(), &opened.info) != 0) return systemFailure(errno, Kind::CannotRead);
  if (!S_ISREG(opened.info.st_mode)) return notRegular;
  return opened;
}

}  // namespace config
