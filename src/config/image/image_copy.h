#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/failure.h"
#include "posix/posix_file.h"

// A copy of a disk image as the file it is: images are mostly empty space, which their
// files leave out as holes (an 8 GiB FAT32 image using 16 MB takes 16 MB of the disk),
// and a copy must take no more.
namespace config::image {

struct DataExtent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct DataMap {
  // In order, inside the first `length` bytes; the whole length where the file system
  // cannot tell data from holes.
  std::vector<DataExtent> extents;
  std::uint64_t dataBytes = 0;  // their lengths added up
};

// "1440 KiB", "17 MiB": a size in a line, in KiB below 10 MiB, rounded up.
[[nodiscard]] std::string roomText(std::uint64_t bytes);

// Where the first `length` bytes of the open file hold data (SEEK_DATA and SEEK_HOLE);
// the failure is the system's reason.
[[nodiscard]] Outcome<DataMap> mapData(int fd, std::uint64_t length);

// The first `length` bytes of `from` into the empty file `to`: a reflink that shares the
// blocks where the file system can make one; else `to` is given the length, so that all
// of it is a hole, and only the data is copied into it, in the kernel where it can, in
// parts of a few megabytes. Before each part `shouldStop` is asked (an ending signal
// waits, say). The free space of `to`'s file system is checked first against what the
// data takes there: when the data needs more, nothing is written. The failure is the
// reason alone: the system's, "its data takes 17 MiB and the file system has 9 MiB free",
// or "the run was ended" (of the kind Interrupted) when shouldStop() said so between two
// parts of the data.
[[nodiscard]] std::optional<Failure> copyImage(int from, int to, std::uint64_t length,
                                               const std::function<bool()>& shouldStop);

}  // namespace config::image
