#include "config/display_name.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>

namespace config {
namespace {

// Unicode's format characters (general category Cf, as of Unicode 15): invisible, yet
// they reorder the text around them (the bidi controls) or hide in it (zero-width ones),
// so a name holding them could pass for another.
constexpr std::pair<char32_t, char32_t> FormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool isFormatCharacter(char32_t value) {
  return std::any_of(
      std::begin(FormatCharacters), std::end(FormatCharacters),
      [value](const auto& range) { return value >= range.first && value <= range.second; });
}

// The length of the valid UTF-8 sequence of a printable character starting at `at`, or 0.
// Refused: overlong forms, surrogates, values beyond U+10FFFF, the C1 controls and the
// format characters.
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
    value = (value << 6) | (byte(i) & 0x3F);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  if (value <= 0x9F) return 0;  // C1 controls
  if (isFormatCharacter(value)) return 0;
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
