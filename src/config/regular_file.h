#pragma once

#include <sys/stat.h>

#include <string>

#include "posix/posix_file.h"

namespace config {

struct [[nodiscard]] OpenedRegularFile {
  enum class Status {
    Opened,
    NotValidName,  // empty, or holds a 0 byte
    StatFailed,    // the name could not be looked at; error says why
    NotRegular,    // before or after opening: a directory, a FIFO, a device
    OpenFailed,    // error says why; info is what the look before opening saw
    FstatFailed,   // the open file could not be looked at; error says why
  };
  Status status = Status::NotValidName;
  int error = 0;  // errno of the call that failed
  posix::FileDescriptor file;
  // The file as the last successful stat or fstat saw it.
  struct stat info {};

  // In a few words: "not a valid file name", "not a regular file" or the system's reason.
  [[nodiscard]] std::string reason() const;
};

// Opens an existing regular file without blocking and without making it the controlling
// terminal. It is looked at before it is opened, so that a device stays closed (opening
// some has side effects) and a FIFO cannot block, and again once open, to catch a swap in
// between. flags is O_RDONLY or O_RDWR.
[[nodiscard]] OpenedRegularFile openRegularFile(const std::string& path, int flags);

}  // namespace config
