#include "app/setting_warnings.h"

#include <cstdio>

#include "config/hot_key_name.h"

namespace app {

std::vector<std::string> passwordWarnings(const config::PasswordSurprises& surprises,
                                          PasswordOrigin origin, bool hadPassword) {
  std::vector<std::string> lines;
  if (surprises.onlyBlanks) {
    if (origin == PasswordOrigin::Field)
      lines.push_back(
          std::string("the password field was left empty (or held only spaces), which stores no "
                      "password") +
          (hadPassword ? ": the password the file had is gone" : ""));
    else
      lines.emplace_back(
          "a password of spaces only stores no password: a space is an empty position");
  }
  if (surprises.keptAsCode > 0) {
    const bool one = surprises.keptAsCode == 1;
    lines.push_back(std::to_string(surprises.keptAsCode) +
                    (one ? " character of the password is" : " characters of the password are") +
                    " stored as " + (one ? "its own code" : "their own codes") + ", not as " +
                    (one ? "the key that types it" : "the keys that type them") +
                    " (a shifted symbol such as ! or +, or ;): ZOD reads " + (one ? "it" : "each") +
                    " as another key, ! as F");
  }
  return lines;
}

std::optional<std::string> plainHotKeyWarning(const config::ConfigRecord& record) {
  if (record.hotKeyShift != 0) return std::nullopt;
  const auto name = config::hotKeyNameFor(record.hotKeyScan, record.hotKeyShift);
  if (!name) return std::nullopt;
  const std::string key = name->substr(name->find('-') + 1);
  return "the hot key " + *name + " fires on the " + key +
         " key pressed alone, with neither Ctrl nor Alt (razereze --keys shows what the "
         "terminal sends for each key)";
}

void printWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& line : warnings)
    std::fprintf(stderr, "razereze: warning: %s\n", line.c_str());
}

}  // namespace app
