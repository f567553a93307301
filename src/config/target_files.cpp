#include "config/target_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "config/console_lines.h"
#include "config/record_bytes.h"
#include "config/regular_file.h"

namespace config {
namespace {

std::string reason(int error) { return std::strerror(error); }

// No write bit for anyone: the file is marked read-only (FAT shows its read-only
// attribute so). Such a target is refused also where open() would not (root).
bool isMarkedReadOnly(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Loops over short transfers and interruptions; false with errno set on failure.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isAsciiCaseEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// DOS names ignore case and FAT volumes are often mounted showing lower case, so a
// name that is missing as typed may still mean exactly one entry of its directory.
std::optional<std::string> findIgnoringCase(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = path.substr(prefix.size());
  if (base.empty()) return std::nullopt;
  DIR* dir = ::opendir(prefix.empty() ? "." : prefix.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> match;
  int matches = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (isAsciiCaseEqual(entry->d_name, base)) {
      ++matches;
      match = prefix + entry->d_name;
    }
  }
  ::closedir(dir);
  if (matches != 1) return std::nullopt;
  return match;
}

// The directory that holds `path`'s entry, for flushing it after a rename.
std::string directoryOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

StepResult syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {"\nCould not flush directory " + directory + " to disk: " + reason(errno)};
  int error = 0;
  // EINVAL: the file system has nothing to flush for a directory.
  if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
  ::close(fd);
  if (error != 0) return {"\nCould not flush directory " + directory + " to disk: " + reason(error)};
  return {};
}

// rename() that never replaces an existing name. File systems without the flag get a
// check first; nothing else creates the backup's name during a run.
int renameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat existing {};
  if (::lstat(to, &existing) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

// Errors of link() that mean "no hard links here" rather than "this cannot work".
bool linksUnsupported(int error) {
  return error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == EXDEV;
}

// The name of the working copy or backup that `file` is under another spelling, a hard
// or a symbolic link, if any: creating the copy or deleting the old backup would then
// destroy the target.
std::optional<std::string> collidingName(const struct stat& file) {
  for (const char* name : {WorkingCopyName, BackupName}) {
    struct stat other {};
    if (::stat(name, &other) == 0 && sameFile(other, file)) return name;
  }
  return std::nullopt;
}

// Why openTarget opened nothing. A file without a write bit is read-only however the
// open failed; a refusal of permission says that the run needs both.
std::string whyNotOpened(const OpenedRegularFile& target) {
  if (target.status != OpenedRegularFile::Status::OpenFailed) return target.reason();
  if (isMarkedReadOnly(target.info.st_mode)) return "it is read-only";
  const int error = target.error;
  if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY)
    return target.reason() + " (it must be readable and writable)";
  return target.reason();
}

std::string collisionLine(const std::string& path, const std::string& name) {
  return "\nRefusing " + path + ": it is the same file as " + name +
         " in the current directory, which this program overwrites";
}

}  // namespace

std::string resolveTargetName(std::string_view name) {
  // A text entry field hands the name back padded with spaces to its width.
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string path(name);
  struct stat existing {};
  if (path.empty() || ::stat(path.c_str(), &existing) == 0 || errno != ENOENT) return path;
  return findIgnoringCase(path).value_or(path);
}

TargetFiles::~TargetFiles() {
  closeTarget();
  closeCopy();
}

void TargetFiles::closeTarget() {
  // Only ever read, so a failing close loses nothing.
  if (targetFd_ >= 0) ::close(targetFd_);
  targetFd_ = -1;
}

void TargetFiles::closeCopy() {
  for (int* fd : {&copyFd_, &writtenCopyFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

StepResult TargetFiles::failCopy(std::string error) {
  closeTarget();
  closeCopy();
  if (copyExists_ && ::unlink(WorkingCopyName) != 0 && errno != ENOENT)
    error += std::string("; ") + WorkingCopyName + " could not be deleted either: " + reason(errno);
  copyExists_ = false;
  copyWritten_ = false;
  return {std::move(error)};
}

OpenResult TargetFiles::openTarget(std::string_view name) {
  closeTarget();
  const std::string path = resolveTargetName(name);
  // Read and write, as on DOS, so that a read-only file counts as not openable.
  OpenedRegularFile target = openRegularFile(path, O_RDWR);
  if (target.status != OpenedRegularFile::Status::Opened) return {false, "", whyNotOpened(target)};
  if (isMarkedReadOnly(target.info.st_mode)) return {false, "", "it is read-only"};
  targetFd_ = target.file.release();
  targetName_ = path;
  targetMode_ = target.info.st_mode;
  targetOwner_ = target.info.st_uid;
  targetGroup_ = target.info.st_gid;
  return {true, path, ""};
}

CopyResult TargetFiles::makeWorkingCopy() {
  if (targetFd_ < 0) return {0, "\nNo target file is open"};
  struct stat target {};
  if (::fstat(targetFd_, &target) != 0) {
    const int error = errno;
    closeTarget();
    return {0, "\nCould not read " + targetName_ + ": " + reason(error)};
  }
  if (auto name = collidingName(target)) {
    closeTarget();
    return {0, collisionLine(targetName_, *name)};
  }

  // A stale copy is removed, never opened: a symbolic link of that name would
  // otherwise have the copy written through it into another file.
  struct stat stale {};
  if (::lstat(WorkingCopyName, &stale) == 0 && (S_ISREG(stale.st_mode) || S_ISLNK(stale.st_mode)) &&
      ::unlink(WorkingCopyName) != 0 && errno != ENOENT) {
    const int error = errno;
    closeTarget();
    return {0, std::string("\nCould not remove the old ") + WorkingCopyName + ": " + reason(error)};
  }

  // Only the length is judged, so a wrong file need not be copied to learn it.
  const auto length = static_cast<std::uint64_t>(target.st_size);
  if (length != TargetImageSize) {
    closeTarget();
    return {length, ""};
  }

  copyFd_ = ::open(WorkingCopyName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (copyFd_ < 0) {
    const int error = errno;
    closeTarget();
    return {0, std::string("\nCould not create ") + WorkingCopyName + ": " + reason(error)};
  }
  copyExists_ = true;
  copyWritten_ = false;
  struct stat copy {};
  if (::fstat(copyFd_, &copy) != 0)
    return {0, failCopy(std::string("\nCould not create ") + WorkingCopyName + ": " + reason(errno)).error};
  copyDevice_ = copy.st_dev;
  copyInode_ = copy.st_ino;

  std::uint64_t count = 0;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(targetFd_, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {0, failCopy("\nCould not read " + targetName_ + ": " + reason(errno)).error};
    }
    if (n == 0) break;
    if (!writeAll(copyFd_, buffer.data(), static_cast<std::size_t>(n), static_cast<off_t>(count)))
      return {0, failCopy(std::string("\nCould not write ") + WorkingCopyName + ": " + reason(errno)).error};
    count += static_cast<std::uint64_t>(n);
  }
  closeTarget();
  return {count, ""};
}

StepResult TargetFiles::readConfigRecord(ConfigRecord& record) {
  if (copyFd_ < 0) return {std::string("\nNo working copy ") + WorkingCopyName + " is open"};
  const RecordRead read = config::readRecord(copyFd_, record);
  const std::string readFailed = std::string("\nCould not read ") + WorkingCopyName + ": ";
  if (read.status == RecordRead::Status::Failed) return failCopy(readFailed + reason(read.error));
  if (read.status == RecordRead::Status::TooShort) return failCopy(readFailed + "the file is too short");
  return {};
}

StepResult TargetFiles::writeConfigRecord(const ConfigRecord& record) {
  if (copyFd_ < 0) return {std::string("\nNo working copy ") + WorkingCopyName + " is open"};
  const RecordBytes bytes = toBytes(record);
  const std::string writeFailed = std::string("\nCould not write ") + WorkingCopyName + ": ";
  if (!writeAll(copyFd_, bytes.data(), bytes.size(), static_cast<off_t>(ConfigRecordOffset)))
    return failCopy(writeFailed + reason(errno));
  // The new file keeps the old one's owner and group where the system lets us (root
  // editing another user's file), then its permission bits, in that order because a
  // change of owner clears set-id bits. A file system without Unix owners and
  // permissions (FAT) may refuse either; the copy then stays the runner's and
  // owner-only, which loses nothing.
  (void)::fchown(copyFd_, targetOwner_, targetGroup_);
  (void)::fchmod(copyFd_, targetMode_ & 07777);
  // On the disk before it replaces anything: a crash must not leave a short target.
  if (::fsync(copyFd_) != 0) return failCopy(writeFailed + reason(errno));
  writtenCopyFd_ = ::fcntl(copyFd_, F_DUPFD_CLOEXEC, 0);
  if (writtenCopyFd_ < 0) return failCopy(writeFailed + reason(errno));
  const int fd = copyFd_;
  copyFd_ = -1;
  if (::close(fd) != 0) return failCopy(writeFailed + reason(errno));
  copyWritten_ = true;
  return {};
}

StepResult TargetFiles::discardWorkingCopy() {
  closeTarget();
  copyWritten_ = false;
  const bool hadCopy = copyExists_;
  copyExists_ = false;
  // Only the file this object made: someone may have put another in its place. The copy
  // is closed only afterwards, so that its inode number cannot have gone to that file.
  struct stat current {};
  const bool isOurs = hadCopy && ::lstat(WorkingCopyName, &current) == 0 &&
                      current.st_dev == copyDevice_ && current.st_ino == copyInode_;
  const int error = isOurs && ::unlink(WorkingCopyName) != 0 ? errno : 0;
  closeCopy();
  if (error != 0 && error != ENOENT)
    return {std::string("\nCould not delete ") + WorkingCopyName + ": " + reason(error)};
  return {};
}

ReplaceOutcome TargetFiles::replaceTarget(std::string_view targetName) {
  const std::string name(targetName);
  // The written copy stays open, and so keeps its identity, until the end.
  struct CloseCopyAtEnd {
    TargetFiles& files;
    ~CloseCopyAtEnd() { files.closeCopy(); }
  } closeCopyAtEnd{*this};
  if (!copyWritten_) {
    const StepResult discarded = discardWorkingCopy();
    printFailure("\nNo edited copy to put in place of " + name + "; nothing was changed");
    if (!discarded.ok()) printFailure(discarded.error);
    return ReplaceOutcome::Refused;
  }
  struct stat copy {};
  if (::lstat(WorkingCopyName, &copy) != 0 || copy.st_dev != copyDevice_ || copy.st_ino != copyInode_) {
    copyExists_ = false;
    copyWritten_ = false;
    printFailure(std::string("\n") + WorkingCopyName + " is no longer the edited copy; nothing was changed");
    return ReplaceOutcome::Refused;
  }
  struct stat target {};
  if (::stat(name.c_str(), &target) == 0) {
    if (auto clash = collidingName(target)) {
      const StepResult discarded = discardWorkingCopy();
      printFailure(collisionLine(name, *clash) + "; nothing was changed");
      if (!discarded.ok()) printFailure(discarded.error);
      return ReplaceOutcome::Refused;
    }
  }

  // An older backup goes first, whether or not it exists.
  ::unlink(BackupName);
  // A hard link keeps the target's name in place until the copy replaces it in one
  // step; where links are not supported, the target moves to the backup's name.
  bool isBackedUp = ::linkat(AT_FDCWD, name.c_str(), AT_FDCWD, BackupName, 0) == 0;
  if (!isBackedUp && linksUnsupported(errno)) isBackedUp = renameNoReplace(name.c_str(), BackupName) == 0;
  if (!isBackedUp) {
    printBackupRefused(name);
    if (const StepResult discarded = discardWorkingCopy(); !discarded.ok()) printFailure(discarded.error);
    return ReplaceOutcome::BackupRefused;
  }
  printRenamedToBackup(name);

  if (::rename(WorkingCopyName, name.c_str()) != 0) {
    const int error = errno;
    copyExists_ = false;
    copyWritten_ = false;
    printFailure(std::string("\nCould not rename ") + WorkingCopyName + " to " + name + ": " + reason(error) +
                 "; the previous file is in " + BackupName + ", the edited one in " + WorkingCopyName);
    return ReplaceOutcome::FinalRenameFailed;
  }
  copyExists_ = false;
  copyWritten_ = false;

  // Both directories changed: the target's (new file) and the current one (backup).
  const std::string targetDirectory = directoryOf(name);
  StepResult synced = syncDirectory(targetDirectory);
  struct stat here {}, there {};
  const bool isSameDirectory = ::stat(".", &here) == 0 && ::stat(targetDirectory.c_str(), &there) == 0 &&
                               sameFile(here, there);
  if (synced.ok() && !isSameDirectory) synced = syncDirectory(".");
  if (!synced.ok()) {
    printFailure(synced.error);
    return ReplaceOutcome::NotSynced;
  }
  return ReplaceOutcome::Replaced;
}

}  // namespace config
