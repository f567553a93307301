/*
 * Finds the position of a standard terminfo capability from its short name. There is one constant
 * list for each type (flags, numbers, strings), sorted by name; a caller picks the list and passes
 * it to the search, which halves it until the name is found or nothing is left. The order is
 * checked while compiling, with the same comparison the search uses, so the two cannot disagree.
 */
#include "screen/terminal/terminfo/standard_capabilities.h"

#include <algorithm>
#include <iterator>

namespace terminal {
namespace {

// Positions count within one type: "am" is 1 among the flags and "bel" is 1 among the strings, so
// an index means nothing without its list.
constexpr StandardCapability Flags[] = {
    {"am", 1}, {"bce", 28}, {"gn", 6}, {"hc", 7}, {"msgr", 14}, {"xenl", 4},
};

constexpr StandardCapability Numbers[] = {
    {"colors", 13},
    {"cols", 0},
    {"lines", 2},
};

// Byte order, not number order: "kf10" stands before "kf2" because '1' is less than '2'.
constexpr StandardCapability Texts[] = {
    {"acsc", 146},  {"bel", 1},    {"blink", 26}, {"bold", 27},  {"civis", 13}, {"clear", 5},
    {"cnorm", 16},  {"cr", 2},     {"cub", 111},  {"cub1", 14},  {"cud", 107},  {"cud1", 11},
    {"cuf", 112},   {"cuf1", 17},  {"cup", 10},   {"cvvis", 20}, {"ech", 37},   {"el", 6},
    {"enacs", 155}, {"hpa", 8},    {"ich1", 52},  {"kbs", 55},   {"kcub1", 79}, {"kcud1", 61},
    {"kcuf1", 83},  {"kcuu1", 87}, {"kdch1", 59}, {"kend", 164}, {"kf1", 66},   {"kf10", 67},
    {"kf11", 216},  {"kf12", 217}, {"kf2", 68},   {"kf3", 69},   {"kf4", 70},   {"kf5", 71},
    {"kf6", 72},    {"kf7", 73},   {"kf8", 74},   {"kf9", 75},   {"khome", 76}, {"kich1", 77},
    {"knp", 81},    {"kpp", 82},   {"rc", 126},   {"rep", 121},  {"rev", 34},   {"rmacs", 38},
    {"rmam", 152},  {"rmcup", 40}, {"rmir", 42},  {"rmkx", 88},  {"sc", 128},   {"setab", 360},
    {"setaf", 359}, {"sgr0", 39},  {"smacs", 25}, {"smam", 151}, {"smcup", 28}, {"smir", 31},
    {"smkx", 89},
};

// Short names, compared byte by byte in the order of std::string_view's <.
constexpr int compareNames(std::string_view left, std::string_view right) {
  const std::size_t common = left.size() < right.size() ? left.size() : right.size();
  for (std::size_t i = 0; i < common; ++i) {
    if (left[i] != right[i]) {
      // Compared as unsigned, since plain char may be signed and would then put bytes above 0x7f
      // before the letters.
      return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[i]) ? -1 : 1;
    }
  }
  if (left.size() == right.size()) return 0;
  // When one name begins the other, the shorter comes first: "cub" before "cub1".
  return left.size() < right.size() ? -1 : 1;
}

// Strictly less, as is_sorted requires; equal neighbours therefore pass the checks below, and
// keeping names unique is up to whoever edits a list.
constexpr bool byName(const StandardCapability& left, const StandardCapability& right) {
  return compareNames(left.name, right.name) < 0;
}

// Looked up by halving: the lists must stay sorted.
static_assert(std::is_sorted(std::begin(Flags), std::end(Flags), byName));
static_assert(std::is_sorted(std::begin(Numbers), std::end(Numbers), byName));
static_assert(std::is_sorted(std::begin(Texts), std::end(Texts), byName));

}  // namespace

std::span<const StandardCapability> standardFlags() { return Flags; }
std::span<const StandardCapability> standardNumbers() { return Numbers; }
std::span<const StandardCapability> standardTexts() { return Texts; }

std::optional<std::size_t> standardIndex(std::span<const StandardCapability> list,
                                         std::string_view name) {
  // Halved by hand: read some seventy times at start-up, where the generic search left
  // out of line costs several times as much.
  std::size_t low = 0;
  std::size_t high = list.size();
  // A name that is in the list lies in [low, high). For "lines" among the three numbers, middle 1
  // is "cols", which is less, so low becomes 2 and the next look finds it.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = compareNames(list[middle].name, name);
    if (order == 0) return list[middle].index;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

}  // namespace terminal
