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

namespace config {
namespace {

std::string reason(int error) { return posix::SystemError{error}.reason(); }

bool isAt(const std::string& path, const struct stat& file) {
  struct stat now {};
  return ::stat(path.c_str(), &now) == 0 && sameFile(now, file);
}

}  // namespace

TargetFiles::~TargetFiles() { ::explicit_bzero(copiedBytes_.data(), copiedBytes_.size()); }

void TargetFiles::closeAll() {
  // The target is only ever read, so a failing close loses nothing.
  target_ = posix::FileDescriptor();
  copy_.forget();
  directoryLock_ = posix::FileDescriptor();
  copyState_ = CopyState::None;
  ::explicit_bzero(copiedBytes_.data(), copiedBytes_.size());
}

Failure TargetFiles::failCopy(Failure failure) {
  failure = copy_.discardAfter(std::move(failure));
  closeAll();
  return failure;
}

std::string TargetFiles::shownName() const { return displayName(name_); }

// The name resolves as resolveTargetName says, but is opened before anything else is
// tried: only a name that nothing has is looked for ignoring case, so that an existing one
// is looked at once, by the open itself.
std::optional<Failure> TargetFiles::openTarget(std::string_view name) {
  if (copyState_ != CopyState::None) return Failure{"another edit is still under way"};
  target_ = posix::FileDescriptor();
  const auto isNotFound = [](const std::optional<Failure>& failure) {
    return failure && failure->kind == Failure::Kind::NotFound;
  };
  auto failure = openResolved(std::string(name));
  if (isNotFound(failure) && recoverBeforeOpening()) failure = openResolved(std::string(name));
  if (!isNotFound(failure)) return failure;
  std::optional<std::string> match = matchIgnoringCase(name_);
  if (!match) return failure;
  return openResolved(std::move(*match));
}

// A target that is missing may be in "ZOD.BAK", moved there by a run that was killed
// before its copy took the name. Put back under the directory's lock, unless another run
// holds it: that run is in the middle of its replacement.
bool TargetFiles::recoverBeforeOpening() {
  if (!intentRecordExists()) return false;
  const posix::FileDescriptor directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.isOpen()) return false;
  LockWait noWait(std::chrono::milliseconds(0));
  const auto refused = lockExclusive(directory.get(), noWait);
  if (refused && refused->kind != Failure::Kind::LocksUnsupported) return false;
  const bool isLocked = !refused;
  auto notice = recoverRenamedTarget(isLocked);
  if (!notice) return false;
  // Without locks nothing was put back, and a name asked for again finds the same.
  const bool isSaid =
      std::any_of(recovered_.begin(), recovered_.end(),
                  [&notice](const Failure& said) { return said.message == notice->message; });
  if (!isSaid) recovered_.push_back(std::move(*notice));
  return isLocked;
}

std::optional<Failure> TargetFiles::openResolved(std::string name) {
  name_ = std::move(name);
  Outcome<OpenedTarget> opened = openForEditing(name_);
  if (!opened.ok()) return opened.takeFailure();
  target_ = std::move(opened->file);
  path_ = std::move(opened->path);
  targetMode_ = opened->info.st_mode;
  targetOwner_ = opened->info.st_uid;
  targetGroup_ = opened->info.st_gid;
  return std::nullopt;
}

std::optional<Failure> TargetFiles::lockFiles(LockWait& wait) {
  directoryLock_ = posix::FileDescriptor(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directoryLock_.isOpen()) {
    const int error = errno;
    return cannotEdit(shownName(), "the current directory cannot be opened: " + reason(error));
  }
  if (auto refused = lockExclusive(directoryLock_.get(), wait)) {
    if (refused->kind == Failure::Kind::Busy)
      return cannotEdit(shownName(), "another razereze run is working in this directory");
    if (refused->kind != Failure::Kind::LocksUnsupported)
      return cannotEdit(shownName(), "the current directory cannot be locked: " + refused->message);
    wait.noteRefused("the current directory", refused->error);
  }
  // Before anything looks at "ZOD.BAK": it may hold another target that an interrupted
  // run moved there.
  if (auto notice = recoverRenamedTarget(!wait.refusal())) recovered_.push_back(std::move(*notice));
  return lockTarget(wait);
}

std::optional<Failure> TargetFiles::lockTarget(LockWait& wait) {
  const NamedFile target{
      [this] { return target_.get(); },
      // The name and the path it resolved to are one lookup when they are the same text.
      [this](const struct stat& held) {
        return isAt(name_, held) && (path_ == name_ || isAt(path_, held));
      },
      [this]() -> std::optional<Failure> {
        target_ = posix::FileDescriptor();
        if (auto reopened = openResolved(name_))
          return Failure{"Could not open " + displayName(name_) + ": " + reopened->message};
        return std::nullopt;
      }};
  Outcome<struct stat> locked = lockAtName(target, displayName(name_), wait);
  if (!locked.ok()) return locked.takeFailure();
  targetDevice_ = locked->st_dev;
  targetInode_ = locked->st_ino;
  lockedTarget_ = locked.value();
  return std::nullopt;
}

