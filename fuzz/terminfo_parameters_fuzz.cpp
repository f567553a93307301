// Expands arbitrary strings as terminfo capabilities. Besides the sanitizers' findings, it
// stops on an expansion beyond its bound, and on any difference from ncurses' own tparm
// where that is defined: strings without %s or %l (which tparm reads as addresses), not
// ending in %' (where tparm reads past the end) and not dividing the smallest number by -1
// (where tparm traps). tparm's static variables are set back to 0 before each call, as
// ours start.
//
// Input: nine bytes choosing the parameters, then the string.

#include <curses.h>
#include <setjmp.h>
#include <signal.h>
#include <term.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "screen/terminal/terminfo/terminfo_parameters.h"
#include "support/tparm_strings.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// The values where the language's corners are: zero, signs, bytes, the ends of the range.
constexpr int Interesting[] = {0,    1,    -1,    2,     3,      7,       9,       10,         15,
                               16,   24,   80,    127,   128,    255,     256,     1000,       9999,
                               -255, -256, 65535, 65536, 100000, INT_MAX, INT_MIN, INT_MIN + 1};
constexpr std::size_t InterestingCount = sizeof Interesting / sizeof Interesting[0];

// A byte below 128 picks an interesting value, one above a small number around 0.
int parameterFrom(std::uint8_t byte) {
  if (byte < 128) return Interesting[byte % InterestingCount];
  return static_cast<int>(byte) - 192;
}

// Where tparm is defined for the string: no %s or %l (it would read a number as an
// address), and no %' at the end (it reads past the string).
bool isLibraryDefined(std::string_view text) {
  return !(!text.empty() && text.back() == '\'') && !support::takesStringParameters(text);
}

// Exported by the library, though not declared in its headers: the first sets the static
// variables back to 0; the second frees what tparm keeps, which includes a copy of every
// string it was given.
extern "C" void _nc_reset_tparm(TERMINAL*);
extern "C" void _nc_free_tparm(TERMINAL*);

sigjmp_buf trapped;
void onTrap(int) { siglongjmp(trapped, 1); }

// tparm's answer, or nothing where it trapped (the one overflowing division).
bool libraryExpansion(const std::string& text, const terminal::TerminfoParameters& p,
                      std::string& result) {
  struct sigaction trap = {};
  struct sigaction before = {};
  trap.sa_handler = onTrap;
  sigemptyset(&trap.sa_mask);
  sigaction(SIGFPE, &trap, &before);
  bool answered = false;
  static int calls = 0;
  if (++calls % 1000 == 0) _nc_free_tparm(cur_term);
  _nc_reset_tparm(cur_term);
  if (sigsetjmp(trapped, 1) == 0) {
    const char* expanded = tparm(text.c_str(), long{p[0]}, long{p[1]}, long{p[2]}, long{p[3]},
                                 long{p[4]}, long{p[5]}, long{p[6]}, long{p[7]}, long{p[8]});
    require(expanded != nullptr);
    result = expanded;
    answered = true;
  }
  sigaction(SIGFPE, &before, nullptr);
  return answered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  terminal::TerminfoParameters parameters{};
  std::size_t used = 0;
  for (; used < parameters.size() && used < size; ++used)
    parameters[used] = parameterFrom(data[used]);
  const std::string_view input(reinterpret_cast<const char*>(data) + used, size - used);

  std::string ours = "before";
  terminal::expandTerminfoString(input, parameters, ours);
  require(ours.size() <= 6 + terminal::MostExpandedBytes);
  require(ours.compare(0, 6, "before") == 0);
  ours.erase(0, 6);

  // The library reads a C string: up to the first NUL, as ours does.
  const std::string text(input.substr(0, input.find('\0')));
  if (!isLibraryDefined(text)) return 0;
  std::string library;
  if (!libraryExpansion(text, parameters, library)) return 0;
  if (library.size() >= terminal::MostExpandedBytes) return 0;  // ours stopped at its bound
  // Where a %c of a zero low byte made tparm end its string with a NUL, ours has 0200.
  if (ours != library) {
    require(ours.size() > library.size() && ours.compare(0, library.size(), library) == 0 &&
            ours[library.size()] == '\200');
  }
  return 0;
}
