#pragma once
// What the tests and the fuzzer that hold the expansion against ncurses' tparm leave out.

#include <cstddef>
#include <string_view>

namespace support {

// Whether the capability may take a parameter as a string (%s, %l): tparm then reads the
// number given as an address, and its answer is not one to compare with. Looks after
// every %, even one a constant or a variable's name takes, so it may leave out a string
// with none, never the other way round.
inline bool takesStringParameters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // The format, where a '-' is a flag only after a ':' (else a subtraction), then the
    // letter.
    bool minusIsFlag = false;
    std::size_t letter = i + 1;
    for (; letter < text.size(); ++letter) {
      minusIsFlag |= text[letter] == ':';
      if (std::string_view("0123456789.#: ").find(text[letter]) == std::string_view::npos &&
          !(text[letter] == '-' && minusIsFlag))
        break;
    }
    if (letter < text.size() && (text[letter] == 's' || text[letter] == 'l')) return true;
  }
  return false;
}

}  // namespace support
