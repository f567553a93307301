#include "config/interrupted_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "config/ascii.h"
#include "config/config_record.h"
#include "config/display_name.h"
#include "config/replacement.h"

namespace config {
namespace {

// The first line of a record; the target's path follows, ended by a 0 byte (a path may
// hold any other byte).
constexpr std::string_view RecordHeader = "razereze replacement\n";
// A record is never longer: the header and a path the system accepts.
constexpr std::size_t RecordLimit = 8192;

std::string reason(int error) { return posix::SystemError{error}.reason(); }

struct IntentRecord {
  std::string path;
  // The working copy's device and inode; records of the two-rename replacement that
  // predate the exchange may lack them.
  std::optional<std::pair<dev_t, ino_t>> copy;
};

// The record's identity line: "<device> <inode>\n".
std::optional<std::pair<dev_t, ino_t>> parseIdentity(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  const std::string line(text.substr(0, text.size() - 1));
  unsigned long long device = 0, inode = 0;
  char extra = 0;
  if (std::sscanf(line.c_str(), "%llu %llu%c", &device, &inode, &extra) != 2) return std::nullopt;
  return std::pair{static_cast<dev_t>(device), static_cast<ino_t>(inode)};
}

// Whether a record was written by a run of this user: its own regular file, with one name,
// that no one else may write. In a directory others may write, anyone could leave a record
// naming any path; acting on it would move the file at "ZOD.BAK" there with our rights.
bool isOwnRecord(int fd) {
  struct stat record {};
  return ::fstat(fd, &record) == 0 && S_ISREG(record.st_mode) && record.st_uid == ::geteuid() &&
         record.st_nlink == 1 && (record.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

posix::FileDescriptor openIntentRecord() {
  return posix::FileDescriptor(::open(IntentRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

// What the record open in `fd` says; nothing when it is no record. Out of line: its buffer
// takes two pages of stack, which the stack probes would touch on every run, record or not.
[[gnu::noinline]] std::optional<IntentRecord> recordIn(int fd) {
  std::array<char, RecordLimit> bytes{};
  const posix::ReadResult read = posix::readAll(fd, bytes.data(), bytes.size(), 0);
  if (read.error || read.count == bytes.size()) return std::nullopt;
  const std::string_view text(bytes.data(), read.count);
  if (text.substr(0, RecordHeader.size()) != RecordHeader) return std::nullopt;
  const std::string_view rest = text.substr(RecordHeader.size());
  const auto end = rest.find('\0');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  IntentRecord found{std::string(rest.substr(0, end)), std::nullopt};
  const std::string_view identity = rest.substr(end + 1);
  if (!identity.empty()) {
    found.copy = parseIdentity(identity);
    if (!found.copy) return std::nullopt;
  }
  return found;
}

// What a record says; nothing when there is no record or it is not one of ours.
std::optional<IntentRecord> readIntentRecord() {
  const posix::FileDescriptor record = openIntentRecord();
  if (!record.isOpen() || !isOwnRecord(record.get())) return std::nullopt;
  return recordIn(record.get());
}

bool isCurrentDirectory(const std::string& directory) {
  struct stat here {
  }, there{};
  return ::stat(".", &here) == 0 && ::stat(directory.c_str(), &there) == 0 && sameFile(here, there);
}

// Whether `path` is the entry "ZOD.BAK" of the current directory itself (DOS names, and
// some file systems, ignore case).
std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isBackupEntry(const std::string& path) {
  return ascii::equalIgnoringCase(baseName(path), BackupName) &&
         isCurrentDirectory(directoryOf(path));
}

// The edited copy that was to take the target's name: written whole and flushed before the
// backup's link was made, so it is there whenever the link is. Without it the second name
// is not taken for a leftover: a user may have made it.
bool isWrittenCopyLeft() {
  struct stat copy {};
  return ::lstat(WorkingCopyName, &copy) == 0 && S_ISREG(copy.st_mode) &&
         static_cast<std::uint64_t>(copy.st_size) == TargetImageSize;
}

}  // namespace

std::optional<posix::SystemError> writeIntentRecord(const std::string& path,
                                                    const struct stat& copy) {
  ::unlink(IntentRecordName);
  posix::FileDescriptor record(
      ::open(IntentRecordName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!record.isOpen()) return posix::SystemError{errno};
  std::string bytes(RecordHeader);
  bytes += path;
  bytes += '\0';
  bytes += std::to_string(static_cast<unsigned long long>(copy.st_dev)) + ' ' +
           std::to_string(static_cast<unsigned long long>(copy.st_ino)) + '\n';
  auto error = posix::writeAll(record.get(), bytes.data(), bytes.size(), 0);
  if (!error && ::fsync(record.get()) != 0) error = posix::SystemError{errno};
  if (!error) error = record.close();
  if (!error) {
    posix::FileDescriptor here(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!here.isOpen() || (::fsync(here.get()) != 0 && errno != EINVAL))
      error = posix::SystemError{errno};
  }
  if (error) ::unlink(IntentRecordName);
  return error;
}

void removeIntentRecord() { ::unlink(IntentRecordName); }

bool intentRecordExists() {
  struct stat record {};
  return ::lstat(IntentRecordName, &record) == 0;
}

namespace {

// Whether the record, open in `record` or not there, is one that this user's runs did not
// write: another user's, one others may write, or a symbolic link. It is never acted on.
bool isForeignRecord(const posix::FileDescriptor& record) {
  if (record.isOpen()) return !isOwnRecord(record.get());
  return errno == ELOOP;  // a symbolic link is no record of ours either
}

bool isEmptyName(const std::string& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) != 0 && errno == ENOENT;
}

bool isRegularFile(const char* name, struct stat* info = nullptr) {
  struct stat entry {};
  if (info == nullptr) info = &entry;
  return ::lstat(name, info) == 0 && S_ISREG(info->st_mode);
}

std::string movedToBackup(const std::string& shown) {
  return shown + " is in " + BackupName + ", where an interrupted run moved it";
}

// The target moved to "ZOD.BAK" and the copy never took its name: the target goes back.
Failure putBackRenamedTarget(const std::string& path, bool mayChange) {
  const std::string found = movedToBackup(displayName(path));
  if (!mayChange)
    return Failure{found + "; it is not put back while other runs cannot be kept out"};
  if (renameNoReplace(BackupName, path.c_str()) != 0)
    return Failure{found + "; it could not be put back: " + reason(errno)};
  // The copy that was to take its name is left over as well.
  if (isRegularFile(WorkingCopyName)) ::unlink(WorkingCopyName);
  removeIntentRecord();
  if (auto failure = syncReplacedDirectories(path)) return *failure;
  return Failure{found + "; it is back under its name, as it was"};
}

// The names were exchanged: the edit is in place, and the previous file, under the copy's
// name, becomes the backup as the interrupted run would have made it next.
Failure nameExchangedBackup(const std::string& path, bool mayChange) {
  const std::string found = displayName(path) + " holds the edited file and " + WorkingCopyName +
                            " the previous one, as an interrupted run left them";
  if (!mayChange) return Failure{found + "; they are left while other runs cannot be kept out"};
  if (renameNoReplace(WorkingCopyName, BackupName) != 0)
    return Failure{found + "; the previous one could not be renamed to " + BackupName + ": " +
                   reason(errno)};
  removeIntentRecord();
  if (auto failure = syncReplacedDirectories(path)) return *failure;
  return Failure{found + "; the previous one is now " + BackupName};
}

// The target's name holds the recorded copy and the copy's name another file, the
// previous one, while the backup's name is free: the names were exchanged.
bool isExchanged(const IntentRecord& record) {
  struct stat entry {
  }, copy{};
  return record.copy && ::lstat(record.path.c_str(), &entry) == 0 &&
         entry.st_dev == record.copy->first && entry.st_ino == record.copy->second &&
         isRegularFile(WorkingCopyName, &copy) && !sameFile(copy, entry) && isEmptyName(BackupName);
}

}  // namespace

bool isPreviousFileInCopy() {
  const std::optional<IntentRecord> record = readIntentRecord();
  return record && isExchanged(*record);
}

std::optional<Failure> recoverRenamedTarget(bool mayChange) {
  const posix::FileDescriptor file = openIntentRecord();
  if (isForeignRecord(file))
    return Failure{std::string(IntentRecordName) +
                   " is not a record this user's runs write (another user's, or writable by "
                   "others); it is left alone and nothing it names is moved"};
  if (!file.isOpen()) return std::nullopt;
  const std::optional<IntentRecord> record = recordIn(file.get());
  if (!record) return std::nullopt;
  const std::string& path = record->path;
  if (isEmptyName(path) && isRegularFile(BackupName)) return putBackRenamedTarget(path, mayChange);
  if (isExchanged(*record)) return nameExchangedBackup(path, mayChange);
  if (mayChange) removeIntentRecord();
  return std::nullopt;
}

std::optional<std::string> whereRenamedTargetIs(const std::string& path) {
  const std::optional<IntentRecord> record = readIntentRecord();
  if (!record || !isEmptyName(path) || !isRegularFile(BackupName)) return std::nullopt;
  struct stat named {
  }, recorded{};
  const bool isNamed = ::stat(directoryOf(path).c_str(), &named) == 0 &&
                       ::stat(directoryOf(record->path).c_str(), &recorded) == 0 &&
                       sameFile(named, recorded) &&
                       ascii::equalIgnoringCase(baseName(path), baseName(record->path));
  if (!isNamed) return std::nullopt;
  return movedToBackup(displayName(path)) + "; the next edit puts it back";
}

std::optional<Failure> recoverLinkedBackup(const std::string& name, const std::string& path,
                                           const struct stat& target, const NameLook& backup,
                                           bool mayChange) {
  if (!backup.exists || !S_ISREG(backup.entry.st_mode) || !sameFile(backup.entry, target) ||
      target.st_nlink < 2 || isBackupEntry(path) || !isWrittenCopyLeft())
    return std::nullopt;
  const std::string found = std::string(BackupName) + " is a second name of " + displayName(name) +
                            ", as an interrupted run leaves it";
  if (!mayChange) return Failure{found + "; it is left while other runs cannot be kept out"};
  if (::unlink(BackupName) != 0)
    return Failure{found + "; it could not be removed: " + reason(errno)};
  return Failure{found + "; it is removed, " + displayName(name) + " is as it was"};
}

}  // namespace config
