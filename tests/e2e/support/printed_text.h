#pragma once

#include <string>
#include <string_view>

namespace e2e {

// The text a terminal would print from these bytes: escape sequences (CSI, OSC, DCS,
// charset selections and other ESC pairs) and control characters removed. For asserting
// that some characters were never shown, whatever sequences surround them.
[[nodiscard]] std::string printedText(std::string_view bytes);

}  // namespace e2e
