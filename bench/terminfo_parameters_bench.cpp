// The cost of expanding the parameterised strings a frame uses (cursor moves, colours,
// repeats and erases of xterm-256color), by razereze's expansion and by ncurses' tparm,
// interleaved round by round. Prints the median time per expansion of each and the
// ratio. Run under callgrind, the instructions of each are those of oursRound and
// libraryRound divided by the expansions they make (printed first).
//
//   terminfo_parameters_bench [--rounds N]

// Before term.h, whose macros name every capability (bell, columns, lines).
#include "screen/terminal/terminfo/terminal_capabilities.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Expansion {
  std::string capability;
  int first;
  int second;
  int third;
};

// A first frame's worth of expansions: a move to each row, colour changes over the
// palette, repeats and erases of every length.
std::vector<Expansion> frameExpansions() {
  const auto text = [](const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    return value == nullptr || value == reinterpret_cast<const char*>(-1) ? std::string()
                                                                          : std::string(value);
  };
  std::vector<Expansion> all;
  for (int row = 0; row < 25; ++row) all.push_back({text("cup"), row, (row * 7) % 80, 0});
  for (int colour = 0; colour < 16; ++colour) {
    all.push_back({text("setaf"), colour, 0, 0});
    all.push_back({text("setab"), colour * 15, 0, 0});
  }
  for (int length = 1; length <= 10; ++length) {
    all.push_back({text("rep"), ' ', length * 8, 0});
    all.push_back({text("ech"), length, 0, 0});
    all.push_back({text("cuf"), length, 0, 0});
    all.push_back({text("hpa"), length * 7, 0, 0});
  }
  return all;
}

std::size_t sink = 0;  // keeps the expansions from being optimised away

[[gnu::noinline]] void oursRound(const std::vector<Expansion>& expansions) {
  for (const Expansion& e : expansions) {
    sink += terminal::expandParameters(e.capability, e.first, e.second, e.third).size();
  }
}

// What razereze did before: tparm, then the padding taken out of its buffer's copy.
[[gnu::noinline]] void libraryRound(const std::vector<Expansion>& expansions) {
  for (const Expansion& e : expansions) {
    const char* out = tparm(e.capability.c_str(), long{e.first}, long{e.second}, long{e.third}, 0L,
                            0L, 0L, 0L, 0L, 0L);
    sink += terminal::withoutPadding(out == nullptr ? "" : out).size();
  }
}

double nanosecondsPerExpansion(void (*round)(const std::vector<Expansion>&),
                               const std::vector<Expansion>& expansions, int repeats) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) round(expansions);
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / (static_cast<double>(repeats) * static_cast<double>(expansions.size()));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 21;
  if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[2]));
  int status = 0;
  if (setupterm("xterm-256color", -1, &status) != OK) {
    std::fprintf(stderr, "terminfo_parameters_bench: no xterm-256color description\n");
    return 1;
  }
  const std::vector<Expansion> expansions = frameExpansions();
  std::printf("%zu expansions per round, %d rounds\n", expansions.size(), rounds);
  constexpr int RepeatsPerRound = 200;
  std::vector<double> ours;
  std::vector<double> library;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(nanosecondsPerExpansion(oursRound, expansions, RepeatsPerRound));
    library.push_back(nanosecondsPerExpansion(libraryRound, expansions, RepeatsPerRound));
    ratios.push_back(ours.back() / library.back());
  }
  std::printf("razereze: %.1f ns per expansion [%.1f-%.1f]\n", median(ours),
              *std::min_element(ours.begin(), ours.end()),
              *std::max_element(ours.begin(), ours.end()));
  std::printf("tparm:    %.1f ns per expansion [%.1f-%.1f]\n", median(library),
              *std::min_element(library.begin(), library.end()),
              *std::max_element(library.begin(), library.end()));
  std::printf("ratio:    %.2f x\n", median(ratios));
  return sink == 0 ? 1 : 0;
}
