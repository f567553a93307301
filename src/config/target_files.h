#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_record.h"

namespace config {

// Both live in the current directory, whatever directory the target is in.
inline constexpr const char* WorkingCopyName = "$$ZOD.TMP";
inline constexpr const char* BackupName = "ZOD.BAK";

// A step that succeeded, or the console line that says what failed and why: it begins
// with "\n", ends without one, and names the file and the system's reason. Nothing is
// printed by the failing step; the caller prints it (printFailure) once the screen is
// restored.
struct [[nodiscard]] StepResult {
  std::string error;
  [[nodiscard]] bool ok() const { return error.empty(); }
};

struct [[nodiscard]] OpenResult {
  bool isOpen = false;
  // The name actually opened: the given name, or the one entry of its directory that
  // matches it when ASCII case is ignored. The run goes on under this name, also when it
  // is a symbolic link (the file it names is then the one edited). Empty when nothing
  // was opened.
  std::string openedName;
  // Why nothing was opened, in a few words for a line saying so: the reason of the call
  // that failed, "it is read-only", "not a regular file" or "not a valid file name".
  std::string reason;
};

struct [[nodiscard]] CopyResult {
  // The target's full length, also when it is not TargetImageSize (then nothing was
  // copied and no working copy exists).
  std::uint64_t byteCount = 0;
  // Empty on success; see StepResult. On failure the target is closed and no working
  // copy is left (the line says so when it could not be deleted).
  std::string error;
  // The working copy's identity, when one was made: a clean-up that deletes it by name
  // first checks that the name still means this file.
  dev_t copyDevice = 0;
  ino_t copyInode = 0;
  // One line, without "\n", for standard error when the file system refused the locks
  // that keep other runs out and the run went on without them; empty otherwise.
  std::string notice;
  [[nodiscard]] bool ok() const { return error.empty(); }
};

enum class ReplaceOutcome {
  // The previous file is "ZOD.BAK", the edited copy bears the target's name.
  Replaced,
  // The target could not take the name "ZOD.BAK" ("Could not create %s file."); the
  // working copy is deleted, the target untouched.
  BackupRefused,
  // Nothing was touched: the name is the working copy or the backup under another
  // spelling, the target's directory cannot take the new file (not writable for this
  // user, or on another file system than the current directory), the target was replaced
  // by another program since it was copied (the copy is deleted in these cases), there
  // was no written copy to put in place, or "$$ZOD.TMP" is no longer the file this object
  // wrote.
  Refused,
  // The copy could not take the target's name. The backup made a moment before is taken
  // back and the copy deleted, so the target is unchanged (an older "ZOD.BAK" is gone);
  // when that fails too, the line says where the previous and the edited file are.
  FinalRenameFailed,
  // Replaced, but a directory could not be flushed to the disk afterwards.
  NotSynced,
};

// The name as openTarget resolves it: the name itself or, when nothing has that name, the
// one entry of its directory that matches it when ASCII case is ignored. Spaces are part
// of the name: a text field's padding is its caller's to remove.
[[nodiscard]] std::string resolveTargetName(std::string_view name);

// The files of one run: the open target, the working copy and what is known of them.
// Operations follow the order openTarget, makeWorkingCopy, then either
// discardWorkingCopy, or readConfigRecord, then discardWorkingCopy or
// writeConfigRecord and replaceTarget. After discardWorkingCopy or a failed step the
// object is idle again and openTarget may start over.
// The destructor closes what is open but deletes no file.
class TargetFiles {
 public:
  TargetFiles() = default;
  TargetFiles(const TargetFiles&) = delete;
  TargetFiles& operator=(const TargetFiles&) = delete;
  ~TargetFiles();

  // Opens an existing regular file for reading and writing (it is only read); a symbolic
  // link is followed, and the file it names is the one copied, backed up and replaced.
  // Fails without printing, and leaves nothing open, when
  // the file is missing, read-only (no write bit for anyone, refused also for root, or
  // not writable by this user), not a regular file (a FIFO, a device, a directory: never
  // blocks) or the name is not valid. Closes a target opened earlier.
  [[nodiscard]] OpenResult openTarget(std::string_view name);

