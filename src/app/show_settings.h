#pragma once

#include <optional>
#include <string>

#include "config/stored_settings.h"

namespace app {

// razereze --show: prints the settings stored in the target in labelled lines, read
// straight from the file, which is opened for reading only; no file is created or
// changed. Never shows the password or its scan codes, only how many positions hold a
// key. A missing file or one of the wrong length ends with ExitFileFailure, as the run.
[[nodiscard]] int showSettings(const std::string& targetName);

// razereze --image IMAGE --show: the same for a file inside a disk image, read straight
// out of it; a disk image that cannot be used ends with ExitFileFailure.
[[nodiscard]] int showImageSettings(const std::string& imagePath, std::optional<int> partition,
                                    const std::string& targetName);

// The same report of settings read elsewhere (from a file inside a disk image).
[[nodiscard]] int showStoredSettings(config::StoredSettings settings);

}  // namespace app
