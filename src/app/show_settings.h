#pragma once

#include <optional>
#include <string>

#include "app/command_line.h"
#include "config/stored_settings.h"

namespace app {

// razereze [--image IMAGE] --show: prints the settings stored in the target (a file of a
// directory, or one inside the disk image) in labelled lines, read straight from it, which
// is opened for reading only; no file is created or changed. Never shows the password or
// its scan codes, only how many positions hold a key. A missing file, one of the wrong
// length or a disk image that cannot be used ends with ExitFileFailure, as the run.
[[nodiscard]] int showSettings(const CommandLine& commandLine);

// The same report of settings read elsewhere (from a file inside a disk image).
[[nodiscard]] int showStoredSettings(config::StoredSettings settings);

}  // namespace app
