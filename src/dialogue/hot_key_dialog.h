#pragma once

#include <cstdint>

#include "config/config_record.h"
#include "dialogue/colour_scheme.h"

namespace dialogue {

// One keystroke as the dialog sees it.
struct KeyAndShift {
  std::uint8_t character;
  std::uint8_t scanCode;
  // Shift flags masked with 0x0C: 0, 4 (Ctrl), 8 (Alt) or 12.
  std::uint8_t shiftMask;
};

// Waits for one keystroke; copies the name prefix for its mask ("CTRL-", "ALT-" or
// "UNDEF-") with its 0 into prefix (at least 7 bytes).
KeyAndShift readKeyAndShift(char* prefix);

// Shows the stored hot key and lets the user choose a new one by pressing it, until
// Escape. Every accepted key is written into the record at once. False, with nothing
// drawn, when the dialog's window cannot be opened: the caller must end the run at once.
[[nodiscard]] bool chooseHotKey(config::ConfigRecord& record, const ColourScheme& scheme);

}  // namespace dialogue
