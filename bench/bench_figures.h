#pragma once

// How every benchmark sums up what it measured: the median and spread of a figure, the
// ratio of two, and the verdict on a goal. No I/O beyond formatting.

#include <algorithm>
#include <cstdio>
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

// "median [min-max]", or "-" when nothing was measured.
inline std::string cell(const std::vector<double>& values, int decimals) {
  if (values.empty()) return "-";
  const Spread s = spreadOf(values);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, s.median, decimals, s.min,
                decimals, s.max);
  return text;
}

inline const char* verdict(bool measured, bool met) {
  return !measured ? "not measured" : met ? "met" : "missed";
}

}  // namespace bench
