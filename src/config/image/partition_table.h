#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/failure.h"

// Where the FAT file system of a disk image starts: at its first byte (a floppy or a
// "superfloppy") or in a partition of its MBR partition table. Read by this program
// itself, from the image's first sectors and the chain of extended boot records.
namespace config::image {

inline constexpr std::size_t SectorSize = 512;
using Sector = std::array<std::uint8_t, SectorSize>;

// The sector at a byte offset of the image; none where the image ends before it or it
// cannot be read.
using SectorReader = std::function<std::optional<Sector>(std::uint64_t byteOffset)>;

struct PartitionEntry {
  // 1 to 4 in the MBR, 5 on for the logical partitions in the extended one, as Linux
  // numbers them.
  int number = 0;
  std::uint8_t type = 0;
  std::uint64_t firstSector = 0;  // from the start of the image
  std::uint64_t sectorCount = 0;
};

struct DiskLayout {
  enum class Kind {
    WholeDisk,    // sector 0 is a FAT boot sector
    Partitioned,  // sector 0 holds an MBR partition table
    Unknown,      // neither, or unreadable
  };
  Kind kind = Kind::Unknown;
  // Every partition that is not empty, extended ones included, in number order.
  std::vector<PartitionEntry> partitions;
};

[[nodiscard]] DiskLayout readDiskLayout(const SectorReader& readSector);

// Whether sector 0 of a volume is a FAT boot sector (its BIOS parameter block is sound).
[[nodiscard]] bool isFatBootSector(const Sector& sector);

// FAT12, FAT16 and FAT32 partition types, the hidden ones and the EFI system partition.
[[nodiscard]] bool isFatPartitionType(std::uint8_t type);

// "0x06 FAT16", "0x83 Linux", "0x42 unknown".
[[nodiscard]] std::string partitionTypeName(std::uint8_t type);

struct FileSystemChoice {
  // Where the file system starts, in bytes from the start of the image.
  std::uint64_t byteOffset = 0;
  int partitionNumber = 0;           // 0: the whole image
  std::uint64_t partitionBytes = 0;  // the partition's length; 0 for the whole image
};

// The partition asked for, or by default the first FAT partition (the whole image when
// it has no partition table). `imageBytes` is the image's length: a partition that does
// not end inside it is refused. The failure says why none could be chosen, in one line
// that lists the partitions there are.
[[nodiscard]] Outcome<FileSystemChoice> chooseFileSystem(const DiskLayout& layout,
                                                         std::optional<int> partition,
                                                         std::uint64_t imageBytes);

// The bytes a FAT file system covers by its own boot sector (its total sectors times
// its sector size); none for a sector that is no FAT boot sector.
[[nodiscard]] std::optional<std::uint64_t> fatVolumeBytes(const Sector& bootSector);

// Why the file system chosen must not be edited, in one phrase: a FAT partition whose
// file system claims more sectors than the partition holds (a partition made smaller
// without its file system), as mtools would then write past the partition's end into
// what follows it. Nothing for the whole image, or when the boot sector cannot be read
// (mtools then says what is wrong).
[[nodiscard]] std::optional<std::string> whyFileSystemOverflows(const FileSystemChoice& choice,
                                                                const SectorReader& readSector);

// "1: 0x06 FAT16, start 2048, 65536 sectors (32 MiB); 2: ...": the partitions in one line.
[[nodiscard]] std::string describePartitions(const DiskLayout& layout);

}  // namespace config::image
