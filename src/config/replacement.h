#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "config/failure.h"

// The steps on directories that put an edited copy in the target's place: checking that
// the place can take it, keeping the previous file as the backup, the final rename and
// the flush of the directories.
namespace config {

// The directory that holds `path`'s entry: "." for a bare name.
[[nodiscard]] std::string directoryOf(std::string_view path);

// rename() that never replaces an existing name: -1 with errno EEXIST when `to` exists.
[[nodiscard]] int renameNoReplace(const char* from, const char* to);

// Flushes `directory`'s entries to the disk ("Could not flush directory ..."); `opened`,
// when not -1, is a descriptor already open on it.
[[nodiscard]] std::optional<Failure> syncDirectory(const std::string& directory, int opened = -1);

// Why the copy could not take the name `path` of the file `target` ("Cannot replace
// <name>: ..."), asked before anything is deleted: a rename into a directory this user
// cannot write, or across file systems or mounts (a bind mount), would fail only after
// the older backup had gone.
[[nodiscard]] std::optional<Failure> whyNotReplaceable(const std::string& name,
                                                       const std::string& path,
                                                       const struct stat& target, dev_t copyDevice);

// How the previous file became, or is to become, the backup.
enum class BackupOutcome {
  Linked,  // a hard link: the target's name stays in place until the copy replaces it
  // Where links are not supported: the intent record is on the disk and no name has
  // moved yet; the copy and the target exchange names next (exchangeWithCopy), or where
  // that cannot be done the target is renamed (renameTargetToBackup).
  Recorded,
  // The target moved to the backup's name; the intent record says so until the copy has
  // taken the target's name.
  Renamed,
};

// Deletes an older backup unless it is marked read-only (as a read-only file cannot be
// deleted on DOS), then makes the file at `path` the backup by a hard link, or where
// there are none writes the intent record naming `path` and `copy` (the written working
// copy). `olderBackup` is what the backup's name held when the caller looked at it just
// before (lstat), nullptr when nothing had the name. When the backup's name cannot be
// taken nothing changes, and the failure (of the kind BackupRefused) says why.
[[nodiscard]] Outcome<BackupOutcome> backUpTarget(const std::string& path,
                                                  const struct stat* olderBackup,
                                                  const struct stat& copy);

// Swaps the names of the working copy and the file at `path` in one step: 0, or -1 with
// errno (EINVAL, ENOSYS or EOPNOTSUPP where the file system cannot, as exchangeUnsupported
// tells).
[[nodiscard]] int exchangeWithCopy(const std::string& path);
[[nodiscard]] bool exchangeUnsupported(int error);

// After Recorded, where the names cannot be exchanged: the target takes the backup's
// name without overwriting any other file (then the backup is Renamed). Where it cannot,
// the record is removed and the failure (of the kind BackupRefused) says why.
[[nodiscard]] std::optional<Failure> renameTargetToBackup(const std::string& path);

// Takes back a backup that backUpTarget made of `target`, if the backup still is it (a
// record alone is removed). False when it is not, or cannot be taken back.
[[nodiscard]] bool undoBackup(BackupOutcome backup, const std::string& path,
                              const struct stat& target);

// Flushes the directories that a replacement at `path` changed to the disk: the one of
// `path` (the new file) and the current one (the backup). `currentDirectory`, when not
// -1, is a descriptor open on the current directory, flushed in place of opening it again.
[[nodiscard]] std::optional<Failure> syncReplacedDirectories(std::string_view path,
                                                             int currentDirectory = -1);

}  // namespace config
