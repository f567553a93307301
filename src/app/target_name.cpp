#include "app/target_name.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "config/ascii.h"

namespace app {
namespace {

// The field shows a space in its initial content as an empty cell and hands every empty
// cell back as a space, so an untouched field comes back as this.
std::string untouchedFieldText(std::string_view shownName) {
  std::string text(shownName.substr(0, NameFieldWidth));
  std::replace(text.begin(), text.end(), NameFieldFill, ' ');
  text.resize(NameFieldWidth, ' ');
  return text;
}

std::string withoutTrailingBlanks(std::string name) {
  while (!name.empty() && config::ascii::isBlank(name.back())) name.pop_back();
  return name;
}

}  // namespace

NameFieldBuffer nameFieldBuffer(std::string_view name) {
  NameFieldBuffer buffer{};
  const std::size_t length = std::min(name.size(), static_cast<std::size_t>(NameFieldWidth));
  std::copy_n(name.begin(), length, buffer.begin());
  return buffer;
}

std::string nameFromField(std::string_view shownName, const char* fieldText) {
  std::string typed(fieldText, ::strnlen(fieldText, NameFieldWidth));
  if (typed == untouchedFieldText(shownName)) return std::string(shownName);
  return withoutTrailingBlanks(std::move(typed));
}

std::string retriedName(std::string_view shownName, const char* fieldText) {
  return withoutTrailingBlanks(nameFromField(shownName, fieldText));
}

}  // namespace app
