#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "posix/posix_file.h"

// A copy of a disk image as the file it is: images are mostly empty space, which their
// files leave out as holes (an 8 GiB FAT32 image using 16 MB takes 16 MB of the disk),
// and a copy must take no more.
namespace config::image {

struct DataExtent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct [[nodiscard]] DataMap {
  std::optional<posix::SystemError> error;
  // In order, inside the first `length` bytes; the whole length where the file system
  // cannot tell data from holes.
  std::vector<DataExtent> extents;
  std::uint64_t dataBytes = 0;  // their lengths added up
};

// "1440 KiB", "17 MiB": a size in a line, in KiB below 10 MiB, rounded up.
[[nodiscard]] std::string roomText(std::uint64_t bytes);

// Where the first `length` bytes of the open file hold data (SEEK_DATA and SEEK_HOLE).
[[nodiscard]] DataMap mapData(int fd, std::uint64_t length);

struct [[nodiscard]] ImageCopy {
  enum class Status {
    Copied,
    Failed,   // error says why
    NoRoom,   // the data needs more than the copy's file system has free; nothing written
    Stopped,  // shouldStop() said so between two parts of the data
  };
  Status status = Status::Copied;
  std::optional<posix::SystemError> error;
  std::uint64_t neededBytes = 0;  // for NoRoom: what the data takes there, and what is free
  std::uint64_t freeBytes = 0;
};

// The first `length` bytes of `from` into the empty file `to`: a reflink that shares the
// blocks where the file system can make one; else `to` is given the length, so that all
// of it is a hole, and only the data is copied into it, in the kernel where it can, in
// parts of a few megabytes. Before each part `shouldStop` is asked (an ending signal
// waits, say). The free space of `to`'s file system is checked first against what the
// data takes there.
[[nodiscard]] ImageCopy copyImage(int from, int to, std::uint64_t length,
                                  const std::function<bool()>& shouldStop);

}  // namespace config::image
