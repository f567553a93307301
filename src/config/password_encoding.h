#pragma once

#include <string_view>

#include "config/config_record.h"

namespace config {

// Where the password field types the password: passwordKeys as PasswordLength characters
// and the terminator behind them as the text's 0.
[[nodiscard]] char* passwordText(ConfigRecord& record);

// Puts a password given as text (at most PasswordLength characters; more are cut) into
// passwordText as the password field hands it back: the empty positions spaces, then a 0.
void putPasswordText(ConfigRecord& record, std::string_view text);

// Turns the typed password text in passwordKeys (and its terminator) into scan codes,
// in place: whitespace becomes 0, letters of either case their key's scan code, and
// characters that no key of the table types keep their own code.
void encodePassword(ConfigRecord& record);

}  // namespace config
