#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "config/edit_target.h"
#include "config/image/disk_image.h"
#include "config/image/dos_path.h"
#include "config/image/mtools_commands.h"
#include "config/image/mtools_runner.h"
#include "config/stored_settings.h"
#include "config/working_copy.h"
#include "posix/posix_file.h"

namespace config::image {

// "DISK.IMG" -> ".DISK.IMG.razereze-tmp" in the same directory: the copy of the image an
// edit is made on. One run at a time holds the image's lock, so a file of this name that
// is found at the start is left over from a run that was killed, and is removed.
[[nodiscard]] std::string imageCopyPath(const std::string& imagePath);

// The files an edit inside the image at `imagePath` writes into or replaces: the image and
// its copy.
[[nodiscard]] inline std::vector<std::string> filesOfImageEdit(const std::string& imagePath) {
  return {imagePath, imageCopyPath(imagePath)};
}

// The target inside a disk image: FILE is a DOS path in the image's file system, its
// backup "ZOD.BAK" goes to FILE's directory in the image. The working copy of FILE is
// held in memory; the edit is made, with mtools, on a copy of the whole image next to
// it, which is read back and checked, flushed, and then takes the image's name in one
// rename. Until that rename the image is never written.
class ImageFiles : public EditTarget {
 public:
  explicit ImageFiles(DiskImage& image);
  ImageFiles(const ImageFiles&) = delete;
  ImageFiles& operator=(const ImageFiles&) = delete;
  ~ImageFiles() override;

  // Finds FILE in the image: refused when it is not a valid DOS path, not in the image,
  // a directory, or read-only by its DOS attribute.
  [[nodiscard]] std::optional<Failure> openTarget(std::string_view name) override;
  // The DOS path as written, "\" separating ("SUB\ZOD.COM").
  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] std::string shownName() const override;
  // "SUB\ZOD.COM in DISK.IMG".
  [[nodiscard]] std::string describedName() const override;
  [[nodiscard]] std::vector<std::string> filesChanged() const override {
    return filesOfImageEdit(image_.filePath());
  }

  // The stored settings of FILE, read straight out of the image, as --show reads them
  // from a file of a directory: no lock, no copy, nothing written.
  [[nodiscard]] StoredSettings readStoredSettings(std::string_view name) override;

  // Locks the image (waiting up to `lockWait`), finds FILE again, refuses a FILE that is
  // its directory's "ZOD.BAK", and reads it. When it is TargetImageSize bytes long,
  // copies the image next to it (imageCopyPath, by copyImage: a reflink, or its data only
  // with the holes kept); an ending signal during the copy deletes it and ends the run.
  [[nodiscard]] Outcome<TargetCopy> makeWorkingCopy(
      std::chrono::milliseconds lockWait = {}) override;
  [[nodiscard]] std::optional<Failure> readConfigRecord(ConfigRecord& record) override;
  [[nodiscard]] std::optional<Failure> writeConfigRecord(const ConfigRecord& record) override;
  [[nodiscard]] std::optional<Failure> discardWorkingCopy() override;
  // In the copy: deletes an older ZOD.BAK (refused when it is read-only), renames FILE
  // to ZOD.BAK, writes the edited FILE with FILE's hidden and system attributes, reads
  // both back and compares them with what they must hold. Then gives the copy the
  // image's owner, mode and extended attributes, flushes it, and renames it to the image's
  // name, unless the image changed meanwhile.
  [[nodiscard]] ReplaceOutcome replaceTarget() override;
  // That the file system keeps no locks; what the new image could not be given of the old
  // one's extended attributes.
  [[nodiscard]] std::vector<Failure> takeNotices() override;

 private:
  enum class CopyState { None, Made, Written };

  struct FoundFile {
    DosPath path;  // with the file's name as the file system keeps it
    DosAttributes attributes;
  };
  // A file's bytes as read out of an image, up to a limit, and its whole length.
  struct FileBytes {
    std::string bytes;
    std::uint64_t byteCount = 0;
  };
  // Parses the name and finds the file it names; path_ is set once the name is valid.
  [[nodiscard]] std::optional<Failure> locate(std::string_view name);
  [[nodiscard]] Outcome<FoundFile> findFile(const DosPath& wanted);
  // The bytes of `file` in the image open as `image` (the original or the copy); the
  // failure is the reason alone.
  [[nodiscard]] Outcome<FileBytes> readFile(int image, const DosPath& file, std::size_t limit);
  [[nodiscard]] std::optional<Failure> makeImageCopy();
  [[nodiscard]] std::optional<Failure> editCopy();
  [[nodiscard]] std::optional<Failure> checkCopy();
  [[nodiscard]] bool fileSystemFull(std::uint64_t missingBytes);
  [[nodiscard]] std::optional<Failure> finishCopy();
  [[nodiscard]] std::optional<Failure> removeCopy();
  [[nodiscard]] Failure failCopy(Failure failure);
  [[nodiscard]] ReplaceOutcome refuse(const Failure& failure, ReplaceOutcome outcome);
  void release();

  DiskImage& image_;
  std::string name_;
  // As written (what lines show), and with the file's name as the file system keeps it
  // (what mtools is given once the file is found).
  std::optional<DosPath> path_;
  DosPath diskPath_;
  DosAttributes attributes_;
  // openTarget found a file that may be edited; until the edit ends.
  bool isOpen_ = false;
  bool isLocked_ = false;
  std::string original_;
  std::string edited_;

  CopyState copyState_ = CopyState::None;
  std::string copyPath_;
  WorkingCopy copy_;
  // The copy as it was once made, before the edit.
  struct stat madeCopy_ {};
  std::optional<Failure> lockNotice_;
  std::vector<Failure> notices_;
};

}  // namespace config::image
