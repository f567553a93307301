#pragma once

#include <vector>

#include "screen/terminal/key_decoder.h"

namespace terminal {

// The key strings the terminal description of termName (TERM when null) gives for the
// cursor, editing and function keys (kcuu1, khome, kf1 ... kf12), for the decoder to
// know sequences of terminals it has no rule for. Empty when there is no such entry.
// Loads the entry by itself and leaves the current curses terminal as it was.
[[nodiscard]] std::vector<KeyString> terminfoKeyStrings(const char* termName);

}  // namespace terminal
