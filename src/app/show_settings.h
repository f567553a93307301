#pragma once

#include <string>

namespace app {

// razereze --show: prints the settings stored in the target in labelled lines, read
// straight from the file, which is opened for reading only; no file is created or
// changed. Never shows the password or its scan codes, only how many positions hold a
// key. A missing file or one of the wrong length ends with ExitFileFailure, as the run.
[[nodiscard]] int showSettings(const std::string& targetName);

}  // namespace app
