#include "config/target_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "config/console_lines.h"
#include "config/display_name.h"
#include "config/extended_attributes.h"
#include "config/interrupted_replacement.h"
#include "config/record_bytes.h"
#include "posix/ending_signals.h"
#include "posix/secret_bytes.h"

// TargetFiles, the second half of an edit: the written copy put in the target's place, with
// the previous file kept as "ZOD.BAK", or the replacement refused with nothing changed.
namespace config {
namespace {

std::string reason(int error) { return posix::SystemError{error}.reason(); }

}  // namespace
bool TargetFiles::isAsCopied(const struct stat& target) const {
  const auto sameTime = [](const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  if (target.st_size != lockedTarget_.st_size || !sameTime(target.st_mtim, lockedTarget_.st_mtim) ||
      !sameTime(target.st_ctim, lockedTarget_.st_ctim))
    return false;
  std::array<std::uint8_t, TargetImageSize + 1> now{};
  const posix::WipedOnExit wipeNow(now.data(), now.size());
  const posix::ReadResult read = posix::readAll(target_.get(), now.data(), now.size(), 0);
  return !read.error && read.count == copiedBytes_.size() &&
         std::equal(copiedBytes_.begin(), copiedBytes_.end(), now.begin());
}

ReplaceOutcome TargetFiles::refuseReplacement(const Failure& failure) {
  const auto discarded = discardWorkingCopy();
  printFailure(nothingChanged(failure));
  if (discarded) printFailure(*discarded);
  return ReplaceOutcome::Refused;
}

ReplaceOutcome TargetFiles::backupRefused(const std::string& why) {
  printBackupRefused(shownName());
  // The copy is gone: what it could not be given no longer matters, but why it is gone does.
  notices_.clear();
  notices_.push_back(notKeptAsBackup(shownName(), why));
  if (const auto discarded = discardWorkingCopy()) printFailure(*discarded);
  return ReplaceOutcome::BackupRefused;
}

// After the copy failed to take the target's name: the backup made a moment ago goes
// again (the link, or the target renamed back), if it is still the target, and so does
// the copy.
ReplaceOutcome TargetFiles::finalRenameFailed(BackupOutcome backup, const struct stat& target,
                                              int renameError) {
  const Failure failure = renameFailed(WorkingCopyName, shownName(), renameError);
  if (!undoBackup(backup, path_, target)) {
    // Both files stay where the line says.
    copy_.forget();
    copyState_ = CopyState::None;
    printFailure(withBothFilesLeft(failure));
    return ReplaceOutcome::FinalRenameFailed;
  }
  const auto discarded = discardWorkingCopy();
  printFailure(leftUnchanged(failure, shownName()));
  if (discarded) printFailure(*discarded);
  return ReplaceOutcome::FinalRenameFailed;
}

ReplaceOutcome TargetFiles::replaceTarget() {
  // The written copy stays open, and so keeps its identity, until the end; so do the locks.
  struct CloseAtEnd {
    TargetFiles& files;
    ~CloseAtEnd() { files.closeAll(); }
  } closeAtEnd{*this};
  if (copyState_ != CopyState::Written)
    return refuseReplacement(noEditedCopy(name_.empty() ? "" : shownName()));
  struct stat copy {};
  if (!copy_.isAtItsName(&copy)) {
    copy_.forget();
    copyState_ = CopyState::None;
    printFailure(nothingChanged(noLongerTheEditedCopy(WorkingCopyName)));
    return ReplaceOutcome::Refused;
  }
  // The file that was copied is replaced, also when the name is a symbolic link to it.
  struct stat target {};
  if (::stat(path_.c_str(), &target) != 0) return backupRefused(reason(errno));
  // Since the copy, the target may have become the copy or the backup under another
  // name, or been replaced by another program. The copy's name was looked at just now;
  // the backup's is looked at once, here and for the backup step.
  const NameLook olderBackup = lookAt(BackupName);
  if (auto collision = collisionOf(name_, target, lookOfEntry(copy), olderBackup))
    return refuseReplacement(*collision);
  if (target.st_dev != targetDevice_ || target.st_ino != targetInode_)
    return refuseReplacement(replacedAfterCopy(shownName()));
  const bool isUnchanged = isAsCopied(target);
  ::explicit_bzero(copiedBytes_.data(), copiedBytes_.size());
  if (!isUnchanged) return refuseReplacement(changedAfterCopy(shownName()));
  if (auto why = whyNotReplaceable(name_, path_, target, copy_.made().st_dev))
    return refuseReplacement(*why);

  const Outcome<BackupOutcome> backup =
      backUpTarget(path_, olderBackup.exists ? &olderBackup.entry : nullptr, copy_.made());
  if (!backup.ok()) return backupRefused(backup.failure()->message);
  return putInPlace(backup.value(), target);
}

// The step that gives the target its new content: the exchange of the names where there
// are no hard links and the file system can, else the final rename. A signal that waits
// just before it ends the run with the target untouched.
ReplaceOutcome TargetFiles::putInPlace(BackupOutcome backup, const struct stat& target) {
  if (backup == BackupOutcome::Recorded) {
    if (posix::pendingEndingSignal()) return interrupted(backup, target);
    if (exchangeWithCopy(path_) == 0) return finishExchange();
    // Nothing moved: as where the target could not take the backup's name.
    if (const int error = errno; !exchangeUnsupported(error)) {
      removeIntentRecord();
      return backupRefused(reason(error));
    }
    if (auto refused = renameTargetToBackup(path_)) return backupRefused(refused->message);
    backup = BackupOutcome::Renamed;
  }
  if (posix::pendingEndingSignal()) return interrupted(backup, target);
  if (::rename(WorkingCopyName, path_.c_str()) != 0)
    return finalRenameFailed(backup, target, errno);
  copy_.forget();
  copyState_ = CopyState::None;
  printRenamedToBackup(shownName());
  return finishReplacement(backup);
}

ReplaceOutcome TargetFiles::interrupted(BackupOutcome backup, const struct stat& target) {
  if (!undoBackup(backup, path_, target)) {
    // As after a failed final rename: both files stay where the line says.
    copy_.forget();
    copyState_ = CopyState::None;
    printFailure(interruptedBeforeReplacing(shownName()));
    return ReplaceOutcome::FinalRenameFailed;
  }
  if (const auto discarded = discardWorkingCopy()) printFailure(*discarded);
  return ReplaceOutcome::Interrupted;
}

// The target's name holds the edited file and the copy's name the previous one, which
// now becomes the backup; the record goes once that is on the disk.
ReplaceOutcome TargetFiles::finishExchange() {
  // The working copy's name no longer holds the copy: it must not be deleted.
  copy_.forget();
  copyState_ = CopyState::None;
  if (renameNoReplace(WorkingCopyName, BackupName) != 0) {
    const int error = errno;
    printFailure(previousFileUnnamed(shownName(), error));
    return ReplaceOutcome::BackupUnnamed;
  }
  printRenamedToBackup(shownName());
  return finishReplacement(BackupOutcome::Renamed);
}

ReplaceOutcome TargetFiles::finishReplacement(BackupOutcome backup) {
  if (auto failure = syncReplacedDirectories(path_, directoryLock_.get())) {
    printFailure(*failure);
    return ReplaceOutcome::NotSynced;
  }
  // Only once the target's new name is on the disk: until then the record is what says
  // where the previous file went.
  if (backup == BackupOutcome::Renamed) removeIntentRecord();
  return ReplaceOutcome::Replaced;
}

}  // namespace config
