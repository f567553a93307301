#include "screen/terminal/terminfo/compiled_terminfo.h"

#include <cstring>
#include <utility>

namespace terminal {
namespace {

// The two layouts differ only in the width of the numbers.
constexpr std::uint16_t ShortNumbersMagic = 0432;
constexpr std::uint16_t LongNumbersMagic = 01036;
constexpr std::uint32_t HeaderBytes = 12;
constexpr std::uint32_t ExtendedHeaderBytes = 10;
// A string offset that is not one: the capability is absent (-1) or cancelled (-2).
constexpr std::uint16_t FirstNonOffset = 0xfffe;

}  // namespace

std::optional<CompiledTerminfo> CompiledTerminfo::parse(std::string bytes) {
  if (bytes.size() > MaxBytes) bytes.resize(MaxBytes);
  CompiledTerminfo entry(std::move(bytes));
  std::uint32_t position = 0;
  if (!entry.readStandardPart(position) || !entry.readExtendedPart(position)) return std::nullopt;
  return entry;
}

std::uint16_t CompiledTerminfo::word(std::uint32_t at) const {
  // Little-endian whatever the machine; the caller has checked that both bytes are there.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[at]) |
                                    static_cast<unsigned char>(bytes_[at + 1]) << 8);
}

// Claims `count` items of `itemBytes` each at `position`, if the bytes hold them.
bool CompiledTerminfo::take(std::uint32_t& position, std::uint32_t count, std::uint32_t itemBytes,
                            Run& run) const {
  const std::uint64_t end = position + static_cast<std::uint64_t>(count) * itemBytes;
  if (end > bytes_.size()) return false;
  run = {position, count};
  position = static_cast<std::uint32_t>(end);
  return true;
}

bool CompiledTerminfo::readStandardPart(std::uint32_t& position) {
  if (bytes_.size() < HeaderBytes) return false;
  const std::uint16_t magic = word(0);
  if (magic != ShortNumbersMagic && magic != LongNumbersMagic) return false;
  numberBytes_ = magic == LongNumbersMagic ? 4 : 2;
  position = HeaderBytes;
  Run names;
  if (!take(position, word(2), 1, names) || !take(position, word(4), 1, standard_.flags)) {
    return false;
  }
  // Numbers start on an even byte.
  position += position % 2;
  return take(position, word(6), numberBytes_, standard_.numbers) &&
         take(position, word(8), 2, standard_.strings) &&
         take(position, word(10), 1, standard_.table);
}

bool CompiledTerminfo::readExtendedPart(std::uint32_t position) {
  position += position % 2;
  // Fewer bytes than its header after the standard part: a description without
  // user-defined capabilities.
  if (position > bytes_.size() || bytes_.size() - position < ExtendedHeaderBytes) return true;
  const std::uint32_t flagCount = word(position);
  const std::uint32_t numberCount = word(position + 2);
  const std::uint32_t stringCount = word(position + 4);
  // position + 6 holds how many table entries are used, which nothing here needs.
  const std::uint32_t tableBytes = word(position + 8);
  position += ExtendedHeaderBytes;
  if (!take(position, flagCount, 1, extended_.flags)) return false;
  position += position % 2;
  if (!take(position, numberCount, numberBytes_, extended_.numbers) ||
      !take(position, stringCount, 2, extended_.strings) ||
      !take(position, flagCount + numberCount + stringCount, 2, extendedNames_) ||
      !take(position, tableBytes, 1, extended_.table)) {
    return false;
  }
  // The names follow the strings' values in the table, each value once and in order.
  for (std::uint32_t i = 0; i < stringCount; ++i) {
    if (const std::optional<std::string_view> value = textIn(extended_, i)) {
      extendedNamesAt_ += static_cast<std::uint32_t>(value->size()) + 1;
    }
  }
  return true;
}

