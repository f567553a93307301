/*
 * Opens a disk image for reading, finds the FAT file system in it, and later locks the image and
 * checks that it stayed the same. Opening resolves a symbolic link, reads the partition table
 * through a sector callback, settles on a byte offset and has mtools list a file there as a probe;
 * the members are filled in once those checks pass. Locking may run the same opening again when
 * the path has come to lead to another file, so descriptor, offset and stat data can all change in
 * that call.
 */
#include "config/image/disk_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "config/display_name.h"
#include "config/foreign_locks.h"
#include "config/image/mtools_runner.h"
#include "config/image/partition_table.h"
#include "config/regular_file.h"
#include "config/target_lock.h"

namespace config::image {
namespace {

std::string reason(int error) { return posix::SystemError{error}.reason(); }

// Compares the nanoseconds too, so that two changes within one second can still be told apart.
bool sameTimes(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file a symbolic link at `path` leads to; `path` itself when it is no link.
std::optional<std::string> fileBehind(const std::string& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return std::nullopt;
  if (!S_ISLNK(entry.st_mode)) return path;
  // Given a null buffer, realpath allocates the result, which has to be freed here once it is
  // copied. When lstat or realpath fails, its reason is left in errno for openFile's message.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

}  // namespace

std::string DiskImage::shownName() const { return displayName(name_); }

Outcome<std::unique_ptr<DiskImage>> DiskImage::open(const std::string& path,
                                                    std::optional<int> partition) {
  // The constructor is private, so std::make_unique cannot reach it. The name and the partition
  // asked for are set before openFile, which reads both, and they stay for a later reopening by
  // lock().
  std::unique_ptr<DiskImage> image(new DiskImage());
  image->name_ = path;
  image->partitionAsked_ = partition;
  if (auto failure = image->openFile(path)) return std::move(*failure);
  return image;
}

std::optional<Failure> DiskImage::openFile(const std::string& path) {
  const std::string cannot = "cannot use disk image " + displayName(name_) + ": ";
  Outcome<RegularFile> opened = openRegularFile(path, O_RDONLY);
  if (!opened.ok()) return Failure{cannot + opened.failure()->message};
  const auto behind = fileBehind(path);
  if (!behind) return Failure{cannot + "its symbolic link cannot be followed: " + reason(errno)};

  const int fd = opened->file.get();
  // Takes a byte offset and gives a whole sector or nothing: a read cut short by the end of the
  // image counts as a failure, so no half-filled sector reaches the partition code.
  const SectorReader readSector = [fd](std::uint64_t at) -> std::optional<Sector> {
    Sector sector{};
    const posix::ReadResult read =
        posix::readAll(fd, sector.data(), sector.size(), static_cast<off_t>(at));
    if (read.error || read.count != sector.size()) return std::nullopt;
    return sector;
  };
  const DiskLayout layout = readDiskLayout(readSector);
  const Outcome<FileSystemChoice> chosen =
      chooseFileSystem(layout, partitionAsked_, static_cast<std::uint64_t>(opened->info.st_size));
  if (!chosen.ok()) return Failure{cannot + chosen.failure()->message};
  const FileSystemChoice& choice = chosen.value();
  if (auto problem = whyFileSystemOverflows(choice, readSector)) return Failure{cannot + *problem};

  // mtools must be there and take the file system for one, or every name would seem to be
  // missing from it.
  MtoolsRunner mtools(opened->file.get());
  const Arguments list = listDirectory(choice.byteOffset, DosPath{{}, "ZOD.COM"});
  const posix::ProgramResult listing = mtools.run(list, {}, 0);
  if (!listing.succeeded()) return Failure{cannot + whyCallFailed(list, listing)};

  // Set together, past the last check that can refuse, so that the offset and partition number
  // belong to the file held.
  filePath_ = *behind;
  file_ = std::move(opened->file);
  info_ = opened->info;
  offset_ = choice.byteOffset;
  partitionNumber_ = choice.partitionNumber;
  return std::nullopt;
}

std::optional<Failure> DiskImage::lock(LockWait& wait) {
  // The descriptor is fetched through a callback because a reopening replaces file_. Device and
  // inode together identify a file, so the same path with another inode counts as replaced.
  const NamedFile image{[this] { return file_.get(); },
                        [this](const struct stat& held) {
                          struct stat named {};
                          return ::stat(filePath_.c_str(), &named) == 0 &&
                                 named.st_dev == held.st_dev && named.st_ino == held.st_ino;
                        },
                        // Another run put its edited copy in the image's place while this
                        // one waited.
                        [this] {
                          file_ = posix::FileDescriptor();
                          return openFile(name_);
                        }};
  Outcome<struct stat> locked = lockAtName(image, shownName(), wait);
  if (!locked.ok()) return locked.takeFailure();
  // The image may have changed during the wait, so this stat replaces the one from opening;
  // whyNotWritable and isUnchanged work from it.
  info_ = locked.value();
  auto failure = whyNotWritable();
  // A refused image must not stay locked, or other runs would wait for one that this run will not
  // edit.
  if (failure) unlock();
  return failure;
}

std::optional<Failure> DiskImage::whyNotWritable() const {
  // Looks at the mode bits themselves, because the access check below can let root write whatever
  // they say.
  if ((info_.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return cannotEdit(shownName(), "it is read-only");
  if (::faccessat(AT_FDCWD, filePath_.c_str(), W_OK, AT_EACCESS) != 0) {
    // Saved at once, since building the message could overwrite errno.
    const int error = errno;
    return cannotEdit(shownName(), reason(error) + " (it must be writable)");
  }
  return std::nullopt;
}

std::optional<Failure> DiskImage::whyLockedByOthers() const {
  if (auto lock = foreignHold(file_.get(), info_)) return cannotEdit(shownName(), *lock);
  return std::nullopt;
}

// The lock belongs to the open file description, so it can be dropped without closing the file,
// which stays readable.
void DiskImage::unlock() { (void)::flock(file_.get(), LOCK_UN); }

// The path supplies the identity and the held descriptor the length and times, so both a replaced
// file and one edited in place are noticed. The status change time counts too, because a program
// can set the modification time back. A failed stat reads as changed.
bool DiskImage::isUnchanged() const {
  struct stat now {
  }, named{};
  return ::fstat(file_.get(), &now) == 0 && ::stat(filePath_.c_str(), &named) == 0 &&
         named.st_dev == info_.st_dev && named.st_ino == info_.st_ino &&
         now.st_size == info_.st_size && sameTimes(now.st_mtim, info_.st_mtim) &&
         sameTimes(now.st_ctim, info_.st_ctim);
}

}  // namespace config::image
