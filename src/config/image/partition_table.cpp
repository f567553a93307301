#include "config/image/partition_table.h"

#include <algorithm>
#include <set>

namespace config::image {
namespace {

// Four entries of 16 bytes from 446 end at 510, where the boot signature starts.
constexpr std::size_t TableOffset = 446;
constexpr std::size_t EntrySize = 16;
constexpr int PrimaryEntries = 4;
// Numbers 1 to 4 belong to the primary slots even when some are empty, so logical partitions start
// at 5.
constexpr int FirstLogicalNumber = 5;
// A chain of extended boot records longer than this is taken as broken (or a loop).
constexpr int MostLogicalPartitions = 128;

std::uint16_t little16(const Sector& s, std::size_t at) {
  return static_cast<std::uint16_t>(s[at] | (s[at + 1] << 8));
}
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would not fit
// after << 24.
std::uint32_t little32(const Sector& s, std::size_t at) {
  return static_cast<std::uint32_t>(s[at]) | static_cast<std::uint32_t>(s[at + 1]) << 8 |
         static_cast<std::uint32_t>(s[at + 2]) << 16 | static_cast<std::uint32_t>(s[at + 3]) << 24;
}

bool hasBootSignature(const Sector& s) { return s[510] == 0x55 && s[511] == 0xAA; }

bool isExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// One table entry without its cylinder/head/sector addresses. What firstSector is counted from
// depends on the table: the disk's start in the MBR, another base in an extended boot record.
struct RawEntry {
  std::uint8_t status;
  std::uint8_t type;
  std::uint32_t firstSector;
  std::uint32_t sectorCount;
};

// `index` must be 0 to 3. Entry 3 starts at 494 and its sector count ends at 509, just before the
// signature.
RawEntry entryAt(const Sector& s, int index) {
  const std::size_t at = TableOffset + static_cast<std::size_t>(index) * EntrySize;
  return {s[at], s[at + 4], little32(s, at + 8), little32(s, at + 12)};
}

// A table whose status bytes are all 0x00 or 0x80 and that holds at least one entry.
bool isPartitionTable(const Sector& s) {
  if (!hasBootSignature(s)) return false;
  bool anyEntry = false;
  for (int i = 0; i < PrimaryEntries; ++i) {
    const RawEntry entry = entryAt(s, i);
    // One other status byte refuses the whole table, as the sector may hold boot code or data in
    // this place.
    if (entry.status != 0x00 && entry.status != 0x80) return false;
    anyEntry = anyEntry || (entry.type != 0 && entry.sectorCount != 0);
  }
  return anyEntry;
}

// The logical partitions of the extended partition that starts at `extendedStart`: each
// extended boot record holds one and the link to the next, both counted from a base.
void addLogicalPartitions(const SectorReader& readSector, std::uint64_t extendedStart,
                          std::vector<PartitionEntry>& partitions) {
  std::set<std::uint64_t> visited;
  std::uint64_t record = extendedStart;
  // `number` grows only when a partition is added, so a record without one uses up no number;
  // `visited` ends a chain that returns to an earlier record.
  for (int number = FirstLogicalNumber; number < FirstLogicalNumber + MostLogicalPartitions;) {
    if (!visited.insert(record).second) return;
    const auto sector = readSector(record * SectorSize);
    // A broken chain is no failure: the partitions found so far are kept.
    if (!sector || !hasBootSignature(*sector)) return;
    const RawEntry logical = entryAt(*sector, 0);
    if (logical.type != 0 && logical.sectorCount != 0)
      partitions.push_back(
          {number++, logical.type, record + logical.firstSector, logical.sectorCount});
    const RawEntry next = entryAt(*sector, 1);
    if (!isExtendedType(next.type) || next.firstSector == 0) return;
    // Links count from the extended partition's start, while a logical partition counts from its
    // own record. With extendedStart 1000, a logical entry at 63 lies at 1063; a link of 5000
    // leads to record 6000, whose entry at 63 lies at 6063.
    record = extendedStart + next.firstSector;
  }
}

// Rounds down to whole units: 1474560 bytes become "1 MiB".
std::string sizeText(std::uint64_t sectors) {
  const std::uint64_t bytes = sectors * SectorSize;
  if (bytes >= (std::uint64_t{1} << 30)) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (std::uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes >> 10) + " KiB";
}

// The pointer goes into layout.partitions, so it holds only while the layout lives unchanged.
const PartitionEntry* findPartition(const DiskLayout& layout, int number) {
  const auto found = std::find_if(layout.partitions.begin(), layout.partitions.end(),
                                  [number](const PartitionEntry& p) { return p.number == number; });
  return found == layout.partitions.end() ? nullptr : &*found;
}

Failure noChoice(std::string problem) { return {std::move(problem)}; }

}  // namespace

// Judges by several fields together, not by the 0x55 0xAA signature, which partition tables carry
// too. NTFS and exFAT boot sectors also begin with a jump, but fail on fields they leave at zero.
bool isFatBootSector(const Sector& s) {
  const bool jumps = (s[0] == 0xEB && s[2] == 0x90) || s[0] == 0xE9;
  const std::uint16_t bytesPerSector = little16(s, 11);
  const std::uint8_t sectorsPerCluster = s[13];
  const std::uint16_t reservedSectors = little16(s, 14);
  const std::uint8_t fatCount = s[16];
  const std::uint8_t media = s[21];
  // A power of two shares no bit with the number below it: 8 & 7 is 0, 6 & 5 is 4. Zero would pass
  // that test, so it is excluded first.
  const bool isPowerOfTwo =
      sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
  return jumps &&
         (bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048 ||
          bytesPerSector == 4096) &&
         isPowerOfTwo && reservedSectors >= 1 && (fatCount == 1 || fatCount == 2) && media >= 0xF0;
}

// Goes by the type byte alone, without reading the partition. The types 0x11 to 0x1E are the
// hidden forms, 0x10 above the plain ones. partitionTypeName has its own list, so a type added
// here needs a name there.
bool isFatPartitionType(std::uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
    case 0x11:
    case 0x14:
    case 0x16:
    case 0x1B:
    case 0x1C:
    case 0x1E:
    case 0xEF:
      return true;
    default:
      return false;
  }
}

