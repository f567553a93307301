#pragma once

#include <string_view>

namespace app {

// What --help prints.
[[nodiscard]] std::string_view usageText();
// What --version prints.
[[nodiscard]] std::string_view versionText();

}  // namespace app
