#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// ASCII letters, blanks and printable characters, whatever the locale: file names,
// hot-key names and passwords are DOS text, compared and folded byte by byte.
namespace config::ascii {

[[nodiscard]] constexpr bool isUpper(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }
[[nodiscard]] constexpr bool isLower(std::uint8_t c) { return c >= 'a' && c <= 'z'; }
[[nodiscard]] constexpr std::uint8_t toUpper(std::uint8_t c) {
  return isLower(c) ? static_cast<std::uint8_t>(c - ('a' - 'A')) : c;
}
[[nodiscard]] constexpr std::uint8_t toLower(std::uint8_t c) {
  return isUpper(c) ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}
[[nodiscard]] constexpr char toUpper(char c) {
  return static_cast<char>(toUpper(static_cast<std::uint8_t>(c)));
}
[[nodiscard]] constexpr char toLower(char c) {
  return static_cast<char>(toLower(static_cast<std::uint8_t>(c)));
}

// Space, tab, line feed, vertical tab, form feed and carriage return.
[[nodiscard]] constexpr bool isBlank(std::uint8_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
[[nodiscard]] constexpr bool isBlank(char c) { return isBlank(static_cast<std::uint8_t>(c)); }

// 0x20 to 0x7E: what a text field takes and a console shows as it is.
[[nodiscard]] constexpr bool isPrintable(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }

[[nodiscard]] constexpr bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (toLower(a[i]) != toLower(b[i])) return false;
  return true;
}

[[nodiscard]] constexpr bool startsWithIgnoringCase(std::string_view text,
                                                    std::string_view prefix) {
  return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace config::ascii
