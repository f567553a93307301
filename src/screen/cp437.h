#pragma once

#include <cstdint>
#include <string>

// The glyphs of the PC's character set (code page 437) as Unicode, for showing cells
// anywhere but on the PC itself.
namespace pc::cp437 {

// The Unicode character that shows like the CP437 byte. Bytes 0x01-0x1F and 0x7F are
// the PC's glyphs (smileys, arrows, the house), not control characters; 0x00 shows blank
// and becomes a space.
[[nodiscard]] char32_t toUnicode(std::uint8_t character);

// The same character encoded as UTF-8 (one to three bytes).
[[nodiscard]] std::string toUtf8(std::uint8_t character);

}  // namespace pc::cp437
