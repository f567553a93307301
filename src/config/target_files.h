#pragma once

#include <sys/types.h>

#include <cstdint>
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
  // The name actually opened: the given name without its trailing spaces, or the one
  // entry of its directory that matches it when ASCII case is ignored. The run goes on
  // under this name. Empty when nothing was opened.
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
  [[nodiscard]] bool ok() const { return error.empty(); }
};

enum class ReplaceOutcome {
  // The previous file is "ZOD.BAK", the edited copy bears the target's name.
  Replaced,
  // The target could not take the name "ZOD.BAK" ("Could not create %s file."); the
  // working copy is deleted, the target untouched.
  BackupRefused,
  // Nothing was touched: the name is the working copy or the backup under another
  // spelling (the copy is deleted), there was no written copy to put in place, or
  // "$$ZOD.TMP" is no longer the file this object wrote.
  Refused,
  // The success line was printed but the copy could not take the target's name: the
  // previous file is in "ZOD.BAK", the edited one in "$$ZOD.TMP".
  FinalRenameFailed,
  // Replaced, but a directory could not be flushed to the disk afterwards.
  NotSynced,
};

// The name as openTarget resolves it: without its trailing spaces and, when nothing has
// that name, the one entry of its directory that matches it when ASCII case is ignored.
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

  // Opens an existing regular file for reading and writing (it is only read). Trailing
  // spaces of `name` are padding. Fails without printing, and leaves nothing open, when
  // the file is missing, read-only (no write bit for anyone, refused also for root, or
  // not writable by this user), not a regular file (a FIFO, a device, a directory: never
  // blocks) or the name is not valid. Closes a target opened earlier.
  [[nodiscard]] OpenResult openTarget(std::string_view name);

  // Requires an open target, and closes it. Refuses a target that is the working copy
  // or the backup of the current directory under another name (nothing is created or
  // deleted then). Removes a stale "$$ZOD.TMP" (regular file or symbolic link, never
  // written through). A target of TargetImageSize bytes is copied byte for byte into a
  // new "$$ZOD.TMP" (mode 0600), which stays open; for any other length only the
  // length is reported.
  [[nodiscard]] CopyResult makeWorkingCopy();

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

  // Requires a copy that writeConfigRecord has written. Deletes an older "ZOD.BAK",
  // gives the target the name "ZOD.BAK" without overwriting any other file, prints the
  // outcome line, puts the copy in the target's place and flushes the directories.
  // Prints every line of its outcome itself: call it after the screen is restored.
  [[nodiscard]] ReplaceOutcome replaceTarget(std::string_view targetName);

 private:
  void closeTarget();
  void closeCopy();
  [[nodiscard]] StepResult failCopy(std::string error);

  int targetFd_ = -1;
  std::string targetName_;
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
