#pragma once

// How every benchmark sums up what it measured: a figure taken round by round in an
// interleaved run, its median and spread, its ratio to another program's figure round by
// round, and the verdict on a goal. No I/O beyond formatting.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Spread {
  double median = 0, min = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

// "median [min-max]", or "-" when nothing was measured; a single value alone.
inline std::string cell(const std::vector<double>& values, int decimals) {
  if (values.empty()) return "-";
  const Spread s = spreadOf(values);
  char text[96];
  if (values.size() == 1 || s.min == s.max)
    std::snprintf(text, sizeof text, "%.*f", decimals, s.median);
  else
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, s.median, decimals, s.min,
                  decimals, s.max);
  return text;
}

inline const char* verdict(bool measured, bool met) {
  return !measured ? "not measured" : met ? "met" : "missed";
}

// One figure of one program, value by value, each under the round of the run it came from.
class Series {
 public:
  void add(std::size_t round, double value) {
    if (rounds_.size() <= round) rounds_.resize(round + 1);
    rounds_[round].push_back(value);
  }
  [[nodiscard]] bool empty() const {
    return std::all_of(rounds_.begin(), rounds_.end(), [](const auto& r) { return r.empty(); });
  }
  [[nodiscard]] std::vector<double> all() const {
    std::vector<double> values;
    for (const auto& round : rounds_) values.insert(values.end(), round.begin(), round.end());
    return values;
  }
  [[nodiscard]] Spread spread() const { return spreadOf(all()); }
  // The median of one round's values, or nothing when that round gave none.
  [[nodiscard]] std::optional<double> roundMedian(std::size_t round) const {
    if (round >= rounds_.size() || rounds_[round].empty()) return std::nullopt;
    return spreadOf(rounds_[round]).median;
  }
  [[nodiscard]] std::size_t roundCount() const { return rounds_.size(); }

 private:
  std::vector<std::vector<double>> rounds_;
};

// Round by round, the median of `of` over the median of `to`, for every round in which
// both gave a value and `to`'s is above zero: a change in the machine's load touches both
// programs of a round alike, so the ratio's spread is narrower than either figure's.
inline std::vector<double> ratiosByRound(const Series& of, const Series& to) {
  std::vector<double> ratios;
  const std::size_t rounds = std::min(of.roundCount(), to.roundCount());
  for (std::size_t r = 0; r < rounds; ++r) {
    const auto a = of.roundMedian(r);
    const auto b = to.roundMedian(r);
    if (a && b && *b > 0) ratios.push_back(*a / *b);
  }
  return ratios;
}

}  // namespace bench