Outcome<TargetCopy> TargetFiles::makeWorkingCopy(std::chrono::milliseconds lockWait) {
  if (!target_.isOpen() || copyState_ != CopyState::None) return Failure{"No target file is open"};
  directoryLock_ = posix::FileDescriptor();
  LockWait wait(lockWait);
  auto failure = lockFiles(wait);
  lockNotice_ = wait.refusal();
  if (failure) {
    closeAll();
    return std::move(*failure);
  }
  return copyLockedTarget(!lockNotice_);
}

// The target as lockTarget saw it, locked and still under its name. `isLocked`: both
// locks are really held (the file system keeps locks).
Outcome<TargetCopy> TargetFiles::copyLockedTarget(bool isLocked) {
  if (auto notice =
          recoverLinkedBackup(name_, path_, lockedTarget_, lookAt(BackupName), isLocked)) {
    recovered_.push_back(std::move(*notice));
    // One name fewer: the target's change time moved on.
    if (::fstat(target_.get(), &lockedTarget_) != 0) {
      const int error = errno;
      closeAll();
      return couldNotRead(shownName(), reason(error));
    }
  }
  return copyTarget();
}

Outcome<TargetCopy> TargetFiles::copyTarget() {
  const struct stat& target = lockedTarget_;
  // The working copy's name is looked at once, for both the collision and a stale copy.
  const NameLook stale = lookAt(WorkingCopyName);
  if (auto collision = collisionOf(name_, target, stale)) {
    closeAll();
    return std::move(*collision);
  }

  // Without locks an interrupted exchange is not finished, and its previous file, under the
  // copy's name, is all there is of it.
  if (isPreviousFileInCopy()) {
    closeAll();
    return cannotEdit(shownName(), std::string(WorkingCopyName) +
                                       " holds the previous file of an interrupted run");
  }
  // The look above, under the locks, tells whether there is a leftover to remove.
  if (auto failure = stale.exists ? WorkingCopy::removeLeftover(WorkingCopyName, WorkingCopyName)
                                  : std::nullopt) {
    closeAll();
    return std::move(*failure);
  }

  // Only the length is judged, so a wrong file need not be copied to learn it.
  TargetCopy copied;
  copied.byteCount = static_cast<std::uint64_t>(target.st_size);
  if (copied.byteCount != TargetImageSize) {
    closeAll();
    return copied;
  }

  if (auto failure = copy_.create(WorkingCopyName, WorkingCopyName,
                                  std::string("Could not create ") + WorkingCopyName)) {
    closeAll();
    return std::move(*failure);
  }
  copyState_ = CopyState::Made;
  Outcome<std::uint64_t> byteCount = copyBytes();
  if (!byteCount.ok()) return failCopy(*byteCount.takeFailure());
  copied.byteCount = byteCount.value();
  // A target that shrank since its length was taken: the caller judges the length and
  // discards the copy.
  if (copied.byteCount != TargetImageSize) {
    target_ = posix::FileDescriptor();
    directoryLock_ = posix::FileDescriptor();
  }
  copied.copyPath = WorkingCopyName;
  copied.copyDevice = copy_.made().st_dev;
  copied.copyInode = copy_.made().st_ino;
  return copied;
}

Outcome<std::uint64_t> TargetFiles::copyBytes() {
  std::uint64_t byteCount = 0;
  std::array<std::uint8_t, 4096> buffer{};
  // The file holds the stored password's scan codes.
  const posix::WipedOnExit wipeBuffer(buffer.data(), buffer.size());
  for (;;) {
    const auto at = static_cast<off_t>(byteCount);
    const posix::ReadResult read = posix::readNext(target_.get(), buffer.data(), buffer.size());
    if (read.error) return couldNotRead(shownName(), read.error->reason());
    if (read.count == 0) return byteCount;
    if (auto error = posix::writeAll(copy_.descriptor(), buffer.data(), read.count, at))
      return couldNotWrite(WorkingCopyName, error->reason());
    // Kept to tell, at the replacement, whether the target was written meanwhile.
    if (byteCount < copiedBytes_.size())
      std::copy_n(buffer.begin(),
                  std::min<std::uint64_t>(read.count, copiedBytes_.size() - byteCount),
                  copiedBytes_.begin() + static_cast<std::ptrdiff_t>(byteCount));
    byteCount += read.count;
  }
}

std::optional<Failure> TargetFiles::readConfigRecord(ConfigRecord& record) {
  if (copyState_ != CopyState::Made)
    return Failure{std::string("No working copy ") + WorkingCopyName + " is open"};
  if (auto failure = config::readRecord(copy_.descriptor(), record))
    return failCopy(couldNotRead(WorkingCopyName, failure->message));
  return std::nullopt;
}

