/*
 * Checks the byte-file helpers and the sample images against real files and fixed values. The file
 * tests use relative names inside a scratch directory, so that object must stay alive for the
 * whole test. The image test touches no file and works on byte vectors alone.
 */
#include "support/byte_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;

TEST(ByteFilesTest, WrittenBytesReadBackExactlyAndOtherEntriesReadAsNothing) {
  const support::ScratchDirectory scratch("support");
  // Bytes that text-mode translation, NUL-terminated handling or a signed char taken for end of
  // file would change or lose.
  const Bytes awkward = {0x1A, 0x0D, 0x0A, 0x00, 0xFF};
  support::writeFile("file", awkward);
  support::writeFile("file", {9});  // a second write replaces the whole file
  support::writeFile("empty", {});
  fs::create_directory("directory");
  fs::create_symlink("missing", "dangling");
  support::writeFile("awkward", awkward);

  EXPECT_EQ(support::readFile("awkward"), awkward);
  EXPECT_EQ(support::readFile("file"), Bytes{9});
  EXPECT_EQ(support::readFile("empty"), Bytes{});
  EXPECT_EQ(support::readFile("directory"), std::nullopt);
  EXPECT_EQ(support::readFile("dangling"), std::nullopt);
  EXPECT_EQ(support::readFile("absent"), std::nullopt);
  EXPECT_TRUE(support::entryExists("dangling"));
  EXPECT_TRUE(support::entryExists("directory"));
  EXPECT_FALSE(support::entryExists("absent"));
  EXPECT_THROW(support::writeFile("absent/file", {1}), std::runtime_error);
}

TEST(ByteFilesTest, ListingNamesEntriesAtEveryDepth) {
  const support::ScratchDirectory scratch("support");
  fs::create_directories("sub/deeper");
  support::writeFile("sub/deeper/ZOD.COM", {});
  support::writeFile("ZOD.COM", {});
  const std::set<std::string> expected = {"ZOD.COM", "sub", "sub/deeper", "sub/deeper/ZOD.COM"};
  EXPECT_EQ(support::listing(), expected);
  // The names are relative to the argument, so "." and the full path give the same set.
  EXPECT_EQ(support::listing(scratch.path()), expected);
  EXPECT_EQ(support::listing("sub"), (std::set<std::string>{"deeper", "deeper/ZOD.COM"}));
}

TEST(ByteFilesTest, SampleImagesDifferFromByteToByteAndHoldTheRecordAtItsPlace) {
  const Bytes pattern = support::patternedBytes(support::ImageSize, 7, 3);
  ASSERT_EQ(pattern.size(), support::ImageSize);
  EXPECT_EQ(pattern[0], 3);
  EXPECT_EQ(pattern[1], 10);
  // The cast wraps as the pattern does: 40 * 7 + 3 = 283, which is 27 in a byte.
  EXPECT_EQ(pattern[40], static_cast<std::uint8_t>(40 * 7 + 3));
  // Each byte is 7 above the last modulo 256, so neighbours differ and a shift by one byte cannot
  // go unseen.
  for (std::size_t i = 1; i < pattern.size(); ++i) ASSERT_NE(pattern[i], pattern[i - 1]) << i;

  const Bytes image = support::withRecord(pattern, support::StoredCtrlARecord);
  ASSERT_EQ(support::StoredCtrlARecord.size(), support::RecordSize);
  EXPECT_EQ(Bytes(image.begin() + support::RecordOffset,
                  image.begin() + support::RecordOffset + support::RecordSize),
            support::StoredCtrlARecord);
  // The bytes before and after the record must still be the pattern's own.
  EXPECT_EQ(Bytes(image.begin(), image.begin() + support::RecordOffset),
            Bytes(pattern.begin(), pattern.begin() + support::RecordOffset));
  EXPECT_EQ(Bytes(image.begin() + support::RecordOffset + support::RecordSize, image.end()),
            Bytes(pattern.begin() + support::RecordOffset + support::RecordSize, pattern.end()));

  // A short image keeps its length: the record is cut where the image ends.
  const Bytes cut =
      support::withRecord(Bytes(support::RecordOffset + 3, 0), support::StoredCtrlARecord);
  EXPECT_EQ(cut.size(), support::RecordOffset + 3);
  // Only the record's first three bytes fit.
  EXPECT_EQ(Bytes(cut.end() - 3, cut.end()), (Bytes{0x43, 0x54, 0x52}));
  // Ten bytes end before the record's place, so nothing is written.
  EXPECT_EQ(support::withRecord(Bytes(10, 0), support::StoredCtrlARecord), Bytes(10, 0));
}

}  // namespace
