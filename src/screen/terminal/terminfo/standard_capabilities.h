#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace terminal {

// A standard terminfo capability by its short name and its fixed position among the
// standard capabilities of its type, as tic writes them.
struct StandardCapability {
  std::string_view name;
  std::uint16_t index;
};

// The standard capabilities this program reads, one list per type, sorted by name. A
// standard name missing here is looked for among the user-defined ones, where tic never
// puts it: a capability read anywhere in the program must be listed.
[[nodiscard]] std::span<const StandardCapability> standardFlags();
[[nodiscard]] std::span<const StandardCapability> standardNumbers();
[[nodiscard]] std::span<const StandardCapability> standardTexts();

// The position of `name` in one of the lists above, if it is there.
[[nodiscard]] std::optional<std::size_t> standardIndex(std::span<const StandardCapability> list,
                                                       std::string_view name);

}  // namespace terminal
