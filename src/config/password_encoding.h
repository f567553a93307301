#pragma once

#include <cstddef>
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

// Where the stored password will not mean what was typed, from the text before it is
// encoded; nothing of the text itself is kept.
struct PasswordSurprises {
  // Text was given, but only whitespace: every position ends empty, so no password is
  // stored (the password field hands back an empty field as spaces, too).
  bool onlyBlanks = false;
  // Characters that no key of the table types unshifted (a shifted symbol such as '!',
  // the semicolon): each keeps its own code, which ZOD reads as another key's scan code
  // ('!' is 0x21, the F key's) or as no key.
  std::size_t keptAsCode = 0;

  [[nodiscard]] bool any() const { return onlyBlanks || keptAsCode > 0; }
};
[[nodiscard]] PasswordSurprises passwordSurprises(std::string_view text);

}  // namespace config
