#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"
#include "config/edit_target.h"
#include "config/failure.h"
#include "config/record_bytes.h"
#include "config/replacement.h"
#include "config/target_lock.h"
#include "config/target_name_resolution.h"
#include "config/working_copy.h"
#include "posix/posix_file.h"

namespace config {

// The files of one edit: the target, under the name it was opened by, and its working
// copy. Steps follow the order openTarget, makeWorkingCopy, then either
// discardWorkingCopy, or readConfigRecord, then discardWorkingCopy or writeConfigRecord
// and replaceTarget. After discardWorkingCopy or a failed step the object is idle again
// and openTarget may start over. Steps print nothing, except replaceTarget.
// The destructor closes what is open but deletes no file.
class TargetFiles : public EditTarget {
 public:
  TargetFiles() = default;
  TargetFiles(const TargetFiles&) = delete;
  TargetFiles& operator=(const TargetFiles&) = delete;
  ~TargetFiles() override;

  // Resolves the name (resolveTargetName) and opens that file (openForEditing): the file
  // a symbolic link names is then the one copied, backed up and replaced. Leaves nothing
  // open when it fails; the failure is the reason alone. Closes a target opened earlier;
  // refused while a working copy exists.
  [[nodiscard]] StoredSettings readStoredSettings(std::string_view name) override {
    return config::readStoredSettings(name);
  }
  [[nodiscard]] std::optional<Failure> openTarget(std::string_view name) override;

  // The name the last openTarget resolved, also when that open failed: the name every
  // line about the target shows, and the one the replacement puts the copy under.
  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] std::string shownName() const override;
  [[nodiscard]] std::vector<std::string> filesChanged() const override {
    return filesOfEdit(name_);
  }

  // Requires an open target. First keeps other runs out, before anything is created or
  // deleted: an exclusive lock on the current directory (which holds "$$ZOD.TMP" and
  // "ZOD.BAK"), then one on the target, always in that order; a target replaced before
  // its lock was taken is opened again. A lock another run holds is waited for up to
  // `lockWait`, then the step fails saying another run is editing. The locks are held
  // until the copy is discarded or the replacement has ended.
  // Then refuses a target that is the working copy or the backup of the current
  // directory under another name (nothing is created or deleted), removes a stale
  // "$$ZOD.TMP" (regular file or symbolic link, never written through) and closes the
  // target. A target of TargetImageSize bytes is copied byte for byte into a new
  // "$$ZOD.TMP" (mode 0600), which stays open; for any other length only the length
  // is reported.
  [[nodiscard]] Outcome<TargetCopy> makeWorkingCopy(
      std::chrono::milliseconds lockWait = {}) override;

  // Reads the 25 bytes at ConfigRecordOffset of the working copy into the record; the
  // terminator byte is not touched. On failure the copy is deleted.
  [[nodiscard]] std::optional<Failure> readConfigRecord(ConfigRecord& record) override;

  // Writes the record's 25 bytes at ConfigRecordOffset of the working copy, gives it the
  // target's owner and group (where allowed; a member of the group keeps the group),
  // permission bits and extended attributes, flushes it to the disk and closes it. What it
  // could not be given becomes a notice of the replacement. On failure the copy is deleted.
  [[nodiscard]] std::optional<Failure> writeConfigRecord(const ConfigRecord& record) override;

  // Closes and deletes the working copy this object made, if there is one. Fails only
  // when the copy cannot be deleted.
  [[nodiscard]] std::optional<Failure> discardWorkingCopy() override;

  // Requires a copy that writeConfigRecord has written. First makes sure the replacement
  // can go through: the target still is the file copied, with the length, times and bytes
  // it had (a program that wrote it in place is not overruled), has not become the working
  // copy or the backup, its directory is writable for this user and on the current
  // directory's file system, and an older "ZOD.BAK" is not marked read-only (no write
  // bit: "Could not create ..."). Then deletes the older "ZOD.BAK", gives the target the
  // name "ZOD.BAK" without overwriting any other file, puts the copy in the target's
  // place under name(), prints the outcome line and flushes the directories. Prints every
  // line of its outcome itself: call it after the screen is restored. The locks are
  // released at its end.
  [[nodiscard]] ReplaceOutcome replaceTarget() override;

  [[nodiscard]] std::vector<Failure> takeNotices() override;

 private:
  // Where the working copy is: none, made and open for writing, or written and held
  // open only so that its inode number cannot go to another file.
  enum class CopyState { None, Made, Written };

  void closeAll();
  [[nodiscard]] std::optional<Failure> openResolved(std::string name);
  [[nodiscard]] std::optional<Failure> lockFiles(LockWait& wait);
  [[nodiscard]] std::optional<Failure> lockTarget(LockWait& wait);
  [[nodiscard]] bool recoverBeforeOpening();
  [[nodiscard]] Outcome<TargetCopy> copyLockedTarget(bool isLocked);
  [[nodiscard]] Outcome<TargetCopy> copyTarget();
  // The number of bytes copied.
  [[nodiscard]] Outcome<std::uint64_t> copyBytes();
  [[nodiscard]] bool isAsCopied(const struct stat& target) const;
  [[nodiscard]] std::optional<Failure> checkWrittenCopy(const RecordBytes& record) const;
  [[nodiscard]] std::optional<Failure> giveTargetOwner();
  [[nodiscard]] Failure failCopy(Failure failure);
  [[nodiscard]] ReplaceOutcome refuseReplacement(const Failure& failure);
  // `why` is said in a notice (takeNotices), below the console line.
  [[nodiscard]] ReplaceOutcome backupRefused(const std::string& why);
  [[nodiscard]] ReplaceOutcome finalRenameFailed(BackupOutcome backup, const struct stat& target,
                                                 int renameError);
  [[nodiscard]] ReplaceOutcome interrupted(BackupOutcome backup, const struct stat& target);
  [[nodiscard]] ReplaceOutcome putInPlace(BackupOutcome backup, const struct stat& target);
  [[nodiscard]] ReplaceOutcome finishExchange();
  [[nodiscard]] ReplaceOutcome finishReplacement(BackupOutcome backup);

  std::string name_;
  // Where the file is: name_, or the file a symbolic link of that name points to.
  std::string path_;
  // Open from openTarget on; once copied it stays open only to hold the target's lock.
  posix::FileDescriptor target_;
  posix::FileDescriptor directoryLock_;
  dev_t targetDevice_ = 0;
  ino_t targetInode_ = 0;
  // The locked target as its last look saw it.
  struct stat lockedTarget_ {};
  mode_t targetMode_ = 0;
  uid_t targetOwner_ = 0;
  gid_t targetGroup_ = 0;

  CopyState copyState_ = CopyState::None;
  WorkingCopy copy_;
  // The target's bytes as copied (the old password among them; wiped with the rest).
  std::array<std::uint8_t, TargetImageSize> copiedBytes_{};
  // The notices, in the order takeNotices gives them: the file system keeps no locks,
  // what was put back of an interrupted run's replacement, and what the written copy could
  // not be given (said once it has replaced the target).
  std::optional<Failure> lockNotice_;
  std::vector<Failure> recovered_;
  std::vector<Failure> notices_;
};

}  // namespace config
