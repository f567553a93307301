// The benchmark's summing-up: which values a median, a spread and a ratio are taken from.

#include "bench_figures.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

TEST(BenchFigures, SpreadIsTheMedianBetweenTheSmallestAndTheLargest) {
  const Spread odd = spreadOf({5, 1, 3});
  EXPECT_EQ(odd.median, 3);
  EXPECT_EQ(odd.min, 1);
  EXPECT_EQ(odd.max, 5);
  EXPECT_EQ(spreadOf({4, 1, 3, 2}).median, 2.5);  // an even count: the middle two's mean
  EXPECT_EQ(cell({}, 1), "-");
  EXPECT_EQ(cell({2, 2}, 1), "2.0");
  EXPECT_EQ(cell({3, 1, 2}, 1), "2.0 [1.0-3.0]");
}

TEST(BenchFigures, RatiosPairTheRoundsBothProgramsGaveAValueIn) {
  Series of;
  Series to;
  of.add(0, 2);
  of.add(0, 4);  // round 0's median: 3
  to.add(0, 1.5);
  of.add(1, 9);  // the other program failed in round 1
  to.add(2, 4);  // and this one in round 2
  of.add(3, 1);
  to.add(3, 0);  // nothing to divide by
  of.add(4, 6);
  to.add(4, 4);
  EXPECT_EQ(ratiosByRound(of, to), (std::vector<double>{2.0, 1.5}));
  EXPECT_EQ(of.all().size(), 5u);
  EXPECT_FALSE(of.roundMedian(2).has_value());
  EXPECT_TRUE(Series{}.empty());
}

}  // namespace
}  // namespace bench
