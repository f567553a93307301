#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_record.h"

namespace config {

// The settings of a target read straight from it, without a working copy: nothing is
// created, and the target is opened for reading only.
struct [[nodiscard]] StoredSettings {
  enum class Status {
    Read,         // record holds the 25 stored bytes, its terminator 0
    CannotOpen,   // reason says why
    WrongLength,  // byteCount is the file's real length
    ReadFailed,   // reason says why
  };
  Status status = Status::CannotOpen;
  // The name as the run resolves it (resolveTargetName), also when it could not be opened.
  std::string openedName;
  // The same as lines show it (for a file in a disk image, with the image's name).
  std::string shownName;
  std::uint64_t byteCount = 0;
  ConfigRecord record{};
  std::string reason;
  // With CannotOpen, when the name is empty because an interrupted replacement moved the
  // file to "ZOD.BAK": the line that says so.
  std::string whereItIs;
};

[[nodiscard]] StoredSettings readStoredSettings(std::string_view name);

}  // namespace config
