/*
 * Loads one terminal description and answers for its capabilities by name. load settles the name,
 * has the search find the file and refuses terminals that can't be driven. The getters share one
 * scheme: a name in the standard list of its type is read by position, any other by name among the
 * extended capabilities.
 */
#include "screen/terminal/terminfo/terminfo_entry.h"

#include <cstdlib>

#include "screen/terminal/terminfo/standard_capabilities.h"
#include "screen/terminal/terminfo/terminfo_search.h"

namespace terminal {

std::optional<TerminfoEntry> TerminfoEntry::load(const char* termName) {
  if (termName == nullptr) termName = std::getenv("TERM");
  // Must come before the search, which reads the name's first character and builds paths from it.
  if (termName == nullptr || !isPlainTerminalName(termName)) return std::nullopt;
  std::optional<CompiledTerminfo> description =
      findCompiledTerminfo(termName, terminfoDirectories(TerminfoSearchEnvironment::ofProcess()));
  if (!description) return std::nullopt;
  TerminfoEntry entry(std::move(*description), termName);
  // As curses: the first description found decides, even one that is refused here.
  if (entry.flag("gn") || entry.flag("hc")) return std::nullopt;
  return entry;
}

std::string TerminfoEntry::text(const char* capability) const {
  const std::optional<std::size_t> index = standardIndex(standardTexts(), capability);
  const std::optional<std::string_view> value =
      index ? description_.text(*index) : description_.extendedText(capability);
  return value ? std::string(*value) : std::string();
}

int TerminfoEntry::number(const char* capability) const {
  const std::optional<std::size_t> index = standardIndex(standardNumbers(), capability);
  const std::int32_t value =
      index ? description_.number(*index) : description_.extendedNumber(capability);
  // Negative values become 0, so callers can't tell them from a stored 0.
  return value < 0 ? 0 : value;
}

bool TerminfoEntry::flag(const char* capability) const {
  const std::optional<std::size_t> index = standardIndex(standardFlags(), capability);
  return index ? description_.flag(*index) : description_.extendedFlag(capability);
}

}  // namespace terminal
