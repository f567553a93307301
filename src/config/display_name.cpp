/*
 * Makes a name fit to show by copying printable text and escaping the rest byte by byte.
 * displayName walks the name once and asks printableSequenceLength about bytes outside printable
 * ASCII. The answer is a whole sequence to copy, or 0, which escapes one byte.
 */
#include "config/display_name.h"

#include <cstdint>
#include <cstdio>

namespace config {
namespace {

// The length of the valid UTF-8 sequence of a printable character starting at `at`, or 0.
// Refused: overlong forms, surrogates, values beyond U+10FFFF and the C1 controls.
std::size_t printableSequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds 6 bits: C3 A9 starts with 3, then gives 3 * 64 + 0x29 = 0xE9.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Indexed by length: E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  if (value <= 0x9F) return 0;  // C1 controls
  return length;
}

void appendEscaped(std::string& text, std::uint8_t byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
  text += escaped;
}

}  // namespace

std::string displayName(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<std::uint8_t>(name[at]);
    // Tested before the printable range, which includes the backslash.
    if (byte == '\\') {
      text += "\\\\";
      ++at;
    } else if (byte >= 0x20 && byte <= 0x7E) {
      text += static_cast<char>(byte);
      ++at;
    } else if (const std::size_t length = printableSequenceLength(name, at); length > 0) {
      text.append(name.substr(at, length));
      at += length;
    } else {
      // Only this byte is escaped and the next is judged afresh, so C2 9B shows as \xC2\x9B.
      appendEscaped(text, byte);
      ++at;
    }
  }
  return text;
}

}  // namespace config
