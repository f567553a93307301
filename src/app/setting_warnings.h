#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "config/password_encoding.h"

// Settings that are stored as asked but will not do what the user most likely meant: the
// lines that warn of them on standard error once the edit is done. No line repeats any
// character of the password.
namespace app {

// Where the password came from: the full-screen run's field, which hands back an empty
// field as spaces, or the line --set read.
enum class PasswordOrigin { Field, Line };

// One line for each surprise, without the program's name. `hadPassword`: the record held
// a password before (only a field run can lose one without being asked to).
[[nodiscard]] std::vector<std::string> passwordWarnings(const config::PasswordSurprises& surprises,
                                                        PasswordOrigin origin, bool hadPassword);

// The line for a hot key that fires on a key pressed alone (shift mask 0), if the record's
// is one.
[[nodiscard]] std::optional<std::string> plainHotKeyWarning(const config::ConfigRecord& record);

// Each as "razereze: warning: LINE" on standard error.
void printWarnings(const std::vector<std::string>& warnings);

}  // namespace app
