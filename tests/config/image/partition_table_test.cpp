/*
 * Builds small disk images in memory and checks how their sectors become a layout, which FAT file
 * system is chosen from it, and when that file system is refused as too large. The sector builders
 * fill in just the bytes a case needs, and FakeDisk hands those sectors out by byte offset, so no
 * image file is involved. The choosing tests start from layouts written by hand, which keeps them
 * independent of the parsing. A successful choice then supplies the byte offset at which the size
 * check looks for the boot sector.
 */
#include "config/image/partition_table.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using config::image::DiskLayout;
using config::image::Sector;
using config::image::SectorSize;

// The status comes last, unlike on disk where it is the first byte, so that a case can leave it
// out and get 0x00.
struct Entry {
  std::uint8_t type;
  std::uint32_t firstSector;
  std::uint32_t sectorCount;
  std::uint8_t status = 0x00;
};

// Lowest byte first, whatever the byte order of the machine: 2048 (0x800) is stored as 00 08 00
// 00.
void putLittle32(Sector& s, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    s[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Takes at most four entries: they fill bytes 446 to 509 (446 + 4 * 16 = 510), and a fifth would
// start on the signature. The cylinder/head/sector bytes of an entry stay zero, so its position is
// given by the 32-bit sector fields alone.
Sector tableOf(std::initializer_list<Entry> entries) {
  Sector s{};
  std::size_t at = 446;
  for (const Entry& e : entries) {
    s[at] = e.status;
    s[at + 4] = e.type;
    putLittle32(s, at + 8, e.firstSector);
    putLittle32(s, at + 12, e.sectorCount);
    at += 16;
  }
  // Written even for an empty list, so the case without entries differs from the one without a
  // signature.
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// A boot sector as mkfs.fat writes it for a 1.44 MB floppy.
Sector floppyBootSector() {
  // Both sector counts (offsets 19 and 32) stay zero here; the size test fills them in through
  // withSectors. The signature is the same as that of a partition table, so it cannot tell the two
  // apart.
  Sector s{};
  s[0] = 0xEB, s[1] = 0x3C, s[2] = 0x90;
  s[11] = 0x00, s[12] = 0x02;  // 512 bytes per sector
  s[13] = 1;                   // sectors per cluster
  s[14] = 1;                   // reserved sectors
  s[16] = 2;                   // FATs
  s[21] = 0xF0;                // media
  s[510] = 0x55, s[511] = 0xAA;
  return s;
}

// An image as a few sectors at their byte offsets; the rest cannot be read.
struct FakeDisk {
  std::map<std::uint64_t, Sector> sectors;
  // The returned function keeps a pointer to this disk, which must therefore outlive it.
  config::image::SectorReader reader() const {
    return [this](std::uint64_t at) -> std::optional<Sector> {
      // Only an exact key matches: an offset inside a stored sector, or one computed wrongly,
      // counts as unreadable.
      const auto found = sectors.find(at);
      if (found == sectors.end()) return std::nullopt;
      return found->second;
    };
  }
};

// 131072 sectors of 512 bytes, so a partition that starts at sector 131072 begins just past the
// last one.
constexpr std::uint64_t Image64MiB = 64ull << 20;

TEST(PartitionTable, ReadsLayoutsOfEveryKind) {
  struct Case {
    const char* name;
    FakeDisk disk;
    DiskLayout::Kind kind;
    // Absolute start sectors, in the order the layout must list them.
    std::vector<std::pair<int, std::uint64_t>> numbersAndStarts;
  };
  // In an extended partition, a logical one starts relative to its own record, but the link to the
  // next record is relative to the start of the extended partition. With that at 8192, the first
  // logical one is at 8192 + 63 = 8255, the next record at 8192 + 10000 = 18192, and its partition
  // at 18192 + 63 = 18255. In the looping case the link is 0, which leads back to record 100;
  // partition 5 must still be listed just once.
  const std::vector<Case> cases = {
      {"floppy", {{{0, floppyBootSector()}}}, DiskLayout::Kind::WholeDisk, {}},
      {"one FAT16 partition",
       {{{0, tableOf({{0x06, 2048, 65536}})}}},
       DiskLayout::Kind::Partitioned,
       {{1, 2048}}},
      {"empty entries are skipped, numbers kept",
       {{{0, tableOf({{0, 0, 0}, {0x83, 2048, 4096}, {0, 0, 0}, {0x0C, 8192, 65536, 0x80}})}}},
       DiskLayout::Kind::Partitioned,
       {{2, 2048}, {4, 8192}}},
      {"logical partitions in an extended one, numbered from 5",
       {{{0, tableOf({{0x06, 2048, 4096}, {0x0F, 8192, 40960}})},
         {8192 * SectorSize, tableOf({{0x06, 63, 8000}, {0x05, 10000, 20000}})},
         {18192 * SectorSize, tableOf({{0x0B, 63, 9000}})}}},
       DiskLayout::Kind::Partitioned,
       {{1, 2048}, {2, 8192}, {5, 8255}, {6, 18255}}},
      {"a chain of extended records that loops ends",
       {{{0, tableOf({{0x05, 100, 1000}})},
         {100 * SectorSize, tableOf({{0x06, 1, 10}, {0x05, 0, 1000}})}}},
       DiskLayout::Kind::Partitioned,
       {{1, 100}, {5, 101}}},
      {"no signature", {{{0, Sector{}}}}, DiskLayout::Kind::Unknown, {}},
      {"a status byte that no table has",
       {{{0, tableOf({{0x06, 2048, 65536, 0x12}})}}},
       DiskLayout::Kind::Unknown,
       {}},
      {"a table without entries", {{{0, tableOf({})}}}, DiskLayout::Kind::Unknown, {}},
      {"nothing readable", {}, DiskLayout::Kind::Unknown, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DiskLayout layout = config::image::readDiskLayout(c.disk.reader());
    EXPECT_EQ(layout.kind, c.kind);
    std::vector<std::pair<int, std::uint64_t>> found;
    for (const auto& p : layout.partitions) found.emplace_back(p.number, p.firstSector);
    EXPECT_EQ(found, c.numbersAndStarts);
  }
}

TEST(PartitionTable, ChoosesTheFileSystem) {
  DiskLayout partitioned;
  partitioned.kind = DiskLayout::Kind::Partitioned;
  // The first FAT type in this order is partition 5, after a Linux and an extended one. Partition
  // 6 is FAT too, but starts where the 64 MiB image ends.
  partitioned.partitions = {{1, 0x83, 2048, 4096},
                            {2, 0x05, 8192, 40960},
                            {5, 0x0E, 8255, 8000},
                            {6, 0x06, 131072, 1000000}};
  DiskLayout floppy;
  floppy.kind = DiskLayout::Kind::WholeDisk;
  struct Case {
    const char* name;
    const DiskLayout* layout;
    std::optional<int> asked;
    // Empty when the choice must be refused; 0 is a real offset, that of a whole disk.
    std::optional<std::uint64_t> offset;
    std::string problem;  // a part of it
  };
  const std::vector<Case> cases = {
      {"the first FAT partition by default", &partitioned, std::nullopt, 8255 * SectorSize, ""},
      {"the one asked for", &partitioned, 5, 8255 * SectorSize, ""},
      {"not FAT", &partitioned, 1, std::nullopt,
       "partition 1 is not a FAT partition; partitions: 1: 0x83 Linux, start 2048, "
       "4096 sectors (2 MiB); 2: 0x05 extended"},
      {"extended is not FAT", &partitioned, 2, std::nullopt, "partition 2 is not a FAT partition"},
      {"missing", &partitioned, 3, std::nullopt, "it has no partition 3; partitions: 1:"},
      {"beyond the end", &partitioned, 6, std::nullopt,
       "partition 6 does not lie inside the image"},
      {"whole disk", &floppy, std::nullopt, 0, ""},
      {"whole disk with a partition asked for", &floppy, 1, std::nullopt, "leave out --partition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto choice = config::image::chooseFileSystem(*c.layout, c.asked, Image64MiB);
    const std::string problem = choice.ok() ? "" : choice.failure()->message;
    // One comparison covers both directions: an unexpected refusal and an unexpected success each
    // differ from the expected offset.
    EXPECT_EQ(choice.ok() ? std::optional(choice->byteOffset) : std::nullopt, c.offset);
    // An empty expected text is found in any message, so for the successful rows the offset check
    // above does the work.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

// Compares the whole message, so the wording, the order of the partitions and the size units are
// all fixed: 2048 sectors are 1 MiB, 100 are 50 KiB.
TEST(PartitionTable, NoFatPartitionListsWhatIsThere) {
  DiskLayout linuxOnly;
  linuxOnly.kind = DiskLayout::Kind::Partitioned;
  linuxOnly.partitions = {{1, 0x83, 2048, 2048}, {2, 0xEE, 1, 100}};
  const auto choice = config::image::chooseFileSystem(linuxOnly, std::nullopt, Image64MiB);
  ASSERT_FALSE(choice.ok());
  EXPECT_EQ(choice.failure()->message,
            "it has no FAT partition; partitions: 1: 0x83 Linux, start 2048, 2048 sectors (1 MiB); "
            "2: 0xEE GPT protective, start 1, 100 sectors (50 KiB)");
}

TEST(PartitionTable, BootSectorNeedsASoundParameterBlock) {
  // The unchanged sector has to pass first; otherwise the refusals below would not show that the
  // one altered byte caused them.
  EXPECT_TRUE(config::image::isFatBootSector(floppyBootSector()));
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  };
  // Offset 12 is the high byte of the sector size, so 0x03 there makes it 0x0300, or 768.
  for (const Case& c : std::vector<Case>{{"no jump", 0, 0xFA},
                                         {"odd sector size", 12, 0x03},
                                         {"cluster not a power of two", 13, 3},
                                         {"no reserved sector", 14, 0},
                                         {"three FATs", 16, 3},
                                         {"no media byte", 21, 0x00}}) {
    SCOPED_TRACE(c.name);
    Sector broken = floppyBootSector();
    broken[c.at] = c.value;
    EXPECT_FALSE(config::image::isFatBootSector(broken));
  }
}

// A partition made smaller without its file system: mtools would write past its end.
TEST(PartitionTable, RefusesAFileSystemLargerThanItsPartition) {
  DiskLayout layout;
  layout.kind = DiskLayout::Kind::Partitioned;
  // 32768 sectors, the limit that the cases below lie on, under or over.
  layout.partitions = {{1, 0x06, 2048, 32768}};
  const auto choice = config::image::chooseFileSystem(layout, std::nullopt, Image64MiB);
  ASSERT_TRUE(choice.ok());
  // A FAT boot sector has a 16-bit sector count at offset 19 and a 32-bit one at 32, the latter
  // used when the former is 0. Both count in the sector size given at offset 11, not always in 512
  // bytes.
  const auto withSectors = [](std::uint16_t shortCount, std::uint32_t longCount,
                              std::uint16_t sectorSize) {
    Sector s = floppyBootSector();
    s[11] = static_cast<std::uint8_t>(sectorSize),
    s[12] = static_cast<std::uint8_t>(sectorSize >> 8);
    s[19] = static_cast<std::uint8_t>(shortCount),
    s[20] = static_cast<std::uint8_t>(shortCount >> 8);
    putLittle32(s, 32, longCount);
    return s;
  };
  struct Case {
    const char* name;
    // Empty leaves the disk without a sector at that offset, so the read fails.
    std::optional<Sector> bootSector;
    std::optional<std::string> problem;
  };
  // Equal size is accepted and 32769 is the first refused. The 1024-byte case has a count of
  // 16385, below the limit, but takes 16385 * 2 = 32770 sectors of 512 bytes.
  const std::vector<Case> cases = {
      {"exactly the partition", withSectors(32768, 0, 512), std::nullopt},
      {"smaller than it", withSectors(20000, 0, 512), std::nullopt},
      {"one sector more", withSectors(32769, 0, 512),
       "the FAT file system in partition 1 (32769 sectors) is larger than the partition "
       "(32768 sectors): an edit could write past its end"},
      {"the 32-bit count", withSectors(0, 65536, 512),
       "the FAT file system in partition 1 (65536 sectors) is larger than the partition "
       "(32768 sectors): an edit could write past its end"},
      {"larger sectors count in bytes", withSectors(0, 16385, 1024),
       "the FAT file system in partition 1 (32770 sectors) is larger than the partition "
       "(32768 sectors): an edit could write past its end"},
      {"no FAT boot sector: left to mtools", Sector{}, std::nullopt},
      {"unreadable: left to mtools", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisk disk;
    // Stored at the partition's own start, 2048 * 512 = 1048576; a check that read sector 0
    // instead would find nothing.
    if (c.bootSector) disk.sectors[choice->byteOffset] = *c.bootSector;
    EXPECT_EQ(config::image::whyFileSystemOverflows(choice.value(), disk.reader()), c.problem);
  }
  // A whole-disk file system has no partition to stay inside.
  DiskLayout floppy;
  floppy.kind = DiskLayout::Kind::WholeDisk;
  // Claims 2^30 sectors, 512 GiB against a 64 MiB image, and must still draw no objection.
  FakeDisk disk{{{0, withSectors(0, 1u << 30, 512)}}};
  const auto whole = config::image::chooseFileSystem(floppy, std::nullopt, Image64MiB);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(config::image::whyFileSystemOverflows(whole.value(), disk.reader()), std::nullopt);
}

}  // namespace
