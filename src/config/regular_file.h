#pragma once

#include <sys/stat.h>

#include <string>

#include "config/failure.h"
#include "posix/posix_file.h"

namespace config {

struct RegularFile {
  posix::FileDescriptor file;
  // The open file as fstat saw it.
  struct stat info {};
};

// Opens an existing regular file without blocking and without making it the controlling
// terminal. It is looked at before it is opened, so that a device stays closed (opening
// some has side effects) and a FIFO cannot block, and again once open, to catch a swap in
// between. flags is O_RDONLY or O_RDWR. The failure is the reason alone: "not a valid
// file name" (empty, or holding a 0 byte), "not a regular file" (before or after
// opening: a directory, a FIFO, a device) or the system's reason, with the errno. Its
// kind is NotFound when the look before opening found nothing of the name, OpenFailed
// when the open call failed (MarkedReadOnly when the file has no write bit), and
// CannotRead when the open file could not be looked at.
[[nodiscard]] Outcome<RegularFile> openRegularFile(const std::string& path, int flags);

}  // namespace config
