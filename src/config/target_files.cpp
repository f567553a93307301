#include "config/target_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "config/console_lines.h"
#include "config/display_name.h"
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
  if (fd < 0) return {"\nCould not flush directory " + displayName(directory) + " to disk: " + reason(errno)};
  int error = 0;
  // EINVAL: the file system has nothing to flush for a directory.
  if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
  ::close(fd);
  if (error != 0) return {"\nCould not flush directory " + displayName(directory) + " to disk: " + reason(error)};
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
  return "\nRefusing " + displayName(path) + ": it is the same file as " + name +
         " in the current directory, which this program overwrites";
}

// How often a lock another run holds is tried again while the caller waits.
constexpr std::chrono::milliseconds LockRetryPause{10};
// A target replaced again and again between its opening and its lock is given up on.
constexpr int TargetReopenLimit = 20;

enum class LockState { Locked, Busy, Unsupported, Failed };

struct LockAttempt {
  LockState state;
  int error;
};

// The errors of a file system that keeps no locks (some network and FUSE ones), as
// opposed to one that failed. NFS turns flock() into a byte-range lock, which a
// directory, open for reading only, cannot take: EBADF.
bool refusesLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == EBADF;
}

// An exclusive flock() on `fd`, tried again until `deadline` while another holds it.
LockAttempt lockExclusive(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {LockState::Locked, 0};
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return {refusesLocks(error) ? LockState::Unsupported : LockState::Failed, error};
    if (std::chrono::steady_clock::now() >= deadline) return {LockState::Busy, error};
    std::this_thread::sleep_for(LockRetryPause);
  }
}

std::string cannotEdit(const std::string& name) { return "\nCannot edit " + displayName(name) + ": "; }

// The file a symbolic link at `path` leads to, through any number of links; `path` itself
// when it is no link. Whether that is still the file opened is asked once it is locked.
std::optional<std::string> fileBehind(const std::string& path, std::string& why) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) {
    why = reason(errno);
    return std::nullopt;
  }
  if (!S_ISLNK(entry.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    why = "its symbolic link cannot be followed: " + reason(errno);
    return std::nullopt;
  }
  std::string resolved(real);
  std::free(real);
  return resolved;
}

bool isAt(const std::string& path, const struct stat& file) {
  struct stat now {};
  return ::stat(path.c_str(), &now) == 0 && sameFile(now, file);
}

// A copy step's result without a copy: the error, or for a wrong length only the length.
CopyResult copyFailure(std::string error, std::uint64_t byteCount = 0) {
  CopyResult result;
  result.byteCount = byteCount;
  result.error = std::move(error);
  return result;
}

}  // namespace

std::string resolveTargetName(std::string_view name) {
  std::string path(name);
  struct stat existing {};
  if (path.empty() || ::stat(path.c_str(), &existing) == 0 || errno != ENOENT) return path;
  return findIgnoringCase(path).value_or(path);
}

