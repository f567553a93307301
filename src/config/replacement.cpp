#include "config/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "config/display_name.h"
#include "config/interrupted_replacement.h"
#include "config/target_name_resolution.h"
#include "posix/posix_file.h"

namespace config {
namespace {

// Errors of link() that mean "no hard links here" rather than "this cannot work".
bool linksUnsupported(int error) {
  // EMLINK belongs here because a file at its link limit can still be renamed, which adds no link.
  return error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == EXDEV;
}

// The mount a name is reached through, where the kernel tells it (Linux 5.8 on).
std::optional<std::uint64_t> mountOf(const char* name) {
  struct statx info {};
  if (::statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) != 0 ||
      (info.stx_mask & STATX_MNT_ID) == 0)
    return std::nullopt;
  return info.stx_mnt_id;
}

}  // namespace

// The directory that holds `path`'s entry.
std::string directoryOf(std::string_view path) {
  // "a" gives ".", "/a" gives "/" and "/d/a" gives "/d".
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// File systems without the flag get a check first; nothing else creates the names it is
// used for during a run.
int renameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // lstat sees a dangling symbolic link as an existing name too. EEXIST matches what renameat2
  // reports for a taken name.
  struct stat existing {};
  if (::lstat(to, &existing) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

std::optional<Failure> syncDirectory(const std::string& directory, int opened) {
  const auto failure = [&directory](posix::SystemError error) {
    return Failure{"Could not flush directory " + displayName(directory) +
                   " to disk: " + error.reason()};
  };
  posix::FileDescriptor ownFd;
  if (opened < 0) {
    ownFd = posix::FileDescriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!ownFd.isOpen()) return failure(posix::SystemError{errno});
    opened = ownFd.get();
  }
  // EINVAL: the file system has nothing to flush for a directory.
  if (::fsync(opened) != 0 && errno != EINVAL) return failure(posix::SystemError{errno});
  return std::nullopt;
}

std::optional<Failure> whyNotReplaceable(const std::string& name, const std::string& path,
                                         const struct stat& target, dev_t copyDevice) {
  const std::string cannot = "Cannot replace " + displayName(name) + ": ";
  const std::string directory = directoryOf(path);
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return Failure{cannot + "its directory " + displayName(directory) + " is not writable (" +
                   posix::SystemError{errno}.reason() + ")"};
  // In a sticky directory (a shared one, as /tmp) only the owner of an entry or of the
  // directory may replace it: the copy could not take the target's name, and the backup's
  // second name of the target would stay, for this user, beyond removing.
  struct stat folder {};
  if (::stat(directory.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
      ::geteuid() != 0 && target.st_uid != ::geteuid() && folder.st_uid != ::geteuid())
    return Failure{cannot + "its directory " + displayName(directory) +
                   " lets only the owner of a file replace it, and this user owns neither"};
  const std::string holds = std::string(", which holds ") + WorkingCopyName + " and " + BackupName;
  if (target.st_dev != copyDevice)
    return Failure{cannot + "it is on another file system than the current directory" + holds};
  // A bind mount shows the same file system under another mount, and link() and rename()
  // refuse to cross mounts as they refuse to cross file systems.
  const auto targetMount = mountOf(path.c_str());
  const auto currentMount = mountOf(".");
  if (targetMount && currentMount && *targetMount != *currentMount)
    return Failure{cannot + "it is on another mount than the current directory" + holds};
  return std::nullopt;
}

Outcome<BackupOutcome> backUpTarget(const std::string& path, const struct stat* olderBackup,
                                    const struct stat& copy) {
  const auto refused = [](std::string why) {
    return Failure{std::move(why), Failure::Kind::BackupRefused};
  };
  const bool isOlderReadOnly = olderBackup != nullptr && S_ISREG(olderBackup->st_mode) &&
                               isMarkedReadOnly(olderBackup->st_mode);
  if (isOlderReadOnly)
    return refused(std::string("the older ") + BackupName +
                   " has no write permission, and is kept");
  // An older backup goes first, whether or not it exists. One that stays (a directory)
  // is why the name cannot be taken.
  const int unlinkError = ::unlink(BackupName) == 0 ? 0 : errno;
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, BackupName, 0) == 0) return BackupOutcome::Linked;
  if (const int error = errno; !linksUnsupported(error))
    return refused(unlinkError != 0 && unlinkError != ENOENT
                       ? std::string("the older ") + BackupName + " cannot be deleted (" +
                             posix::SystemError{unlinkError}.reason() + ")"
                       : posix::SystemError{error}.reason());
  // Names move from here on: the record that says which file is which is on the disk first.
  if (const auto error = writeIntentRecord(path, copy))
    return refused(std::string("cannot write ") + IntentRecordName + " (" + error->reason() + ")");
  return BackupOutcome::Recorded;
}

int exchangeWithCopy(const std::string& path) {
  return ::renameat2(AT_FDCWD, WorkingCopyName, AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
}

bool exchangeUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The target's name is empty from this rename on until the copy takes it.
std::optional<Failure> renameTargetToBackup(const std::string& path) {
  if (renameNoReplace(path.c_str(), BackupName) == 0) return std::nullopt;
  Failure refused{posix::SystemError{errno}.reason(), Failure::Kind::BackupRefused};
  removeIntentRecord();
  return refused;
}

bool undoBackup(BackupOutcome backup, const std::string& path, const struct stat& target) {
  if (backup == BackupOutcome::Recorded) {
    removeIntentRecord();
    return true;
  }
  struct stat current {};
  if (::lstat(BackupName, &current) != 0 || !sameFile(current, target)) return false;
  switch (backup) {
    case BackupOutcome::Linked:
      return ::unlink(BackupName) == 0;
    case BackupOutcome::Renamed:
      if (renameNoReplace(BackupName, path.c_str()) != 0) return false;
      removeIntentRecord();
      return true;
    case BackupOutcome::Recorded:
      break;
  }
  return false;
}

std::optional<Failure> syncReplacedDirectories(std::string_view path, int currentDirectory) {
  const std::string targetDirectory = directoryOf(path);
  const int targetDirectoryFd = targetDirectory == "." ? currentDirectory : -1;
  if (auto failure = syncDirectory(targetDirectory, targetDirectoryFd)) return failure;
  struct stat here {
  }, there{};
  const bool isSameDirectory =
      targetDirectory == "." ||
      (::stat(".", &here) == 0 && ::stat(targetDirectory.c_str(), &there) == 0 &&
       sameFile(here, there));
  if (isSameDirectory) return std::nullopt;
  return syncDirectory(".", currentDirectory);
}

}  // namespace config
