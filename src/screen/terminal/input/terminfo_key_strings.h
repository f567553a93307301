#pragma once

#include <vector>

#include "screen/terminal/input/key_decoder.h"
#include "screen/terminal/terminfo/terminfo_entry.h"

namespace terminal {

// The key strings the entry gives for the cursor, editing and function keys (kcuu1,
// khome, kf1 ... kf12), for the decoder to know sequences of terminals it has no rule for.
[[nodiscard]] std::vector<KeyString> terminfoKeyStrings(const TerminfoEntry& entry);

}  // namespace terminal
