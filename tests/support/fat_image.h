#pragma once
// DOS disk images for the tests that edit a file inside one: a 1.44 MB FAT12 floppy, an MBR
// disk whose second partition is FAT16 (a Linux partition before it), and a FAT32
// superfloppy, made with mformat, mkfs.fat and sfdisk; files put in and read back with
// mtools under a private configuration file, so that the user's own one plays no part.
// Every tool runs from an argument vector, never through a shell.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/sample_image.h"
#include "support/scratch_directory.h"

namespace support {

enum class DiskKind {
  Floppy,            // 1.44 MB, FAT12, the file system from the first byte
  PartitionedFat16,  // MBR: 1 a 2 MiB Linux partition, 2 a 32 MiB FAT16 one
  Fat32,             // 40 MiB, FAT32, the file system from the first byte
};

// "floppy", "FAT16 partition", "FAT32"
[[nodiscard]] const char* describe(DiskKind kind);

// What a tool said and how it ended.
struct ToolRun {
  int status = -1;     // the exit status, or -1 when it could not run or was killed
  std::string output;  // standard output and standard error together
};

// Runs `arguments` (the first found on PATH) with `environment` ("NAME=value") added to this
// process's and `input` on standard input.
[[nodiscard]] ToolRun runTool(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment = {},
                              const std::filesystem::path& input = "/dev/null");

// The tools every image test needs: mformat, mcopy, mdir, mmd, mattrib, mkfs.fat, fsck.fat,
// sfdisk. Gives the first one missing, or nothing.
[[nodiscard]] std::optional<std::string> missingImageTool();

class FatImage {
 public:
  // Makes the image at `path` (its directory must exist). Throws std::runtime_error with
  // the tool's words when a tool fails, which fails the test.
  FatImage(std::filesystem::path path, DiskKind kind);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] DiskKind kind() const { return kind_; }
  // Where the FAT file system begins, in bytes, and how long it is.
  [[nodiscard]] std::uint64_t fatOffset() const;
  [[nodiscard]] std::uint64_t fatSize() const;

  // Puts `bytes` at `dosPath` ("GAMES/ZOD.COM", "/" between the parts; the case is kept as
  // given, so "zod.com" is stored in lower case), making the directories on the way, and
  // marks it read-only when asked. Throws when mtools refuses.
  void put(const std::string& dosPath, const Bytes& bytes, bool readOnly = false) const;
  // The file at `dosPath` (its case ignored, as DOS does), or nothing when there is none.
  [[nodiscard]] std::optional<Bytes> get(const std::string& dosPath) const;
  // The names in the directory `dosDirectory` ("" the root) as stored, "." and ".." left
  // out, subdirectories with a trailing "/".
  [[nodiscard]] std::set<std::string> names(const std::string& dosDirectory = "") const;
  // How many bytes the file system has free, as mdir counts them.
  [[nodiscard]] std::uint64_t freeBytes() const;
  // Whether the file's read-only attribute is set.
  [[nodiscard]] bool readOnly(const std::string& dosPath) const;
  // fsck.fat -n on the file system (for a partition, on its bytes copied out): "" when it
  // finds nothing wrong, else what it said.
  [[nodiscard]] std::string fileSystemFaults() const;

 private:
  // mtools reads "@@" in an image's name as an offset: it gets a link of a plain name.
  [[nodiscard]] std::string mtoolsName() const;
  [[nodiscard]] ToolRun runMtools(const std::string& tool,
                                  const std::vector<std::string>& arguments) const;

  std::filesystem::path path_;
  DiskKind kind_;
  // A directory of its own for the configuration and the files handed to mtools, removed
  // with the object, also when a tool fails while the image is made.
  TemporaryDirectory scratch_;
  std::filesystem::path configuration_;
};

// A 64-bit FNV-1a digest of the file's bytes, or nothing when it cannot be read: enough to
// see that a run left an image of tens of megabytes exactly as it was.
[[nodiscard]] std::optional<std::uint64_t> fileDigest(const std::filesystem::path& path);

// The bytes of the file from `offset`, `length` of them.
[[nodiscard]] std::optional<Bytes> fileRange(const std::filesystem::path& path,
                                             std::uint64_t offset, std::uint64_t length);

// Writes `bytes` over the file's bytes from `offset` (a partition table entry, say).
// Throws std::runtime_error when it cannot.
void writeFileRange(const std::filesystem::path& path, std::uint64_t offset, const Bytes& bytes);

}  // namespace support
