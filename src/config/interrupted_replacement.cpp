#include "config/interrupted_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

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

// The path a record names; nothing when there is no record or it is not one of ours.
std::optional<std::string> readIntentRecord() {
  posix::FileDescriptor record(::open(IntentRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!record.isOpen()) return std::nullopt;
  std::array<char, RecordLimit> bytes{};
  const posix::ReadResult read = posix::readAll(record.get(), bytes.data(), bytes.size(), 0);
  if (read.error || read.count == bytes.size()) return std::nullopt;
  const std::string_view text(bytes.data(), read.count);
  if (text.substr(0, RecordHeader.size()) != RecordHeader) return std::nullopt;
  const std::string_view path = text.substr(RecordHeader.size());
  if (path.size() < 2 || path.back() != '\0' || path.find('\0') != path.size() - 1)
    return std::nullopt;
  return std::string(path.substr(0, path.size() - 1));
}

bool isCurrentDirectory(const std::string& directory) {
  struct stat here {
  }, there{};
  return ::stat(".", &here) == 0 && ::stat(directory.c_str(), &there) == 0 && sameFile(here, there);
}

// Whether `path` is the entry "ZOD.BAK" of the current directory itself (DOS names, and
// some file systems, ignore case).
bool isBackupEntry(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return ascii::equalIgnoringCase(base, BackupName) && isCurrentDirectory(directoryOf(path));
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

std::optional<posix::SystemError> writeIntentRecord(const std::string& path) {
  ::unlink(IntentRecordName);
  posix::FileDescriptor record(
      ::open(IntentRecordName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!record.isOpen()) return posix::SystemError{errno};
  std::string bytes(RecordHeader);
  bytes += path;
  bytes += '\0';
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

std::optional<Failure> recoverRenamedTarget(bool mayChange) {
  const std::optional<std::string> path = readIntentRecord();
  if (!path) return std::nullopt;
  struct stat entry {
  }, backup{};
  const bool hasName = ::lstat(path->c_str(), &entry) == 0 || errno != ENOENT;
  const bool isBackupFile = ::lstat(BackupName, &backup) == 0 && S_ISREG(backup.st_mode);
  const std::string shown = displayName(*path);
  if (hasName || !isBackupFile) {
    if (mayChange) removeIntentRecord();
    return std::nullopt;
  }
  const std::string found = shown + " is in " + BackupName + ", where an interrupted run moved it";
  if (!mayChange)
    return Failure{found + "; it is not put back while other runs cannot be kept out"};
  if (renameNoReplace(BackupName, path->c_str()) != 0)
    return Failure{found + "; it could not be put back: " + reason(errno)};
  // The copy that was to take its name is left over as well.
  struct stat copy {};
  if (::lstat(WorkingCopyName, &copy) == 0 && S_ISREG(copy.st_mode)) ::unlink(WorkingCopyName);
  removeIntentRecord();
  if (auto failure = syncReplacedDirectories(*path)) return failure;
  return Failure{found + "; it is back under its name, as it was"};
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
