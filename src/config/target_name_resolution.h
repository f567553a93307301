#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/failure.h"
#include "posix/posix_file.h"

// Which file a name given for editing means, whether it may be edited, and whether it is
// one of the files the edit itself makes.
namespace config {

// Both live in the current directory, whatever directory the target is in.
inline constexpr const char* WorkingCopyName = "$$ZOD.TMP";
inline constexpr const char* BackupName = "ZOD.BAK";

// The files an edit of `target` writes into, replaces or deletes: the target (through a
// symbolic link, the file it leads to), the working copy and the backup.
[[nodiscard]] inline std::vector<std::string> filesOfEdit(const std::string& target) {
  return {target, WorkingCopyName, BackupName};
}

// The name itself or, when nothing has that name, the one entry of its directory that
// matches it when ASCII case is ignored (DOS names ignore case, and FAT volumes are often
// mounted showing lower case). Spaces are part of the name.
[[nodiscard]] std::string resolveTargetName(std::string_view name);

// The one entry of the name's directory that matches it when ASCII case is ignored, if
// there is exactly one: what resolveTargetName takes for a name that nothing has.
[[nodiscard]] std::optional<std::string> matchIgnoringCase(const std::string& name);

// A target opened for editing.
struct OpenedTarget {
  posix::FileDescriptor file;
  // Where the file is: the name opened, or the file a symbolic link of that name leads to.
  std::string path;
  // The open file as fstat saw it.
  struct stat info {};
};

// Opens an existing regular file for reading and writing (read and write as on DOS, so
// that a read-only file counts as not openable); a symbolic link is followed. Refused: a
// missing file, one without a write bit (also for root) or not writable by this user,
// anything but a regular file (never blocks), a name that is not valid. The failure is the
// reason alone, in a few words for a line that names the file: the reason of the call
// that failed, "it is read-only", "not a regular file" or "not a valid file name"; of the
// kind NotFound when nothing has the name (the name to try next is matchIgnoringCase's).
[[nodiscard]] Outcome<OpenedTarget> openForEditing(const std::string& name);

[[nodiscard]] bool sameFile(const struct stat& a, const struct stat& b);

// What a name of the current directory held when it was looked at once: the entry itself
// and, through a symbolic link, the file it leads to.
struct NameLook {
  bool exists = false;  // something has the name
  struct stat entry {};
  bool leadsToFile = false;
  struct stat file {};
};

// Looks at `name` (lstat, and stat only when it is a symbolic link).
[[nodiscard]] NameLook lookAt(const char* name);
// What lookAt would give for a name just seen holding `entry`, which is no symbolic link.
[[nodiscard]] NameLook lookOfEntry(const struct stat& entry);

// Whether `file` is the working copy or the backup of the current directory under another
// spelling, a hard or a symbolic link: creating the copy or deleting the old backup would
// then destroy it. The failure names `name` and the file it is. A caller that has just
// looked at one of the two names passes what it saw, which is then not looked at again.
[[nodiscard]] std::optional<Failure> collisionOf(const std::string& name, const struct stat& file,
                                                 const std::optional<NameLook>& workingCopy = {},
                                                 const std::optional<NameLook>& backup = {});

// No write bit for anyone: the file is marked read-only (FAT shows its read-only
// attribute so).
[[nodiscard]] bool isMarkedReadOnly(mode_t mode);

}  // namespace config
