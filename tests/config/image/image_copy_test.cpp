/*
 * Checks on real sparse files that the data map and the copy follow what the file system reports
 * as data and leave holes as holes. A helper writes patterned pieces into a file that is otherwise
 * one hole; mapData() must cover those pieces, and copyImage() must reproduce the bytes without
 * taking noticeably more disk. The fixture skips where holes cannot be seen, and the copy test
 * also skips where a reflink would do the work.
 */
#include "config/image/image_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "support/byte_files.h"
#include "support/scratch_directory.h"

namespace {

using config::image::DataExtent;

constexpr std::uint64_t KiB = 1024, MiB = 1024 * KiB;

struct Piece {
  std::uint64_t offset;
  std::uint64_t length;
};

// A file of `length` bytes that holds data (a pattern) only in `pieces`, holes elsewhere.
int sparseFile(const std::string& path, std::uint64_t length, const std::vector<Piece>& pieces) {
  // O_TRUNC matters: the map test makes the same file again for each case, and old data would fill
  // the new holes. The descriptor is returned open and the caller closes it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
  for (const Piece& piece : pieces) {
    std::vector<char> bytes(piece.length);
    // The pattern starts 1, 8, 15 at offset 0 and is not all zeros, so a piece missing from a copy
    // differs from the zeros a hole reads as.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((piece.offset + i) * 7 + 1);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(piece.offset)),
              static_cast<ssize_t>(bytes.size()));
  }
  ::fsync(fd);
  return fd;
}

std::uint64_t allocated(int fd) {
  struct stat info {};
  ::fstat(fd, &info);
  // st_blocks counts units of 512 bytes, whatever block size the file system uses.
  return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

class ImageCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int probe = sparseFile("probe", MiB, {});
    // The probe is one hole. SEEK_DATA then fails with ENXIO where holes are reported; a file
    // system that treats everything as data returns 0.
    const off_t data = ::lseek(probe, 0, SEEK_DATA);
    ::close(probe);
    if (data >= 0 || errno != ENXIO) GTEST_SKIP() << "this file system does not show its holes";
  }
  support::ScratchDirectory scratch_{"image-copy"};
};

TEST_F(ImageCopyTest, MapsTheDataAndLeavesTheHoles) {
  struct Case {
    const char* name;
    std::uint64_t length;  // of the file, and of the map asked for
    std::vector<Piece> pieces;
    std::uint64_t mapped;  // the length asked for
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  };
  const std::vector<Case> cases = {
      {"all hole", 4 * MiB, {}, 4 * MiB, {}},
      {"data at the start and in the middle",
       4 * MiB,
       {{0, 64 * KiB}, {2 * MiB, 64 * KiB}},
       4 * MiB,
       {{0, 64 * KiB}, {2 * MiB, 64 * KiB}}},
      {"data up to the end", 4 * MiB, {{3 * MiB, MiB}}, 4 * MiB, {{3 * MiB, MiB}}},
      {"the length asked for cuts an extent", 4 * MiB, {{0, 2 * MiB}}, MiB, {{0, MiB}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = sparseFile("image", c.length, c.pieces);
    const auto map = config::image::mapData(fd, c.mapped);
    ::close(fd);
    ASSERT_TRUE(map.ok()) << map.failure()->message;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
    std::uint64_t total = 0;
    for (const DataExtent& extent : map->extents) {
      found.emplace_back(extent.offset, extent.length);
      total += extent.length;
    }
    // A file system may keep a little more than was written as data (whole blocks).
    ASSERT_EQ(found.size(), c.extents.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      // The found extent must contain the expected one: it starts no later and ends no earlier.
      EXPECT_LE(found[i].first, c.extents[i].first);
      EXPECT_GE(found[i].first + found[i].second, c.extents[i].first + c.extents[i].second);
    }
    EXPECT_EQ(map->dataBytes, total);
  }
}

// The copy holds the same bytes and takes no more of the disk; asked to stop, it stops
// between two parts.
TEST_F(ImageCopyTest, CopiesOnlyTheDataAndStopsWhenAsked) {
  const std::uint64_t length = 64 * MiB;
  const int from = sparseFile("image", length, {{0, 4 * KiB}, {20 * MiB, 12 * MiB}});
  const int to = ::open("copy", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (::ioctl(to, FICLONE, from) == 0) {
    ::close(from), ::close(to);
    GTEST_SKIP() << "this file system makes reflinks, which take the place of the copy";
  }
  int asked = 0;
  // The counter doubles as a record of how often the copy asked; the limit of 99 is far above the
  // three calls expected.
  const auto copy = config::image::copyImage(from, to, length, [&asked] { return ++asked > 99; });
  ASSERT_FALSE(copy) << copy->message;
  EXPECT_EQ(support::readFile("copy"), support::readFile("image"));
  EXPECT_LE(allocated(to), allocated(from) + 64 * KiB);
  // The 12 MiB extent goes in two parts: one for the first extent, two for it.
  EXPECT_EQ(asked, 3);
  ::close(to);

  const int stopped = ::open("stopped", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  asked = 0;
  // The answer turns true at the second call, before the 12 MiB extent is begun, so only the 4 KiB
  // of the first extent may be on disk.
  const auto partial =
      config::image::copyImage(from, stopped, length, [&asked] { return ++asked == 2; });
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->kind, config::Failure::Kind::Interrupted);
  EXPECT_LE(allocated(stopped), 64 * KiB) << "more than the first part was written";
  ::close(stopped);
  ::close(from);
}

TEST(ImageCopy, ShowsRoomInKibibytesBelowTenMebibytes) {
  // Sizes round up: one byte shows as 1 KiB, and one byte over 10 MiB as 11 MiB.
  EXPECT_EQ(config::image::roomText(1440 * KiB), "1440 KiB");
  EXPECT_EQ(config::image::roomText(1), "1 KiB");
  EXPECT_EQ(config::image::roomText(10 * MiB + 1), "11 MiB");
}

}  // namespace