bool CompiledTerminfo::flagIn(const Part& part, std::size_t index) const {
  // Stored as a signed byte: 1 set, 0 absent, -2 cancelled.
  return index<part.flags.count&& static_cast<signed char>(bytes_[part.flags.at + index])> 0;
}

std::int32_t CompiledTerminfo::numberIn(const Part& part, std::size_t index) const {
  if (index >= part.numbers.count) return -1;
  const auto at = static_cast<std::uint32_t>(part.numbers.at + index * numberBytes_);
  const std::int32_t value =
      numberBytes_ == 2 ? static_cast<std::int16_t>(word(at))
                        : static_cast<std::int32_t>(static_cast<std::uint32_t>(word(at)) |
                                                    static_cast<std::uint32_t>(word(at + 2)) << 16);
  // -1 absent, -2 cancelled; no other negative value means anything.
  return value < 0 ? -1 : value;
}

// The NUL-terminated string `offset` bytes into `table`; nothing when the offset lies
// outside it or no NUL ends the string inside it.
std::optional<std::string_view> CompiledTerminfo::stringAt(const Run& table,
                                                           std::uint16_t offset) const {
  if (offset >= table.count) return std::nullopt;
  const char* start = bytes_.data() + table.at + offset;
  const void* end = std::memchr(start, '\0', table.count - offset);
  if (end == nullptr) return std::nullopt;
  return std::string_view(start, static_cast<std::size_t>(static_cast<const char*>(end) - start));
}

// Whether the string `offset` bytes into `table` is `wanted`, its NUL inside the table:
// looks no further than the length of what is wanted.
bool CompiledTerminfo::holdsAt(const Run& table, std::uint16_t offset,
                               std::string_view wanted) const {
  if (offset >= table.count || table.count - offset <= wanted.size()) return false;
  const char* start = bytes_.data() + table.at + offset;
  return start[wanted.size()] == '\0' && std::memcmp(start, wanted.data(), wanted.size()) == 0;
}

std::optional<std::string_view> CompiledTerminfo::textIn(const Part& part,
                                                         std::size_t index) const {
  if (index >= part.strings.count) return std::nullopt;
  const std::uint16_t offset = word(static_cast<std::uint32_t>(part.strings.at + index * 2));
  if (offset >= FirstNonOffset) return std::nullopt;
  return stringAt(part.table, offset);
}

std::optional<std::size_t> CompiledTerminfo::extendedIndex(std::string_view name,
                                                           std::uint32_t first,
                                                           std::uint32_t count) const {
  if (extendedNamesAt_ > extended_.table.count) return std::nullopt;
  const Run names{extended_.table.at + extendedNamesAt_, extended_.table.count - extendedNamesAt_};
  for (std::uint32_t i = 0; i < count; ++i) {
    if (holdsAt(names, word(extendedNames_.at + (first + i) * 2), name)) return i;
  }
  return std::nullopt;
}

bool CompiledTerminfo::flag(std::size_t index) const { return flagIn(standard_, index); }

std::int32_t CompiledTerminfo::number(std::size_t index) const {
  return numberIn(standard_, index);
}

std::optional<std::string_view> CompiledTerminfo::text(std::size_t index) const {
  return textIn(standard_, index);
}

bool CompiledTerminfo::extendedFlag(std::string_view name) const {
  const std::optional<std::size_t> index = extendedIndex(name, 0, extended_.flags.count);
  return index && flagIn(extended_, *index);
}

std::int32_t CompiledTerminfo::extendedNumber(std::string_view name) const {
  const std::optional<std::size_t> index =
      extendedIndex(name, extended_.flags.count, extended_.numbers.count);
  return index ? numberIn(extended_, *index) : -1;
}

std::optional<std::string_view> CompiledTerminfo::extendedText(std::string_view name) const {
  const std::optional<std::size_t> index =
      extendedIndex(name, extended_.flags.count + extended_.numbers.count, extended_.strings.count);
  return index ? textIn(extended_, *index) : std::nullopt;
}

}  // namespace terminal
