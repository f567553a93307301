#include "config/foreign_locks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>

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

std::optional<std::string> attachedLoopDevice(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  const std::unique_ptr<DIR, int (*)(DIR*)> devices(::opendir("/sys/block"), ::closedir);
  if (!devices) return std::nullopt;
  while (const dirent* device = ::readdir(devices.get())) {
    const std::string_view name = device->d_name;
    if (!name.starts_with("loop")) continue;
    const std::optional<std::string> backing = backingFileOf(name);
    // The path is the one the device was given; a file of that name now may be another.
    struct stat named {};
    if (!backing || ::stat(backing->c_str(), &named) != 0) continue;
    if (named.st_dev == file.st_dev && named.st_ino == file.st_ino)
      return "loop device /dev/" + std::string(name) +
             " serves it (a file system mounted from it would go on using the old file)";
  }
  return std::nullopt;
}

std::optional<std::string> foreignHold(int fd) {
  if (auto lock = foreignRecordLock(fd)) return lock;
  return attachedLoopDevice(fd);
}

}  // namespace config
