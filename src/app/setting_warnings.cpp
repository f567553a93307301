#include "app/setting_warnings.h"

#include <cstdio>

#include "config/hot_key_name.h"

namespace app {

// Each fits an 80-column line with the program's name before it; the README and the man
// page say more.
std::vector<std::string> passwordWarnings(const config::PasswordSurprises& surprises,
                                          PasswordOrigin origin, bool hadPassword) {
  std::vector<std::string> lines;
  if (surprises.onlyBlanks) {
    if (origin == PasswordOrigin::Line)
      lines.emplace_back("a password of spaces only stores no password");
    else if (hadPassword)
      lines.emplace_back("the empty password field cleared the password the file had");
    else
      lines.emplace_back("the password field was empty, which stores no password");
  }
  if (surprises.keptAsCode == 1) {
    lines.emplace_back("1 password character is stored as another key (! as F)");
  } else if (surprises.keptAsCode > 1) {
    lines.push_back(std::to_string(surprises.keptAsCode) +
                    " password characters are stored as other keys (! as F)");
  }
  return lines;
}

std::optional<std::string> plainHotKeyWarning(const config::ConfigRecord& record) {
  if (record.hotKeyShift != 0) return std::nullopt;
  const auto name = config::hotKeyNameFor(record.hotKeyScan, record.hotKeyShift);
  if (!name) return std::nullopt;
  const std::string key = name->substr(name->find('-') + 1);
  return "the hot key " + *name + " fires on a plain " + key + ", without Ctrl or Alt";
}

void printWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& line : warnings)
    std::fprintf(stderr, "razereze: warning: %s\n", line.c_str());
}

}  // namespace app
