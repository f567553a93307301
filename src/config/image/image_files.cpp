#include "config/image/image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "config/ascii.h"
#include "config/console_lines.h"
#include "config/display_name.h"
#include "config/extended_attributes.h"
#include "config/image/image_copy.h"
#include "config/record_bytes.h"
#include "config/replacement.h"
#include "config/target_name_resolution.h"
#include "posix/ending_signals.h"
#include "posix/secret_bytes.h"

namespace config::image {
namespace {

std::string reason(int error) { return posix::SystemError{error}.reason(); }

// Nothing in the image has the name, as a missing file of a directory.
Failure notFound() { return {"not found", Failure::Kind::NotFound}; }

// The record of a whole program file, through bytes that are wiped after.
void readRecordIn(const std::string& file, ConfigRecord& record) {
  RecordBytes bytes{};
  const posix::WipedOnExit wipeBytes(bytes.data(), bytes.size());
  std::copy_n(file.begin() + ConfigRecordOffset, bytes.size(), bytes.begin());
  fromBytes(bytes, record);
}

// Any write into a file, or change of its attributes, moves its change time.
bool sameLengthAndTimes(const struct stat& a, const struct stat& b) {
  const auto same = [](const struct timespec& x, const struct timespec& y) {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
  };
  return a.st_size == b.st_size && same(a.st_mtim, b.st_mtim) && same(a.st_ctim, b.st_ctim);
}

}  // namespace

// "/a/disk.img" gives "/a/.disk.img.razereze-tmp". The copy must lie in the image's own directory,
// because rename cannot move a file to another file system.
std::string imageCopyPath(const std::string& imagePath) {
  const auto slash = imagePath.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : imagePath.substr(0, slash + 1);
  const std::string base = imagePath.substr(directory.size());
  return directory + "." + base + ".razereze-tmp";
}

ImageFiles::ImageFiles(DiskImage& image) : image_(image) {}

ImageFiles::~ImageFiles() { release(); }

std::string ImageFiles::shownName() const {
  if (path_) return shownDosPath(*path_);
  return displayName(name_);
}

std::string ImageFiles::describedName() const { return shownName() + " in " + image_.shownName(); }

StoredSettings ImageFiles::readStoredSettings(std::string_view name) {
  StoredSettings settings;
  // Read-only by its attribute or not, it can be read.
  auto failure = locate(name);
  settings.openedName = name_;
  settings.shownName = describedName();
  if (failure) {
    settings.failure = std::move(failure);
    return settings;
  }
  Outcome<FileBytes> read = readFile(image_.descriptor(), diskPath_, TargetImageSize + 1);
  if (!read.ok()) {
    settings.failure = read.takeFailure();
    settings.failure->kind = Failure::Kind::CannotRead;
    return settings;
  }
  settings.byteCount = read->byteCount;
  if (settings.byteCount != TargetImageSize) {
    settings.failure = Failure{"", Failure::Kind::WrongLength};
  } else {
    readRecordIn(read->bytes, settings.record);
    settings.record.passwordTerminator = 0;
  }
  ::explicit_bzero(read->bytes.data(), read->bytes.size());
  return settings;
}

Outcome<ImageFiles::FoundFile> ImageFiles::findFile(const DosPath& wanted) {
  FoundFile found;
  found.path = wanted;
  MtoolsRunner mtools(image_.descriptor());
  const std::uint64_t offset = image_.fileSystemOffset();
  const Arguments list = listDirectory(offset, wanted);
  const posix::ProgramResult listing = mtools.run(list);
  if (!listing.succeeded()) {
    const bool isMissing =
        !listing.startError && listing.errorOutput.find("not found") != std::string::npos;
    if (isMissing) return notFound();
    return Failure{whyCallFailed(list, listing)};
  }
  const std::vector<DirectoryEntry> entries =
      entriesNamed(listing.output, mtoolsDirectory(wanted), wanted.fileName);
  if (!entries.empty()) {
    if (entries.front().isDirectory) return Failure{"it is a directory"};
    found.path.fileName = entries.front().name;
  }
  // Not among the names the listing shows: it may still be the short name of a file
  // with a long one, which mattrib finds.
  const Arguments attributes = showAttributes(offset, found.path);
  const posix::ProgramResult shown = mtools.run(attributes);
  if (!shown.succeeded()) {
    if (entries.empty()) return notFound();
    return Failure{whyCallFailed(attributes, shown)};
  }
  const auto letters = parseAttributeLine(shown.output.substr(0, shown.output.find('\n')));
  if (!letters) return Failure{"mattrib printed a line this program does not understand"};
  found.attributes = *letters;
  return found;
}

Outcome<ImageFiles::FileBytes> ImageFiles::readFile(int image, const DosPath& file,
                                                    std::size_t limit) {
  MtoolsRunner mtools(image);
  const Arguments arguments = copyOut(image_.fileSystemOffset(), file);
  posix::ProgramResult result = mtools.run(arguments, {}, limit);
  if (!result.succeeded()) return Failure{whyCallFailed(arguments, result)};
  return FileBytes{std::move(result.output), result.outputBytes};
}

std::optional<Failure> ImageFiles::openTarget(std::string_view name) {
  // locate() would overwrite path_ and diskPath_, which the edit under way still needs for its
  // mtools calls.
  if (copyState_ != CopyState::None) return Failure{"another edit is still under way"};
  if (auto failure = locate(name)) return failure;
  // As a read-only file cannot be opened for writing on DOS.
  if (attributes_.readOnly) {
    // locate() has just set this to true; taking it back makes makeWorkingCopy() refuse the file.
    isOpen_ = false;
    return Failure{"it is read-only"};
  }
  return std::nullopt;
}

std::optional<Failure> ImageFiles::locate(std::string_view name) {
  isOpen_ = false;
  path_.reset();
  name_ = std::string(name);
  Outcome<DosPath> parsed = parseDosPath(name);
  if (!parsed.ok()) return Failure{"not a valid DOS file name: " + parsed.failure()->message};
  name_ = dosPathText(parsed.value());
  path_ = std::move(parsed.value());
  Outcome<FoundFile> found = findFile(*path_);
  if (!found.ok()) return found.takeFailure();
  diskPath_ = std::move(found->path);
  attributes_ = found->attributes;
  isOpen_ = true;
  return std::nullopt;
}

Outcome<TargetCopy> ImageFiles::makeWorkingCopy(std::chrono::milliseconds lockWait) {
  if (!isOpen_ || copyState_ != CopyState::None) return Failure{"No target file is open"};
  LockWait wait(lockWait);
  auto locked = image_.lock(wait);
  lockNotice_ = wait.refusal();
  if (locked) return std::move(*locked);
  isLocked_ = true;
  // The image may have been replaced by another run while this one waited.
  Outcome<FoundFile> found = findFile(*path_);
  if (found.ok() && found->attributes.readOnly) found = Failure{"it is read-only"};
  if (!found.ok()) {
    release();
    return Failure{"Cannot open " + describedName() + ": " + found.failure()->message};
  }
  diskPath_ = std::move(found->path);
  attributes_ = found->attributes;
  if (ascii::equalIgnoringCase(diskPath_.fileName, BackupName)) {
    release();
    return Failure{"Refusing " + describedName() + ": it is the " + BackupName +
                   " of its own directory, which this program overwrites"};
  }
  Outcome<FileBytes> read = readFile(image_.descriptor(), diskPath_, TargetImageSize + 1);
  if (!read.ok()) {
    release();
    return couldNotRead(describedName(), read.failure()->message);
  }
  TargetCopy copied;
  copied.byteCount = read->byteCount;
  if (copied.byteCount != TargetImageSize) {
    release();
    return copied;
  }
  original_ = std::move(read->bytes);
  edited_ = original_;
  if (auto failure = makeImageCopy()) return failCopy(std::move(*failure));
  copied.copyPath = copyPath_;
  copied.copyDevice = copy_.made().st_dev;
  copied.copyInode = copy_.made().st_ino;
  return copied;
}

std::optional<Failure> ImageFiles::makeImageCopy() {
  copyPath_ = imageCopyPath(image_.filePath());
  const std::string copyName = displayName(copyPath_);
  if (auto failure = copy_.create(
          copyPath_, copyName,
          "Could not make a copy of " + image_.shownName() + " next to it (" + copyName + ")"))
    return failure;
  copyState_ = CopyState::Made;
  const auto length = static_cast<std::uint64_t>(image_.info().st_size);
  auto failure = copyImage(image_.descriptor(), copy_.descriptor(), length,
                           [] { return posix::pendingEndingSignal().has_value(); });
  const std::string cannot = "Could not copy " + image_.shownName() + " to " + copyName + ": ";
  if (!failure) {
    if (::fstat(copy_.descriptor(), &madeCopy_) != 0) return Failure{cannot + reason(errno)};
    return std::nullopt;
  }
  failure->message = cannot + failure->message;
  if (failure->kind != Failure::Kind::Interrupted) return failure;
  // An ending signal waits: the copy goes first, as no clean-up knows of it yet.
  auto removed = removeCopy();
  posix::admitEndingSignals();
  if (removed) failure->message += "; " + removed->message;
  return failure;
}

std::optional<Failure> ImageFiles::readConfigRecord(ConfigRecord& record) {
  if (copyState_ != CopyState::Made) return Failure{"No working copy is open"};
  readRecordIn(edited_, record);
  return std::nullopt;
}

std::optional<Failure> ImageFiles::writeConfigRecord(const ConfigRecord& record) {
  if (copyState_ != CopyState::Made) return Failure{"No working copy is open"};
  RecordBytes bytes = toBytes(record);
  const posix::WipedOnExit wipeBytes(bytes.data(), bytes.size());
  std::copy(bytes.begin(), bytes.end(), edited_.begin() + ConfigRecordOffset);
  copyState_ = CopyState::Written;
  return std::nullopt;
}

std::optional<Failure> ImageFiles::removeCopy() {
  auto failure = copy_.discard();
  copyState_ = CopyState::None;
  return failure;
}

Failure ImageFiles::failCopy(Failure failure) {
  if (auto removed = removeCopy()) failure.message += "; " + removed->message;
  release();
  return failure;
}

void ImageFiles::release() {
  isOpen_ = false;
  copy_.forget();
  copyState_ = CopyState::None;
  posix::wipe(edited_);
  posix::wipe(original_);
  if (isLocked_) image_.unlock();
  isLocked_ = false;
}

std::optional<Failure> ImageFiles::discardWorkingCopy() {
  auto failure = removeCopy();
  release();
  return failure;
}

std::optional<Failure> ImageFiles::editCopy() {
  MtoolsRunner mtools(copy_.descriptor());
  const std::uint64_t offset = image_.fileSystemOffset();
  const DosPath backup = siblingPath(diskPath_, BackupName);
  // A call that passed its time limit is said as such, not taken for the file system
  // refusing the backup as DOS would.
  std::optional<Failure> hung;
  const auto run = [&mtools, &hung, this](const Arguments& arguments, std::string input = {}) {
    posix::ProgramResult result = mtools.run(arguments, std::move(input));
    if (result.timedOut && !hung)
      hung = Failure{"Could not make " + std::string(BackupName) + " in " + displayName(copyPath_) +
                     ": " + whyCallFailed(arguments, result)};
    return result;
  };
  const auto call = [&run](const Arguments& arguments, std::string input = {}) {
    const posix::ProgramResult result = run(arguments, std::move(input));
    return result.succeeded() ? std::optional<std::string>() : whyCallFailed(arguments, result);
  };
  // Why is said in a notice, below the fixed line.
  const auto refuseBackup = [this, &hung](const std::string& why) -> std::optional<Failure> {
    if (hung) return hung;
    notices_.clear();
    notices_.push_back(notKeptAsBackup(shownName(), why));
    return Failure{backupRefusedLine(shownName()), Failure::Kind::BackupRefused};
  };
  const std::string older = std::string("the older ") + BackupName;

  // An older backup goes first, unless it is marked read-only: DOS cannot delete it.
  const posix::ProgramResult listing = mtools.run(listDirectory(offset, diskPath_));
  if (!listing.succeeded())
    return Failure{whyCallFailed(listDirectory(offset, diskPath_), listing)};
  for (const DirectoryEntry& entry :
       entriesNamed(listing.output, mtoolsDirectory(diskPath_), BackupName)) {
    if (entry.isDirectory) return refuseBackup(older + " is a directory");
    const posix::ProgramResult shown = run(showAttributes(offset, backup));
    if (!shown.succeeded())
      return refuseBackup(whyCallFailed(showAttributes(offset, backup), shown));
    const auto letters = parseAttributeLine(shown.output.substr(0, shown.output.find('\n')));
    if (!letters) return refuseBackup("mattrib printed a line this program does not understand");
    if (letters->readOnly) return refuseBackup(older + " is marked read-only, and is kept");
    if (auto why = call(deleteFile(offset, backup))) return refuseBackup(*why);
  }
  if (auto why = call(renameFile(offset, diskPath_, backup))) return refuseBackup(*why);
  const std::string writeFailed =
      "Could not write " + shownName() + " into " + displayName(copyPath_) + ": ";
  if (auto why = call(copyIn(offset, diskPath_), edited_)) return Failure{writeFailed + *why};
  const std::array<std::pair<bool, const char*>, 2> kept{
      {{attributes_.hidden, "+h"}, {attributes_.system, "+s"}}};
  for (const auto& [isSet, change] : kept) {
    if (!isSet) continue;
    if (auto why = call(addAttribute(offset, change, diskPath_)))
      return Failure{writeFailed + *why};
  }
  return std::nullopt;
}

std::optional<Failure> ImageFiles::checkCopy() {
  const DosPath backup = siblingPath(diskPath_, BackupName);
  const std::array<std::pair<const DosPath*, const std::string*>, 2> expectations{
      {{&diskPath_, &edited_}, {&backup, &original_}}};
  for (const auto& [file, expected] : expectations) {
    Outcome<FileBytes> read = readFile(copy_.descriptor(), *file, TargetImageSize + 1);
    // What was read back holds the old or the new password.
    const posix::WipedOnExit wipeBytes(read.ok() ? read->bytes.data() : nullptr,
                                       read.ok() ? read->bytes.size() : 0);
    const std::string shown =
        shownDosPath(*file == diskPath_ ? *path_ : siblingPath(*path_, BackupName));
    if (!read.ok())
      return Failure{"Could not read " + shown + " back from " + displayName(copyPath_) + ": " +
                     read.failure()->message};
    const std::uint64_t length = read->byteCount;
    if (length < expected->size() && fileSystemFull(expected->size() - length))
      return Failure{"Could not write " + shown + " into " + image_.shownName() +
                     ": the file system in it is full"};
    if (length != expected->size() || read->bytes != *expected)
      return Failure{shown + " in " + displayName(copyPath_) + " does not hold what was written"};
  }
  return std::nullopt;
}

// mcopy may end a write that found no room with success and a short file; the file
// system's free bytes tell the user the reason.
bool ImageFiles::fileSystemFull(std::uint64_t missingBytes) {
  MtoolsRunner mtools(copy_.descriptor());
  const posix::ProgramResult listing = mtools.run(listWithFreeSpace(image_.fileSystemOffset()));
  if (!listing.succeeded()) return false;
  const std::optional<std::uint64_t> free = parseFreeBytes(listing.output);
  return free && *free < missingBytes;
}

std::optional<Failure> ImageFiles::finishCopy() {
  const struct stat& image = image_.info();
  // The owner first, as a change of owner clears set-id bits. The copy takes the image's
  // name, so an image must not quietly change hands: where the owner cannot be kept (a
  // user editing another user's image, or a failing chown) the run refuses.
  const int fd = copy_.descriptor();
  if (::fchown(fd, image.st_uid, image.st_gid) != 0) {
    const int error = errno;
    struct stat copy {};
    if (::fstat(fd, &copy) != 0 || copy.st_uid != image.st_uid || copy.st_gid != image.st_gid)
      return Failure{"Could not give " + displayName(copyPath_) + " the owner of " +
                     image_.shownName() + ": " + reason(error)};
  }
  if (::fchmod(fd, image.st_mode & 07777) != 0) {
    const int error = errno;
    return couldNotWrite(displayName(copyPath_), reason(error));
  }
  // Its ACL among them, after the mode it would otherwise be overwritten by. One that
  // cannot be carried over is said once the image is replaced, as for a file.
  notices_.clear();
  if (auto notFor = copyExtendedAttributes(image_.descriptor(), fd))
    notices_.push_back({"the new " + image_.shownName() + " could not be given " + *notFor});
  if (::fsync(fd) != 0) {
    const int error = errno;
    return couldNotWrite(displayName(copyPath_), reason(error));
  }
  return std::nullopt;
}

std::vector<Failure> ImageFiles::takeNotices() {
  std::vector<Failure> notices;
  if (lockNotice_) notices.push_back(std::move(*lockNotice_));
  lockNotice_.reset();
  for (Failure& notice : notices_) notices.push_back(std::move(notice));
  notices_.clear();
  return notices;
}

ReplaceOutcome ImageFiles::refuse(const Failure& failure, ReplaceOutcome outcome) {
  const auto removed = removeCopy();
  release();
  printFailure(leftUnchanged(failure, image_.shownName()));
  if (removed) printFailure(*removed);
  return outcome;
}

ReplaceOutcome ImageFiles::replaceTarget() {
  if (copyState_ != CopyState::Written) {
    release();
    printFailure(leftUnchanged(noEditedCopy(""), image_.shownName()));
    return ReplaceOutcome::Refused;
  }
  if (!copy_.isAtItsName()) {
    copy_.forget();
    copyState_ = CopyState::None;
    release();
    printFailure(leftUnchanged(noLongerTheEditedCopy(displayName(copyPath_)), image_.shownName()));
    return ReplaceOutcome::Refused;
  }
  if (!image_.isUnchanged())
    return refuse(changedAfterCopy(image_.shownName()), ReplaceOutcome::Refused);
  // The copy sat next to the image through the prompts: what another program wrote into
  // it meanwhile would go into the image with the edit.
  struct stat copyNow {};
  if (::fstat(copy_.descriptor(), &copyNow) != 0)
    return refuse({"Could not look at " + displayName(copyPath_) + ": " + reason(errno)},
                  ReplaceOutcome::Refused);
  if (!sameLengthAndTimes(copyNow, madeCopy_))
    return refuse(copyChangedWhileEdited(image_.shownName(), displayName(copyPath_)),
                  ReplaceOutcome::Refused);
  if (auto failure = editCopy()) {
    if (failure->kind != Failure::Kind::BackupRefused)
      return refuse(*failure, ReplaceOutcome::FinalRenameFailed);
    printFailure(*failure);
    const auto removed = removeCopy();
    release();
    if (removed) printFailure(*removed);
    return ReplaceOutcome::BackupRefused;
  }
  if (auto failure = checkCopy()) return refuse(*failure, ReplaceOutcome::Refused);
  if (auto failure = finishCopy()) return refuse(*failure, ReplaceOutcome::Refused);
  if (!image_.isUnchanged())
    return refuse(changedAfterCopy(image_.shownName()), ReplaceOutcome::Refused);
  // An emulator may have started on the image since it was locked.
  if (auto locked = image_.whyLockedByOthers()) return refuse(*locked, ReplaceOutcome::Refused);
  // The last moment a waiting signal can end the run with the image untouched.
  if (posix::pendingEndingSignal()) {
    const auto removed = removeCopy();
    release();
    if (removed) printFailure(*removed);
    return ReplaceOutcome::Interrupted;
  }
  if (::rename(copyPath_.c_str(), image_.filePath().c_str()) != 0) {
    const int error = errno;
    return refuse(renameFailed(displayName(copyPath_), image_.shownName(), error),
                  ReplaceOutcome::FinalRenameFailed);
  }
  copy_.forget();
  copyState_ = CopyState::None;
  release();
  printRenamedToBackup(shownName());
  if (auto failure = syncDirectory(directoryOf(image_.filePath()))) {
    printFailure(*failure);
    return ReplaceOutcome::NotSynced;
  }
  return ReplaceOutcome::Replaced;
}

}  // namespace config::image
