#include "config/target_name_resolution.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/ascii.h"
#include "config/display_name.h"
#include "config/regular_file.h"

namespace config {

std::optional<std::string> matchIgnoringCase(const std::string& path) {
  const auto slash = path.rfind('/');
  // The slash stays in the prefix: "/zod.exe" gives "/" and "zod.exe", so the root is searched and
  // not the current directory.
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = path.substr(prefix.size());
  if (base.empty()) return std::nullopt;
  const posix::DirectoryStream directory = posix::openDirectory(prefix.empty() ? "." : prefix);
  if (!directory) return std::nullopt;
  std::optional<std::string> match;
  int matches = 0;
  while (const dirent* entry = ::readdir(directory.get())) {
    if (ascii::equalIgnoringCase(entry->d_name, base)) {
      ++matches;
      match = prefix + entry->d_name;
    }
  }
  // With both "zod.exe" and "Zod.exe" present the count is 2 and neither is taken, since the
  // choice would hang on directory order.
  if (matches != 1) return std::nullopt;
  return match;
}

namespace {

// Why nothing was opened. A file without a write bit is read-only however the open
// failed; a refusal of permission says that the run needs both.
Failure whyNotOpened(Failure failure) {
  if (failure.kind == Failure::Kind::MarkedReadOnly) {
    failure.message = "it is read-only";
    return failure;
  }
  if (failure.kind != Failure::Kind::OpenFailed) return failure;
  const int error = failure.error;
  if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY)
    failure.message += " (it must be readable and writable)";
  return failure;
}

// The file a symbolic link at `path` leads to, through any number of links; `path` itself
// when it is no link. Whether that is still the file opened is asked once it is locked.
Outcome<OpenedTarget> withFileBehind(OpenedTarget opened, const std::string& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return Failure{posix::SystemError{errno}.reason()};
  if (!S_ISLNK(entry.st_mode)) {
    opened.path = path;
    return opened;
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr)
    return Failure{"its symbolic link cannot be followed: " + posix::SystemError{errno}.reason()};
  opened.path = real;
  std::free(real);
  return opened;
}

}  // namespace

std::string resolveTargetName(std::string_view name) {
  std::string path(name);
  struct stat existing {};
  // Only ENOENT starts the search; after another error, such as EACCES, the name stays as typed
  // and the open reports the reason.
  if (path.empty() || ::stat(path.c_str(), &existing) == 0 || errno != ENOENT) return path;
  return matchIgnoringCase(path).value_or(path);
}

// Mode 0444 counts as marked, 0464 does not: one write bit for any class is enough.
bool isMarkedReadOnly(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Inode numbers are unique only within one device, so both must agree.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Outcome<OpenedTarget> openForEditing(const std::string& name) {
  Outcome<RegularFile> target = openRegularFile(name, O_RDWR);
  if (!target.ok()) return whyNotOpened(*target.takeFailure());
  // Refused also where open() would not refuse it (root).
  if (isMarkedReadOnly(target->info.st_mode)) return Failure{"it is read-only"};
  OpenedTarget opened;
  opened.file = std::move(target->file);
  opened.info = target->info;
  return withFileBehind(std::move(opened), name);
}

NameLook lookAt(const char* name) {
  NameLook look;
  if (::lstat(name, &look.entry) != 0) return look;
  if (!S_ISLNK(look.entry.st_mode)) return lookOfEntry(look.entry);
  look.exists = true;
  // A dangling link ends with exists true and leadsToFile false.
  look.leadsToFile = ::stat(name, &look.file) == 0;
  return look;
}

NameLook lookOfEntry(const struct stat& entry) { return {true, entry, true, entry}; }

std::optional<Failure> collisionOf(const std::string& name, const struct stat& file,
                                   const std::optional<NameLook>& workingCopy,
                                   const std::optional<NameLook>& backup) {
  const auto isSameAs = [&file](const char* own, const std::optional<NameLook>& seen) {
    if (seen) return seen->leadsToFile && sameFile(seen->file, file);
    struct stat other {};
    return ::stat(own, &other) == 0 && sameFile(other, file);
  };
  // The working copy is tested first, so it is the one named when both names lead to the file.
  const char* own = isSameAs(WorkingCopyName, workingCopy) ? WorkingCopyName
                    : isSameAs(BackupName, backup)         ? BackupName
                                                           : nullptr;
  if (own == nullptr) return std::nullopt;
  return Failure{"Refusing " + displayName(name) + ": it is the same file as " + own +
                 " in the current directory, which this program overwrites"};
}

}  // namespace config