std::string partitionTypeName(std::uint8_t type) {
  const char* name = "unknown";
  switch (type) {
    case 0x01:
      name = "FAT12";
      break;
    case 0x04:
    case 0x06:
    case 0x0E:
      name = "FAT16";
      break;
    case 0x0B:
    case 0x0C:
      name = "FAT32";
      break;
    case 0x11:
      name = "hidden FAT12";
      break;
    case 0x14:
    case 0x16:
    case 0x1E:
      name = "hidden FAT16";
      break;
    case 0x1B:
    case 0x1C:
      name = "hidden FAT32";
      break;
    case 0xEF:
      name = "EFI system (FAT)";
      break;
    case 0x05:
    case 0x0F:
    case 0x85:
      name = "extended";
      break;
    case 0x07:
      name = "NTFS or exFAT";
      break;
    case 0x82:
      name = "Linux swap";
      break;
    case 0x83:
      name = "Linux";
      break;
    case 0xEE:
      name = "GPT protective";
      break;
    default:
      break;
  }
  static constexpr char Digits[] = "0123456789ABCDEF";
  return std::string("0x") + Digits[type >> 4] + Digits[type & 0x0F] + " " + name;
}

DiskLayout readDiskLayout(const SectorReader& readSector) {
  DiskLayout layout;
  const auto first = readSector(0);
  if (!first) return layout;
  // Must come before the table test: a FAT boot sector usually ends in the same signature.
  if (isFatBootSector(*first)) {
    layout.kind = DiskLayout::Kind::WholeDisk;
    return layout;
  }
  if (!isPartitionTable(*first)) return layout;
  layout.kind = DiskLayout::Kind::Partitioned;
  std::optional<std::uint64_t> extendedStart;
  for (int i = 0; i < PrimaryEntries; ++i) {
    const RawEntry entry = entryAt(*first, i);
    if (entry.type == 0 || entry.sectorCount == 0) continue;
    // The number is the slot, not a running count: with slots 1 and 3 in use, the partitions are 1
    // and 3.
    layout.partitions.push_back({i + 1, entry.type, entry.firstSector, entry.sectorCount});
    // Only the first extended partition is followed; it also stays in the list itself.
    if (isExtendedType(entry.type) && !extendedStart) extendedStart = entry.firstSector;
  }
  // Done after the loop so that logical partitions come after all primary ones, the order in which
  // chooseFileSystem searches.
  if (extendedStart) addLogicalPartitions(readSector, *extendedStart, layout.partitions);
  return layout;
}