  // Requires an open target. First keeps other runs out, before anything is created or
  // deleted: an exclusive lock on the current directory (which holds "$$ZOD.TMP" and
  // "ZOD.BAK"), then one on the target, always in that order; a target replaced before
  // its lock was taken is opened again. A lock another run holds is waited for up to
  // `lockWait`, then the step fails with a line saying another run is editing. The
  // locks are held until the copy is discarded or the replacement has ended.
  // Then refuses a target that is the working copy or the backup of the current
  // directory under another name (nothing is created or deleted), removes a stale
  // "$$ZOD.TMP" (regular file or symbolic link, never written through) and closes the
  // target. A target of TargetImageSize bytes is copied byte for byte into a new
  // "$$ZOD.TMP" (mode 0600), which stays open; for any other length only the length
  // is reported.
  [[nodiscard]] CopyResult makeWorkingCopy(std::chrono::milliseconds lockWait = {});

  // Reads the 25 bytes at ConfigRecordOffset of the working copy into the record; the
  // terminator byte is not touched. On failure the copy is deleted.
  [[nodiscard]] StepResult readConfigRecord(ConfigRecord& record);

  // Writes the record's 25 bytes at ConfigRecordOffset of the working copy, gives it the
  // target's owner (where allowed) and permission bits, flushes it to the disk and closes
  // it. On failure the copy is deleted.
  [[nodiscard]] StepResult writeConfigRecord(const ConfigRecord& record);

  // Closes and deletes the working copy this object made, if there is one. Fails only
  // when the copy cannot be deleted.
  [[nodiscard]] StepResult discardWorkingCopy();

  // Requires a copy that writeConfigRecord has written. First makes sure the replacement
  // can go through: the target still exists and is the file copied, its directory is
  // writable for this user and on the current directory's file system, and an older
  // "ZOD.BAK" is not marked read-only (no write bit: "Could not create ..."). Then
  // deletes the older "ZOD.BAK", gives the target the name "ZOD.BAK" without overwriting
  // any other file, puts the copy in the target's place, prints the outcome line and
  // flushes the directories. Prints every line of its outcome itself: call it after the
  // screen is restored. The locks are released at its end.
  [[nodiscard]] ReplaceOutcome replaceTarget(std::string_view targetName);

 private:
  void closeTarget();
  void closeCopy();
  void releaseLocks();
  [[nodiscard]] OpenResult openResolved(const std::string& path);
  [[nodiscard]] StepResult lockFiles(std::chrono::steady_clock::time_point deadline, std::string& notice);
  [[nodiscard]] StepResult lockTarget(std::chrono::steady_clock::time_point deadline, std::string& notice);
  [[nodiscard]] CopyResult copyLockedTarget();
  [[nodiscard]] bool isOwnCopy() const;
  [[nodiscard]] StepResult failCopy(std::string error);
  [[nodiscard]] std::optional<std::string> whyNotReplaceable(const std::string& path,
                                                             const struct stat& target) const;
  [[nodiscard]] ReplaceOutcome undoBackup(const std::string& name, const std::string& path,
                                          const struct stat& target, bool isLinked, int renameError);

  int targetFd_ = -1;
  // As opened, for messages and for seeing whether the name still means the file.
  std::string targetName_;
  // Where the file is: targetName_, or the file a symbolic link of that name points to.
  std::string targetPath_;
  // The locks: on the current directory, and on the target once it is copied and closed.
  int directoryLockFd_ = -1;
  int targetLockFd_ = -1;
  dev_t targetDevice_ = 0;
  ino_t targetInode_ = 0;
  mode_t targetMode_ = 0;
  uid_t targetOwner_ = 0;
  gid_t targetGroup_ = 0;

  int copyFd_ = -1;
  // The written copy, held open until it is in place or deleted: while it is open, no
  // other file can get its inode number, which the identity checks compare.
  int writtenCopyFd_ = -1;
  bool copyExists_ = false;
  bool copyWritten_ = false;
  dev_t copyDevice_ = 0;
  ino_t copyInode_ = 0;
};

}  // namespace config