TargetFiles::~TargetFiles() {
  closeTarget();
  closeCopy();
  releaseLocks();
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

void TargetFiles::releaseLocks() {
  for (int* fd : {&targetLockFd_, &directoryLockFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// While the copy is open its inode number cannot go to another file, so a name that
// shows this device and inode is the copy.
bool TargetFiles::isOwnCopy() const {
  struct stat current {};
  return ::lstat(WorkingCopyName, &current) == 0 && current.st_dev == copyDevice_ && current.st_ino == copyInode_;
}

StepResult TargetFiles::failCopy(std::string error) {
  closeTarget();
  if (copyExists_ && isOwnCopy() && ::unlink(WorkingCopyName) != 0 && errno != ENOENT)
    error += std::string("; ") + WorkingCopyName + " could not be deleted either: " + reason(errno);
  closeCopy();
  releaseLocks();
  copyExists_ = false;
  copyWritten_ = false;
  return {std::move(error)};
}

OpenResult TargetFiles::openTarget(std::string_view name) {
  closeTarget();
  return openResolved(resolveTargetName(name));
}

OpenResult TargetFiles::openResolved(const std::string& path) {
  // Read and write, as on DOS, so that a read-only file counts as not openable.
  OpenedRegularFile target = openRegularFile(path, O_RDWR);
  if (target.status != OpenedRegularFile::Status::Opened) return {false, "", whyNotOpened(target)};
  if (isMarkedReadOnly(target.info.st_mode)) return {false, "", "it is read-only"};
  std::string why;
  const std::optional<std::string> behind = fileBehind(path, why);
  if (!behind) return {false, "", why};
  targetFd_ = target.file.release();
  targetName_ = path;
  targetPath_ = *behind;
  targetMode_ = target.info.st_mode;
  targetOwner_ = target.info.st_uid;
  targetGroup_ = target.info.st_gid;
  return {true, path, ""};
}

StepResult TargetFiles::lockFiles(std::chrono::steady_clock::time_point deadline, std::string& notice) {
  directoryLockFd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryLockFd_ < 0)
    return {cannotEdit(targetName_) + "the current directory cannot be opened: " + reason(errno)};
  const LockAttempt directory = lockExclusive(directoryLockFd_, deadline);
  switch (directory.state) {
    case LockState::Locked: break;
    case LockState::Busy: return {cannotEdit(targetName_) + "another razereze run is working in this directory"};
    case LockState::Failed:
      return {cannotEdit(targetName_) + "the current directory cannot be locked: " + reason(directory.error)};
    case LockState::Unsupported:
      notice = "cannot lock the current directory (" + reason(directory.error) +
               "); going on without keeping other razereze runs out";
      break;
  }
  return lockTarget(deadline, notice);
}

// A lock on a file that has meanwhile been replaced under the name protects nothing: the
// lock is taken, then the name must still mean the locked file, or the file at the name
// is opened and locked in its turn.
StepResult TargetFiles::lockTarget(std::chrono::steady_clock::time_point deadline, std::string& notice) {
  for (int attempt = 0;; ++attempt) {
    const LockAttempt target = lockExclusive(targetFd_, deadline);
    if (target.state == LockState::Busy) return {cannotEdit(targetName_) + "another razereze run is editing it"};
    if (target.state == LockState::Failed)
      return {cannotEdit(targetName_) + "it cannot be locked: " + reason(target.error)};
    if (target.state == LockState::Unsupported && notice.empty())
      notice = "cannot lock " + displayName(targetName_) + " (" + reason(target.error) +
               "); going on without keeping other razereze runs out";
    struct stat held {};
    if (::fstat(targetFd_, &held) != 0) return {"\nCould not read " + displayName(targetName_) + ": " + reason(errno)};
    if (isAt(targetName_, held) && isAt(targetPath_, held)) {
      targetDevice_ = held.st_dev;
      targetInode_ = held.st_ino;
      return {};
    }
    if (attempt == TargetReopenLimit) return {cannotEdit(targetName_) + "it keeps being replaced"};
    const std::string name = targetName_;
    closeTarget();
    const OpenResult reopened = openResolved(name);
    if (!reopened.isOpen) return {"\nCould not open " + displayName(name) + ": " + reopened.reason};
  }
}

CopyResult TargetFiles::makeWorkingCopy(std::chrono::milliseconds lockWait) {
  if (targetFd_ < 0) return copyFailure("\nNo target file is open");
  releaseLocks();
  std::string notice;
  if (StepResult locked = lockFiles(std::chrono::steady_clock::now() + lockWait, notice); !locked.ok()) {
    closeTarget();
    releaseLocks();
    CopyResult failed = copyFailure(std::move(locked.error));
    failed.notice = std::move(notice);
    return failed;
  }
  CopyResult copied = copyLockedTarget();
  copied.notice = std::move(notice);
  if (!copied.ok() || copied.byteCount != TargetImageSize) releaseLocks();
  return copied;
}

CopyResult TargetFiles::copyLockedTarget() {
  struct stat target {};
  if (::fstat(targetFd_, &target) != 0) {
    const int error = errno;
    closeTarget();
    return copyFailure("\nCould not read " + displayName(targetName_) + ": " + reason(error));
  }
  if (auto name = collidingName(target)) {
    closeTarget();
    return copyFailure(collisionLine(targetName_, *name));
  }

  // A stale copy is removed, never opened: a symbolic link of that name would
  // otherwise have the copy written through it into another file.
  struct stat stale {};
  if (::lstat(WorkingCopyName, &stale) == 0 && (S_ISREG(stale.st_mode) || S_ISLNK(stale.st_mode)) &&
      ::unlink(WorkingCopyName) != 0 && errno != ENOENT) {
    const int error = errno;
    closeTarget();
    return copyFailure(std::string("\nCould not remove the old ") + WorkingCopyName + ": " + reason(error));
  }

  // Only the length is judged, so a wrong file need not be copied to learn it.
  const auto length = static_cast<std::uint64_t>(target.st_size);
  if (length != TargetImageSize) {
    closeTarget();
    return copyFailure("", length);
  }

  copyFd_ = ::open(WorkingCopyName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (copyFd_ < 0) {
    const int error = errno;
    closeTarget();
    return copyFailure(std::string("\nCould not create ") + WorkingCopyName + ": " + reason(error));
  }
  copyExists_ = true;
  copyWritten_ = false;
  struct stat copy {};
  if (::fstat(copyFd_, &copy) != 0) {
    std::string error = std::string("\nCould not create ") + WorkingCopyName + ": " + reason(errno);
    // Its identity is unknown, but the name is this copy: just made, exclusively, while
    // the directory is locked.
    if (::unlink(WorkingCopyName) != 0 && errno != ENOENT)
      error += std::string("; ") + WorkingCopyName + " could not be deleted either: " + reason(errno);
    copyExists_ = false;
    return copyFailure(failCopy(std::move(error)).error);
  }
  copyDevice_ = copy.st_dev;
  copyInode_ = copy.st_ino;

  std::uint64_t count = 0;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(targetFd_, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return copyFailure(failCopy("\nCould not read " + displayName(targetName_) + ": " + reason(errno)).error);
    }
    if (n == 0) break;
    if (!writeAll(copyFd_, buffer.data(), static_cast<std::size_t>(n), static_cast<off_t>(count)))
      return copyFailure(failCopy(std::string("\nCould not write ") + WorkingCopyName + ": " + reason(errno)).error);
    count += static_cast<std::uint64_t>(n);
  }
  // Done with reading; the descriptor stays open only to hold the target's lock.
  targetLockFd_ = targetFd_;
  targetFd_ = -1;
  CopyResult copied = copyFailure("", count);
  copied.copyDevice = copyDevice_;
  copied.copyInode = copyInode_;
  return copied;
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
  const int error = hadCopy && isOwnCopy() && ::unlink(WorkingCopyName) != 0 ? errno : 0;
  closeCopy();
  releaseLocks();
  if (error != 0 && error != ENOENT)
    return {std::string("\nCould not delete ") + WorkingCopyName + ": " + reason(error)};
  return {};
}

// Why the copy could not take the target's place, asked before anything is deleted: a
// rename into a directory this user cannot write, or across file systems, would fail
// only after the older backup had gone.
std::optional<std::string> TargetFiles::whyNotReplaceable(const std::string& path, const struct stat& target) const {
  const std::string directory = directoryOf(path);
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "its directory " + displayName(directory) + " is not writable (" + reason(errno) + ")";
  if (target.st_dev != copyDevice_)
    return std::string("it is on another file system than the current directory, which holds ") + WorkingCopyName +
           " and " + BackupName;
  return std::nullopt;
}

// After the copy failed to take the target's name: the backup made a moment ago goes
// again (the link, or the target renamed back), if it is still the target, and so does
// the copy. Prints the line of the failure.
ReplaceOutcome TargetFiles::undoBackup(const std::string& name, const std::string& path, const struct stat& target,
                                       bool isLinked, int renameError) {
  std::string line = std::string("\nCould not rename ") + WorkingCopyName + " to " + displayName(name) + ": " +
                     reason(renameError);
  struct stat backup {};
  const bool isTargetsBackup = ::lstat(BackupName, &backup) == 0 && sameFile(backup, target);
  const bool isUndone = isTargetsBackup && (isLinked ? ::unlink(BackupName) == 0
                                                     : renameNoReplace(BackupName, path.c_str()) == 0);
  if (!isUndone) {
    copyExists_ = false;
    copyWritten_ = false;
    printFailure(line + "; the previous file is in " + BackupName + ", the edited one in " + WorkingCopyName);
    return ReplaceOutcome::FinalRenameFailed;
  }
  const StepResult discarded = discardWorkingCopy();
  printFailure(line + "; " + displayName(name) + " is unchanged");
  if (!discarded.ok()) printFailure(discarded.error);
  return ReplaceOutcome::FinalRenameFailed;
}

ReplaceOutcome TargetFiles::replaceTarget(std::string_view targetName) {
  const std::string name(targetName);
  // The written copy stays open, and so keeps its identity, until the end; so do the locks.
  struct CloseAtEnd {
    TargetFiles& files;
    ~CloseAtEnd() {
      files.closeCopy();
      files.releaseLocks();
    }
  } closeAtEnd{*this};
  const auto refuse = [this](const std::string& line) {
    const StepResult discarded = discardWorkingCopy();
    printFailure(line + "; nothing was changed");
    if (!discarded.ok()) printFailure(discarded.error);
    return ReplaceOutcome::Refused;
  };
  if (!copyWritten_) return refuse("\nNo edited copy to put in place of " + displayName(name));
  if (!isOwnCopy()) {
    copyExists_ = false;
    copyWritten_ = false;
    printFailure(std::string("\n") + WorkingCopyName + " is no longer the edited copy; nothing was changed");
    return ReplaceOutcome::Refused;
  }
  // The file that was copied is replaced, also when the name is a symbolic link to it.
  const bool isCopiedName = name == targetName_;
  const std::string path = isCopiedName ? targetPath_ : name;
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    printBackupRefused(name);
    if (const StepResult discarded = discardWorkingCopy(); !discarded.ok()) printFailure(discarded.error);
    return ReplaceOutcome::BackupRefused;
  }
  if (auto clash = collidingName(target)) return refuse(collisionLine(name, *clash));
  if (isCopiedName && (target.st_dev != targetDevice_ || target.st_ino != targetInode_))
    return refuse("\nCannot replace " + displayName(name) + ": another program replaced it after it was copied");
  if (auto why = whyNotReplaceable(path, target)) return refuse("\nCannot replace " + displayName(name) + ": " + *why);

  // A backup marked read-only is kept, as a read-only file cannot be deleted on DOS.
  struct stat older {};
  const bool isOlderReadOnly = ::lstat(BackupName, &older) == 0 && S_ISREG(older.st_mode) &&
                               isMarkedReadOnly(older.st_mode);
  // An older backup goes first, whether or not it exists.
  if (!isOlderReadOnly) ::unlink(BackupName);
  // A hard link keeps the target's name in place until the copy replaces it in one
  // step; where links are not supported, the target moves to the backup's name.
  bool isLinked = !isOlderReadOnly && ::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, BackupName, 0) == 0;
  bool isBackedUp = isLinked;
  if (!isBackedUp && !isOlderReadOnly && linksUnsupported(errno))
    isBackedUp = renameNoReplace(path.c_str(), BackupName) == 0;
  if (!isBackedUp) {
    printBackupRefused(name);
    if (const StepResult discarded = discardWorkingCopy(); !discarded.ok()) printFailure(discarded.error);
    return ReplaceOutcome::BackupRefused;
  }

  if (::rename(WorkingCopyName, path.c_str()) != 0) return undoBackup(name, path, target, isLinked, errno);
  copyExists_ = false;
  copyWritten_ = false;
  printRenamedToBackup(name);

  // Both directories changed: the target's (new file) and the current one (backup).
  const std::string targetDirectory = directoryOf(path);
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
