#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "support/scratch_directory.h"

namespace {

using support::Bytes;
using support::DiskKind;

// Each kind of image takes files in and gives them back through mtools, and fsck.fat finds
// it sound; a damaged FAT shows, so the image tests' check can fail.
TEST(FatImage, FilesGoInAndComeBackAndDamageShows) {
  if (const auto missing = support::missingImageTool()) GTEST_SKIP() << *missing << " missing";
  for (const DiskKind kind : {DiskKind::Floppy, DiskKind::PartitionedFat16, DiskKind::Fat32}) {
    SCOPED_TRACE(support::describe(kind));
    const support::TemporaryDirectory directory("fat-image");
    const support::FatImage image(directory.file("DISK.IMG"), kind);
    const Bytes bytes = support::patternedBytes(3000, 7, 1);
    image.put("My Dir/zod.com", bytes, true);
    image.put("ZOD.COM", bytes);
    EXPECT_EQ(image.get("MY DIR/ZOD.COM"), bytes);
    EXPECT_FALSE(image.get("NONE.COM"));
    EXPECT_EQ(image.names(), (std::set<std::string>{"My Dir/", "ZOD.COM"}));
    EXPECT_EQ(image.names("My Dir"), std::set<std::string>{"zod.com"});
    EXPECT_TRUE(image.readOnly("My Dir/zod.com"));
    EXPECT_FALSE(image.readOnly("ZOD.COM"));
    EXPECT_EQ(image.fileSystemFaults(), "");
    // Two files of 3,000 bytes take at least 6,000 of the free bytes; a file of all of
    // them fills the file system.
    const std::uint64_t free = image.freeBytes();
    EXPECT_GT(free, 1'000'000u);
    image.put("FILL.BIN", Bytes(free, 0));
    EXPECT_EQ(image.freeBytes(), 0u);
    EXPECT_EQ(directory.listing(), std::set<std::string>{"DISK.IMG"});

    // The first FAT's second sector: the clusters of the files, now marked free.
    const std::optional<Bytes> boot = support::fileRange(image.path(), image.fatOffset(), 512);
    ASSERT_TRUE(boot);
    const std::uint64_t reserved = (*boot)[14] | ((*boot)[15] << 8);  // reserved sectors
    {
      std::fstream stream(image.path(), std::ios::binary | std::ios::in | std::ios::out);
      stream.seekp(static_cast<std::streamoff>(image.fatOffset() + reserved * 512 + 4));
      const Bytes zeros(508, 0);
      stream.write(reinterpret_cast<const char*>(zeros.data()), 508);
    }
    EXPECT_NE(image.fileSystemFaults(), "");
  }
}

TEST(FatImage, DigestSeesOneChangedByte) {
  const support::TemporaryDirectory directory("fat-image");
  std::ofstream(directory.file("a"), std::ios::binary) << "abcdef";
  std::ofstream(directory.file("b"), std::ios::binary) << "abcdeg";
  EXPECT_EQ(support::fileDigest(directory.file("a")), support::fileDigest(directory.file("a")));
  EXPECT_NE(support::fileDigest(directory.file("a")), support::fileDigest(directory.file("b")));
  EXPECT_FALSE(support::fileDigest(directory.file("none")));
}

}  // namespace