std::optional<Failure> TargetFiles::writeConfigRecord(const ConfigRecord& record) {
  if (copyState_ != CopyState::Made)
    return Failure{std::string("No working copy ") + WorkingCopyName + " is open"};
  RecordBytes bytes = toBytes(record);
  const posix::WipedOnExit wipeBytes(bytes.data(), bytes.size());
  const auto writeFailed = [this](int error) {
    return failCopy(couldNotWrite(WorkingCopyName, reason(error)));
  };
  if (auto error = posix::writeAll(copy_.descriptor(), bytes.data(), bytes.size(),
                                   static_cast<off_t>(ConfigRecordOffset)))
    return writeFailed(error->number);
  // The new file keeps the old one's owner and group where the system lets us (root
  // editing another user's file), then its permission bits, in that order because a
  // change of owner clears set-id bits, then its extended attributes (its ACL among them,
  // after the bits it would otherwise be overwritten by). None of them is a failure: a
  // file system without Unix owners and permissions (FAT) may refuse them, and the copy
  // then stays the runner's and owner-only, which loses nothing. What the new file could
  // not be given is said once it has replaced the old one. A copy that has the owner and
  // group already (the runner's own file, as a rule) is left as it is.
  const int fd = copy_.descriptor();
  notices_.clear();
  if (auto notice = giveTargetOwner()) notices_.push_back(std::move(*notice));
  [[maybe_unused]] const int modeChanged = ::fchmod(fd, targetMode_ & 07777);
  if (auto notFor = copyExtendedAttributes(target_.get(), fd))
    notices_.push_back({"the new " + displayName(name_) + " could not be given " + *notFor});
  // On the disk before it replaces anything: a crash must not leave a short target.
  if (::fsync(fd) != 0) return writeFailed(errno);
  // The copy sat under its name through the prompts: what another program wrote into it
  // meanwhile would go into the target with the record.
  if (auto failure = checkWrittenCopy(bytes)) return failCopy(std::move(*failure));
  if (auto error = copy_.closeWritten()) return writeFailed(error->number);
  copyState_ = CopyState::Written;
  return std::nullopt;
}

// The copy must hold the target's bytes as copied, with `record` in place of the old one,
// and nothing more.
std::optional<Failure> TargetFiles::checkWrittenCopy(const RecordBytes& record) const {
  std::array<std::uint8_t, TargetImageSize + 1> now{};
  const posix::WipedOnExit wipeNow(now.data(), now.size());
  const posix::ReadResult read = posix::readAll(copy_.descriptor(), now.data(), now.size(), 0);
  if (read.error)
    return Failure{std::string("Could not read ") + WorkingCopyName +
                   " back: " + read.error->reason()};
  const auto recordAt = now.begin() + static_cast<std::ptrdiff_t>(ConfigRecordOffset);
  const auto copiedRecordAt =
      copiedBytes_.begin() + static_cast<std::ptrdiff_t>(ConfigRecordOffset);
  const auto recordSize = static_cast<std::ptrdiff_t>(record.size());
  if (read.count == TargetImageSize &&
      std::equal(copiedBytes_.begin(), copiedRecordAt, now.begin()) &&
      std::equal(record.begin(), record.end(), recordAt) &&
      std::equal(copiedRecordAt + recordSize, copiedBytes_.end(), recordAt + recordSize))
    return std::nullopt;
  return nothingChanged(copyChangedWhileEdited(displayName(name_), WorkingCopyName));
}

// A member of the file's group who is not its owner keeps at least the group: the new file
// then stays where the group can edit it, as the old one was.
std::optional<Failure> TargetFiles::giveTargetOwner() {
  const int fd = copy_.descriptor();
  if (copy_.made().st_uid == targetOwner_ && copy_.made().st_gid == targetGroup_)
    return std::nullopt;
  if (::fchown(fd, targetOwner_, targetGroup_) == 0) return std::nullopt;
  const int error = errno;
  if (copy_.made().st_gid != targetGroup_) {
    [[maybe_unused]] const int groupChanged = ::fchown(fd, static_cast<uid_t>(-1), targetGroup_);
  }
  struct stat now {};
  if (::fstat(fd, &now) != 0) now = copy_.made();
  if (now.st_uid == targetOwner_ && now.st_gid == targetGroup_) return std::nullopt;
  const auto owner = [](uid_t user, gid_t group) {
    return "user " + std::to_string(user) + " and group " + std::to_string(group);
  };
  return Failure{"the new " + displayName(name_) + " belongs to " + owner(now.st_uid, now.st_gid) +
                 ", not to " + owner(targetOwner_, targetGroup_) + " as the previous one did (" +
                 reason(error) + ")"};
}

std::vector<Failure> TargetFiles::takeNotices() {
  std::vector<Failure> notices;
  if (lockNotice_) notices.push_back(std::move(*lockNotice_));
  lockNotice_.reset();
  for (Failure& notice : recovered_) notices.push_back(std::move(notice));
  recovered_.clear();
  for (Failure& notice : notices_) notices.push_back(std::move(notice));
  notices_.clear();
  return notices;
}

std::optional<Failure> TargetFiles::discardWorkingCopy() {
  // Only the file this object made: someone may have put another in its place.
  auto failure = copy_.discard();
  closeAll();
  return failure;
}

// A program that writes the file in place (dd conv=notrunc, an editor that keeps the
// inode) changes neither its identity nor, always, its length: its times and bytes tell.
}  // namespace config
