#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_record.h"
#include "config/failure.h"

namespace config {

// The settings of a target read straight from it, without a working copy: nothing is
// created, and the target is opened for reading only.
struct [[nodiscard]] StoredSettings {
  // Why the settings were not read; nothing when `record` holds the 25 stored bytes (its
  // terminator 0). The message is the reason alone. Of the kind WrongLength when the file
  // is not TargetImageSize bytes long (byteCount is its real length), CannotRead when it
  // was opened but could not be read, any other when it could not be opened.
  std::optional<Failure> failure;
  // The name as the run resolves it (resolveTargetName), also when it could not be opened.
  std::string openedName;
  // The same as lines show it (for a file in a disk image, with the image's name).
  std::string shownName;
  std::uint64_t byteCount = 0;
  ConfigRecord record{};
  // When the name is empty because an interrupted replacement moved the file to
  // "ZOD.BAK": the line that says so.
  std::string whereItIs;
};

[[nodiscard]] StoredSettings readStoredSettings(std::string_view name);

}  // namespace config
