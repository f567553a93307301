#include "config/foreign_locks.h"

#include <fcntl.h>

#include <cerrno>

namespace config {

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

}  // namespace config
