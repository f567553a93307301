#include "config/foreign_locks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "posix/posix_file.h"

namespace config {
namespace {

// The file a loop device reads, as its sysfs entry names it (a path, followed by
// " (deleted)" once that file has lost its name); nothing when it has none.
std::optional<std::string> backingFileOf(std::string_view device) {
  const std::string entry = "/sys/block/" + std::string(device) + "/loop/backing_file";
  posix::FileDescriptor file(::open(entry.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.isOpen()) return std::nullopt;
  std::array<char, 4097> bytes{};
  const posix::ReadResult read = posix::readAll(file.get(), bytes.data(), bytes.size(), 0);
  if (read.error || read.count == 0 || read.count == bytes.size()) return std::nullopt;
  std::string path(bytes.data(), read.count);
  if (path.back() == '\n') path.pop_back();
  return path;
}

// "loop7", not one of its partitions ("loop7p1") nor the control device.
bool isWholeLoopDevice(std::string_view name) {
  constexpr std::string_view Prefix = "loop";
  if (!name.starts_with(Prefix) || name.size() == Prefix.size()) return false;
  return std::all_of(name.begin() + Prefix.size(), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The loop devices /proc/partitions lists: every block device whose size is above zero,
// which a loop device has only while a file is attached to it (one of less than a sector
// serves no byte). One file read, where /sys/block costs a slow lookup per device, attached
// or not. Nothing where it cannot be read.
std::optional<std::vector<std::string>> loopDevicesWithSize() {
  posix::FileDescriptor file(::open("/proc/partitions", O_RDONLY | O_CLOEXEC));
  if (!file.isOpen()) return std::nullopt;
  std::string text;
  // A line a device: most machines fit in one read of this, a long list takes a few, and
  // clearing a whole page here on every run cost more than those reads.
  std::array<char, 1024> chunk{};
  for (;;) {
    const posix::ReadResult read = posix::readNext(file.get(), chunk.data(), chunk.size());
    if (read.error) return std::nullopt;
    if (read.count == 0) break;
    text.append(chunk.data(), read.count);
  }
  return loopDevicesIn(text);
}

// Every loop device, attached or not, as /sys/block lists them.
std::vector<std::string> loopDevicesInSysfs() {
  std::vector<std::string> devices;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir("/sys/block"), ::closedir);
  if (!listing) return devices;
  while (const dirent* device = ::readdir(listing.get()))
    if (isWholeLoopDevice(device->d_name)) devices.emplace_back(device->d_name);
  return devices;
}

}  // namespace

std::optional<std::string> foreignRecordLock(int fd) {
  struct flock asked {};
  asked.l_type = F_WRLCK;
  asked.l_whence = SEEK_SET;
  asked.l_start = 0;
  asked.l_len = 0;  // to the end, however long the file grows
  int result = 0;
  while ((result = ::fcntl(fd, F_OFD_GETLK, &asked)) != 0 && errno == EINTR) {
  }
  // A file system without record locks (or a kernel without this query) has none to find.
  if (result != 0 || asked.l_type == F_UNLCK) return std::nullopt;
  std::string phrase = std::string("another program holds a ") +
                       (asked.l_type == F_WRLCK ? "write" : "read") + " lock on it";
  // A lock of an open file description belongs to no one process (its pid reads -1).
  if (asked.l_pid > 0) phrase += " (process " + std::to_string(asked.l_pid) + ")";
  return phrase;
}

std::vector<std::string> loopDevicesIn(std::string_view partitions) {
  std::vector<std::string> devices;
  while (!partitions.empty()) {
    const std::size_t end = partitions.find('\n');
    const std::string_view line = partitions.substr(0, end);
    partitions.remove_prefix(end == std::string_view::npos ? partitions.size() : end + 1);
    // "major minor #blocks name", under a heading whose last word is "name".
    const std::size_t space = line.find_last_of(" \t");
    const std::string_view name = space == std::string_view::npos ? line : line.substr(space + 1);
    if (isWholeLoopDevice(name)) devices.emplace_back(name);
  }
  return devices;
}

std::optional<std::string> attachedLoopDevice(const struct stat& file) {
  if (!S_ISREG(file.st_mode)) return std::nullopt;
  const std::optional<std::vector<std::string>> devices = loopDevicesWithSize();
  for (const std::string& name : devices ? *devices : loopDevicesInSysfs()) {
    const std::optional<std::string> backing = backingFileOf(name);
    // The path is the one the device was given; a file of that name now may be another.
    struct stat named {};
    if (!backing || ::stat(backing->c_str(), &named) != 0) continue;
    if (named.st_dev == file.st_dev && named.st_ino == file.st_ino)
      return "loop device /dev/" + name +
             " serves it (a file system mounted from it would go on using the old file)";
  }
  return std::nullopt;
}

std::optional<std::string> foreignHold(int fd, const struct stat& file) {
  if (auto lock = foreignRecordLock(fd)) return lock;
  return attachedLoopDevice(file);
}

}  // namespace config
