#pragma once

#include <cstdint>
#include <optional>

#include "dialogue/colour_scheme.h"
#include "screen/pc_machine.h"

namespace app {

// The display the PC is given: the one --mono or --color asked for; otherwise monochrome
// when the terminal has no colours or NO_COLOR is set to a non-empty value (noColour is
// its value, null when unset), colour else.
[[nodiscard]] pc::DisplayKind chooseDisplayKind(std::optional<pc::DisplayKind> requested,
                                                bool terminalHasColours, const char* noColour);

// The scheme for the BIOS equipment list: monochrome when its initial video mode (bits 4-5)
// is 3, an 80 x 25 monochrome display; colour for every other value.
[[nodiscard]] dialogue::ColourScheme schemeForEquipment(std::uint16_t equipmentList);

}  // namespace app
