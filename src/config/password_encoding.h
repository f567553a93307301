#pragma once

#include "config/config_record.h"

namespace config {

// Turns the typed password text in passwordKeys (and its terminator) into scan codes,
// in place: whitespace becomes 0, letters of either case their key's scan code, and
// characters that no key of the table types keep their own code.
void encodePassword(ConfigRecord& record);

}  // namespace config
