#include "config/working_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace config {
namespace {

std::string reason(int error) { return posix::SystemError{error}.reason(); }

}  // namespace

std::optional<Failure> WorkingCopy::removeLeftover(const std::string& path,
                                                   const std::string& shown) {
  struct stat stale {};
  if (::lstat(path.c_str(), &stale) != 0 || (!S_ISREG(stale.st_mode) && !S_ISLNK(stale.st_mode)))
    return std::nullopt;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return Failure{"Could not remove the old " + shown + ": " + reason(errno)};
  return std::nullopt;
}

std::optional<Failure> WorkingCopy::create(const std::string& path, const std::string& shown,
                                           const std::string& creating) {
  forget();
  if (auto failure = removeLeftover(path, shown)) return failure;
  posix::FileDescriptor file(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.isOpen()) return Failure{creating + ": " + reason(errno)};
  struct stat made {};
  if (::fstat(file.get(), &made) != 0) {
    Failure failure{creating + ": " + reason(errno)};
    // Its identity is unknown, but the name is this copy: just made, exclusively, while
    // the edit's locks are held.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      failure.message += "; " + shown + " could not be deleted either: " + reason(errno);
    return failure;
  }
  path_ = path;
  shown_ = shown;
  file_ = std::move(file);
  made_ = made;
  return std::nullopt;
}

bool WorkingCopy::isAtItsName(struct stat* seen) const {
  struct stat current {};
  const bool isOwn = exists() && ::lstat(path_.c_str(), &current) == 0 &&
                     current.st_dev == made_.st_dev && current.st_ino == made_.st_ino;
  if (seen != nullptr) *seen = current;
  return isOwn;
}

int WorkingCopy::deleteAndClose() {
  // Closed only afterwards, so that its inode number cannot have gone to another file
  // that someone put under the name.
  const int error = isAtItsName() && ::unlink(path_.c_str()) != 0 ? errno : 0;
  forget();
  return error == ENOENT ? 0 : error;
}

std::optional<Failure> WorkingCopy::discard() {
  const int error = deleteAndClose();
  if (error != 0) return Failure{"Could not delete " + shown_ + ": " + reason(error)};
  return std::nullopt;
}

Failure WorkingCopy::discardAfter(Failure failure) {
  if (const int error = deleteAndClose(); error != 0)
    failure.message += "; " + shown_ + " could not be deleted either: " + reason(error);
  return failure;
}

std::optional<posix::SystemError> WorkingCopy::closeWritten() {
  posix::FileDescriptor held(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
  if (!held.isOpen()) return posix::SystemError{errno};
  auto error = file_.close();
  // Held also when the close failed, so that the copy can still be told by its identity.
  file_ = std::move(held);
  return error;
}

void WorkingCopy::forget() { file_ = posix::FileDescriptor(); }

}  // namespace config
