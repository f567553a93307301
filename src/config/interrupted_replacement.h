#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "config/failure.h"
#include "config/target_name_resolution.h"
#include "posix/posix_file.h"

// What a replacement that was interrupted (killed, or the machine stopped) can leave, and
// how the next run that edits puts back the state it promised. With hard links the
// target's name is never empty: the backup is a second name of the target until the copy
// takes the name, and such a "ZOD.BAK" is simply removed. Without hard links a synced
// record in the current directory names the target and the copy's identity before
// anything is renamed. Where the file system can exchange two names in one step, the copy
// and the target swap names (the target's name always holds a whole file) and the
// previous file then goes from the copy's name to "ZOD.BAK"; the record tells the next
// run whether the swap happened (the target's name holds the copy) and so whether the
// previous file, under the copy's name, still has to become the backup. Elsewhere the
// target moves to "ZOD.BAK" before the copy takes its name, and the record tells the
// next run where to put it back.
namespace config {

inline constexpr const char* IntentRecordName = "$$ZOD.RPL";

// Writes the record naming `path`, the target's file as the rename gives it (relative to
// the current directory or absolute), and `copy`, the written working copy, and flushes
// it and the current directory, so that the record is on the disk before any name moves.
[[nodiscard]] std::optional<posix::SystemError> writeIntentRecord(const std::string& path,
                                                                  const struct stat& copy);

// Deletes the record once the target has its name again; nothing when there is none.
void removeIntentRecord();

[[nodiscard]] bool intentRecordExists();

// With a record in the current directory: a target it names that has no name while
// "ZOD.BAK" is a file gets that file back under its name; a target whose name holds the
// recorded copy while "$$ZOD.TMP" is another file (the names were exchanged, the previous
// file did not yet become the backup) has that file renamed to "ZOD.BAK", as the
// replacement would have done next. The record then goes (it also goes when neither is
// so: then nothing was renamed, or the replacement was complete). Requires the lock on
// the current directory; with `mayChange` false (the file system keeps no locks) nothing
// is changed and only what was found is said. Gives the line for standard error, when
// there is something to say.
[[nodiscard]] std::optional<Failure> recoverRenamedTarget(bool mayChange);

// Whether "$$ZOD.TMP" holds the previous file of an exchange of names that the record
// names: it must then not be removed as a leftover copy (where locks are refused the
// recovery above leaves it).
[[nodiscard]] bool isPreviousFileInCopy();

// For --show, which changes nothing: when a record names `path` while that name is empty
// and "ZOD.BAK" is a file, the line that says where the file is.
[[nodiscard]] std::optional<std::string> whereRenamedTargetIs(const std::string& path);

// A "ZOD.BAK" of the current directory that is a second hard link of `target` (opened
// as `name`, its file at `path`) beside a whole "$$ZOD.TMP", as a run killed between the
// backup's link and the final rename leaves them, is removed: the target keeps its bytes
// under its own name (the copy goes as any leftover does). Never when that name is the
// backup's own entry. `backup` is what the backup's name held just now.
// Requires both locks; with `mayChange` false only says what it found.
[[nodiscard]] std::optional<Failure> recoverLinkedBackup(const std::string& name,
                                                         const std::string& path,
                                                         const struct stat& target,
                                                         const NameLook& backup, bool mayChange);

}  // namespace config