std::optional<std::uint64_t> fatVolumeBytes(const Sector& s) {
  if (!isFatBootSector(s)) return std::nullopt;
  // The 16-bit count is 0 when the count needs 32 bits.
  const std::uint16_t shortCount = little16(s, 19);
  const std::uint64_t sectors = shortCount != 0 ? shortCount : little32(s, 32);
  return sectors * little16(s, 11);
}

std::optional<std::string> whyFileSystemOverflows(const FileSystemChoice& choice,
                                                  const SectorReader& readSector) {
  if (choice.partitionNumber == 0) return std::nullopt;
  const auto bootSector = readSector(choice.byteOffset);
  if (!bootSector) return std::nullopt;
  const auto claimed = fatVolumeBytes(*bootSector);
  if (!claimed || *claimed <= choice.partitionBytes) return std::nullopt;
  return "the FAT file system in partition " + std::to_string(choice.partitionNumber) + " (" +
         std::to_string(*claimed / SectorSize) + " sectors) is larger than the partition (" +
         std::to_string(choice.partitionBytes / SectorSize) +
         " sectors): an edit could write past its end";
}

std::string describePartitions(const DiskLayout& layout) {
  std::string text;
  for (const PartitionEntry& p : layout.partitions) {
    if (!text.empty()) text += "; ";
    text += std::to_string(p.number) + ": " + partitionTypeName(p.type) + ", start " +
            std::to_string(p.firstSector) + ", " + std::to_string(p.sectorCount) + " sectors (" +
            sizeText(p.sectorCount) + ")";
  }
  return text.empty() ? "no partitions" : text;
}

Outcome<FileSystemChoice> chooseFileSystem(const DiskLayout& layout, std::optional<int> partition,
                                           std::uint64_t imageBytes) {
  switch (layout.kind) {
    case DiskLayout::Kind::Unknown:
      return noChoice("it holds neither a FAT file system nor an MBR partition table");
    case DiskLayout::Kind::WholeDisk:
      if (partition)
        return noChoice(
            "it has no partition table, it is one FAT file system: leave out --partition");
      return FileSystemChoice{0, 0, 0};
    case DiskLayout::Kind::Partitioned:
      break;
  }
  const std::string there = "partitions: " + describePartitions(layout);
  const PartitionEntry* chosen = nullptr;
  if (partition) {
    chosen = findPartition(layout, *partition);
    if (chosen == nullptr)
      return noChoice("it has no partition " + std::to_string(*partition) + "; " + there);
    if (!isFatPartitionType(chosen->type))
      return noChoice("partition " + std::to_string(*partition) + " is not a FAT partition; " +
                      there);
  } else {
    const auto fat =
        std::find_if(layout.partitions.begin(), layout.partitions.end(),
                     [](const PartitionEntry& p) { return isFatPartitionType(p.type); });
    if (fat == layout.partitions.end()) return noChoice("it has no FAT partition; " + there);
    chosen = &*fat;
  }
  const std::uint64_t end = (chosen->firstSector + chosen->sectorCount) * SectorSize;
  if (chosen->firstSector == 0 || end > imageBytes)
    return noChoice("partition " + std::to_string(chosen->number) +
                    " does not lie inside the image; " + there);
  return FileSystemChoice{chosen->firstSector * SectorSize, chosen->number,
                          chosen->sectorCount * SectorSize};
}

}  // namespace config::image
