// Feeds arbitrary bytes to the reader of compiled terminfo descriptions: anyone can put
// such a file in ~/.terminfo or a directory named by TERMINFO. Besides the sanitizers'
// findings, it stops on a broken promise: a string read past its NUL or a number below
// "absent".

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "screen/terminal/terminfo/compiled_terminfo.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void checkText(std::optional<std::string_view> text) {
  if (text) require(std::memchr(text->data(), '\0', text->size()) == nullptr);
}

// More positions than any description has, so that the ends of every array are crossed.
constexpr std::size_t Positions = 600;
constexpr const char* ExtendedNames[] = {"RGB",     "Tc", "Ss", "Se",   "setrgbf",
                                         "setrgbb", "XT", "AX", "kDC3", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using terminal::CompiledTerminfo;
  const std::optional<CompiledTerminfo> parsed =
      CompiledTerminfo::parse(std::string(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  for (std::size_t i = 0; i < Positions; ++i) {
    static_cast<void>(parsed->flag(i));
    require(parsed->number(i) >= -1);
    checkText(parsed->text(i));
  }
  for (const char* name : ExtendedNames) {
    static_cast<void>(parsed->extendedFlag(name));
    require(parsed->extendedNumber(name) >= -1);
    checkText(parsed->extendedText(name));
  }
  return 0;
}
