/*
 * Copies an image into another open file, as a clone sharing its blocks where the file system can
 * do that, otherwise data range by data range with the holes left out. The slow way first maps the
 * data, then compares the room it needs with what is free, sets the length and copies in parts,
 * asking between parts whether to stop. Reads and writes name their offsets, so the file position
 * that mapping moves does not matter. A failure can leave the target partly written; removing it
 * is up to the caller.
 */
#include "config/image/image_copy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "posix/secret_bytes.h"

namespace config::image {
namespace {

// Small enough that a part takes well under a second on any disk worth the name, so that
// an ending signal is never kept waiting long.
constexpr std::uint64_t PartBytes = std::uint64_t{8} << 20;

bool cannotTellHoles(int error) { return error == EINVAL || error == EOPNOTSUPP; }

// The bytes `extents` take on a file system of `blockSize`-byte blocks, and what it has
// free for this process (root may use the blocks kept for it).
struct Room {
  // Counted in whole blocks when the block size is known, otherwise in plain bytes.
  std::uint64_t needed = 0;
  // Empty when the file system could not be asked; copyImage then skips the room check.
  std::optional<std::uint64_t> free;
};

Room roomFor(int to, const std::vector<DataExtent>& extents) {
  Room room;
  struct statvfs system {};
  if (::fstatvfs(to, &system) != 0 || system.f_frsize == 0) {
    for (const DataExtent& extent : extents) room.needed += extent.length;
    return room;
  }
  const std::uint64_t block = system.f_frsize;
  for (const DataExtent& extent : extents) {
    // Rounds the start down and the end up to whole blocks. With 4096-byte blocks, 4000 bytes at
    // offset 5000 touch blocks 1 and 2: first is 1, end is 3, and 8192 bytes are needed.
    const std::uint64_t first = extent.offset / block;
    const std::uint64_t end = (extent.offset + extent.length + block - 1) / block;
    room.needed += (end - first) * block;
  }
  const auto blocks = ::geteuid() == 0 ? system.f_bfree : system.f_bavail;
  room.free = static_cast<std::uint64_t>(blocks) * block;
  return room;
}

// One part of the data, at the same offset in both files.
std::optional<posix::SystemError> copyPart(int from, int to, std::uint64_t offset,
                                           std::uint64_t length, bool& useKernelCopy) {
  // Both offsets start equal and advance by the same amounts, whichever way the bytes are copied.
  auto in = static_cast<loff_t>(offset), out = static_cast<loff_t>(offset);
  const auto end = static_cast<loff_t>(offset + length);
  std::array<char, 1 << 16> buffer{};
  // The image holds the file with the stored password.
  const posix::WipedOnExit wipeBuffer(buffer.data(), buffer.size());
  while (out < end) {
    const auto left = static_cast<std::size_t>(end - out);
    if (useKernelCopy) {
      const ssize_t n = ::copy_file_range(from, &in, to, &out, left, 0);
      if (n > 0) continue;
      if (n == 0) return posix::SystemError{EIO};  // the image shrank meanwhile
      if (errno == EINTR) continue;
      // These errors mean the kernel cannot copy between these two files, not that the disk
      // failed. The offsets still stand after the last bytes copied, so the buffer loop carries on
      // from there. The flag is the caller's, so later parts do not try the kernel copy again.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
        return posix::SystemError{errno};
      useKernelCopy = false;
      continue;
    }
    const posix::ReadResult read =
        posix::readAll(from, buffer.data(), std::min(left, buffer.size()), in);
    if (read.error) return read.error;
    // The file ended before the mapped data did; without this check the loop would never finish.
    if (read.count == 0) return posix::SystemError{EIO};
    if (auto error = posix::writeAll(to, buffer.data(), read.count, out)) return error;
    in += static_cast<loff_t>(read.count);
    out += static_cast<loff_t>(read.count);
  }
  return std::nullopt;
}

Failure failed(posix::SystemError error) {
  return {error.reason(), Failure::Kind::Other, error.number};
}

}  // namespace

// Rounds up, so that a small remainder is not shown as nothing: 1025 bytes give "2 KiB", and one
// byte over 10 MiB gives "11 MiB".
std::string roomText(std::uint64_t bytes) {
  constexpr std::uint64_t KiB = 1 << 10, MiB = 1 << 20;
  if (bytes < 10 * MiB) return std::to_string((bytes + KiB - 1) / KiB) + " KiB";
  return std::to_string((bytes + MiB - 1) / MiB) + " MiB";
}

// Alternates between the next data and the next hole. A file with data at 0 to 4096 and at 65536
// to 69632 gives two extents of 4096 bytes and dataBytes 8192. A length of 0 gives an empty map.
Outcome<DataMap> mapData(int fd, std::uint64_t length) {
  DataMap map;
  const auto end = static_cast<off_t>(length);
  off_t at = 0;
  while (at < end) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // nothing but a hole from here on
    // Without hole support the whole file counts as one extent. This is accepted just at the
    // start, where no extent has been recorded yet that it could overlap.
    if (data < 0 && cannotTellHoles(errno) && at == 0) {
      map.extents = {{0, length}};
      map.dataBytes = length;
      return map;
    }
    if (data < 0) return failed({errno});
    if (data >= end) break;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return failed({errno});
    // The end of a file counts as a hole, so one is found even after the last data; if the file
    // has grown, the extent is cut at `length`.
    hole = std::min(hole, end);
    map.extents.push_back(
        {static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole - data)});
    map.dataBytes += static_cast<std::uint64_t>(hole - data);
    at = hole;
  }
  return map;
}

std::optional<Failure> copyImage(int from, int to, std::uint64_t length,
                                 const std::function<bool()>& shouldStop) {
  // Any refusal to clone, whatever the reason, leads on to the ordinary copy.
  if (::ioctl(to, FICLONE, from) == 0) return std::nullopt;
  Outcome<DataMap> map = mapData(from, length);
  if (!map.ok()) return map.takeFailure();
  const Room room = roomFor(to, map->extents);
  if (room.free && *room.free < room.needed)
    return Failure{"its data takes " + roomText(room.needed) + " and the file system has " +
                   roomText(*room.free) + " free"};
  // Sets the full length, so that a hole at the end exists too. Skipped ranges read as zeros
  // provided `to` held no data there before.
  if (::ftruncate(to, static_cast<off_t>(length)) != 0) return failed({errno});
  bool useKernelCopy = true;
  for (const DataExtent& extent : map->extents) {
    for (std::uint64_t done = 0; done < extent.length; done += PartBytes) {
      if (shouldStop()) return Failure{"the run was ended", Failure::Kind::Interrupted};
      // The last part is whatever remains: an extent of 20 MiB goes in parts of 8, 8 and 4 MiB.
      const std::uint64_t part = std::min(PartBytes, extent.length - done);
      if (auto error = copyPart(from, to, extent.offset + done, part, useKernelCopy))
        return failed(*error);
    }
  }
  return std::nullopt;
}

}  // namespace config::image
