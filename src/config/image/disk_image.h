#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/failure.h"
#include "config/target_lock.h"
#include "posix/posix_file.h"

namespace config::image {

// A disk image file, open for reading only, and where in it the FAT file system to edit
// starts. The image is never written through this object: an edit goes to a copy that
// then takes its name.
class DiskImage {
 public:
  // Opens the file `path` names (through a symbolic link), which must be a regular file,
  // reads its partition table and picks the file system: the partition asked for, or
  // the first FAT partition, or the whole image when it has no partition table. Then
  // lists its root directory with mtools: a run that cannot read the file system (no
  // mtools, no FAT there) fails here, before it asks for anything. The failure is one
  // line: the image, and why it cannot be used.
  [[nodiscard]] static Outcome<std::unique_ptr<DiskImage>> open(const std::string& path,
                                                                std::optional<int> partition);

  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;
  ~DiskImage() = default;

  // The name as given, and as lines show it.
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] std::string shownName() const;
  // The file itself: the name, or the file a symbolic link of that name leads to. A
  // replacement goes there.
  [[nodiscard]] const std::string& filePath() const { return filePath_; }
  [[nodiscard]] int descriptor() const { return file_.get(); }
  // The image as it was when it was opened or last locked.
  [[nodiscard]] const struct stat& info() const { return info_; }
  [[nodiscard]] std::uint64_t fileSystemOffset() const { return offset_; }
  // 0 for an image without a partition table.
  [[nodiscard]] int partitionNumber() const { return partitionNumber_; }

  // Why an edit may not replace the image, as a directory run refuses a target it may not
  // write: no write permission bit at all (also for root), or not writable by this user.
  [[nodiscard]] std::optional<Failure> whyNotWritable() const;

  // Another program (an emulator running the image as a disk) holds a record lock on it:
  // the image must not be replaced under it.
  [[nodiscard]] std::optional<Failure> whyLockedByOthers() const;

  // An exclusive lock on the image, as the runs on a directory take theirs, waited for up
  // to the end of `wait`. An image that another run replaced meanwhile is opened again
  // (and its file system looked up again) and that one locked. Refused when another run
  // holds it past the wait, it cannot be locked or opened again, or it may not be
  // replaced (whyNotWritable, whyLockedByOthers). A file system that keeps no locks is
  // noted in `wait`.
  [[nodiscard]] std::optional<Failure> lock(LockWait& wait);
  void unlock();

  // Whether filePath() still is the file opened and unchanged since lock() (or open()):
  // the same file, length and time of last change.
  [[nodiscard]] bool isUnchanged() const;

 private:
  DiskImage() = default;
  [[nodiscard]] std::optional<Failure> openFile(const std::string& path);

  std::string name_;
  std::string filePath_;
  std::optional<int> partitionAsked_;
  posix::FileDescriptor file_;
  struct stat info_ {};
  std::uint64_t offset_ = 0;
  int partitionNumber_ = 0;
};

}  // namespace config::image
