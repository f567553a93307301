#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace terminal {

// One compiled terminfo description (the binary file tic writes), read from bytes that
// anyone may have written: every count and offset is checked against the bytes before it
// is used. Standard capabilities are read by their position in tic's fixed order, the
// user-defined ones (tic -x) by name.
class CompiledTerminfo {
 public:
  // The largest description the format allows (the 32-bit-number one; the 16-bit one is
  // smaller): a file longer than this is read no further.
  static constexpr std::size_t MaxBytes = 32768;

  // Nothing when the bytes are not a whole description: a wrong magic number, or a
  // section that does not fit. A single string whose offset points outside its table
  // reads as absent, as curses reads it.
  [[nodiscard]] static std::optional<CompiledTerminfo> parse(std::string bytes);

  // Standard capabilities by position. Absent and cancelled read as false, -1 and null.
  [[nodiscard]] bool flag(std::size_t index) const;
  [[nodiscard]] std::int32_t number(std::size_t index) const;
  [[nodiscard]] std::optional<std::string_view> text(std::size_t index) const;

  // User-defined capabilities by name, of the type asked for.
  [[nodiscard]] bool extendedFlag(std::string_view name) const;
  [[nodiscard]] std::int32_t extendedNumber(std::string_view name) const;
  [[nodiscard]] std::optional<std::string_view> extendedText(std::string_view name) const;

 private:
  // A run of `count` items starting `at` bytes into the description.
  struct Run {
    std::uint32_t at = 0;
    std::uint32_t count = 0;
  };
  // The arrays of one part (the standard one, or the user-defined one after it).
  struct Part {
    Run flags;
    Run numbers;
    Run strings;  // 16-bit offsets into `table`
    Run table;    // count in bytes
  };

  explicit CompiledTerminfo(std::string bytes) : bytes_(std::move(bytes)) {}

  [[nodiscard]] bool readStandardPart(std::uint32_t& position);
  [[nodiscard]] bool readExtendedPart(std::uint32_t position);
  [[nodiscard]] bool take(std::uint32_t& position, std::uint32_t count, std::uint32_t itemBytes,
                          Run& run) const;
  [[nodiscard]] std::uint16_t word(std::uint32_t at) const;
  [[nodiscard]] bool flagIn(const Part& part, std::size_t index) const;
  [[nodiscard]] std::int32_t numberIn(const Part& part, std::size_t index) const;
  [[nodiscard]] std::optional<std::string_view> stringAt(const Run& table,
                                                         std::uint16_t offset) const;
  [[nodiscard]] bool holdsAt(const Run& table, std::uint16_t offset, std::string_view wanted) const;
  [[nodiscard]] std::optional<std::string_view> textIn(const Part& part, std::size_t index) const;
  // Where a user-defined name stands among the `count` names of one type, which begin at
  // `first` in the list of all of them (flags, then numbers, then strings).
  [[nodiscard]] std::optional<std::size_t> extendedIndex(std::string_view name, std::uint32_t first,
                                                         std::uint32_t count) const;

  std::string bytes_;
  std::uint32_t numberBytes_ = 2;
  Part standard_;
  Part extended_;
  Run extendedNames_;                  // 16-bit offsets, counted from extendedNamesAt_
  std::uint32_t extendedNamesAt_ = 0;  // in extended_.table, where the names begin
};

}  // namespace terminal
