// The seeded generator: its sequences are pinned here, so that a seed gives the same books,
// random plies and shuffles on every machine and standard library, and its ranges and
// shuffle are checked for bias.
#include "board/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <vector>

namespace orvane {
namespace {

TEST(Random, SeedZeroGivesSplitmix64sPublishedSequence) {
  random_t r{0};
  EXPECT_EQ(random_u64(&r), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(random_u64(&r), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(random_u64(&r), 0x06c45d188009454fULL);
  EXPECT_EQ(mix_seed(123, 4), 0xafa346d4780ee932ULL);
}

TEST(Random, DrawsBelowABoundAreFixedBySeed) {
  struct case_t {
    u64 seed;
    u64 bound;
    std::vector<u64> draws;
  };
  const case_t cases[] = {
      {1, 6, {5, 1, 0, 5, 3}},
      {7, 1000, {487, 804, 346, 203, 674}},
      // Nearly half of all draws are rejected at this bound.
      {2027, (u64{1} << 63) + 1,
       {7015289563561505928ULL, 7916460238192088897ULL, 4199021760607000076ULL,
        3898891640234728436ULL, 1030561824774506247ULL}},
  };
  for (const case_t& c : cases) {
    random_t r{c.seed};
    std::vector<u64> got;
    for (std::size_t i = 0; i < c.draws.size(); ++i) got.push_back(random_below(&r, c.bound));
    EXPECT_EQ(got, c.draws) << "seed " << c.seed << " bound " << c.bound;
  }
  random_t r{5};
  std::vector<i64> got;
  for (int i = 0; i < 8; ++i) got.push_back(random_between(&r, -3, 3));
  EXPECT_EQ(got, (std::vector<i64>{0, 2, -1, -1, 0, -3, -2, -2}));
}

// At n = 3 * 2^62 a plain remainder would give each value below 2^62 twice as often as
// the others: half the draws there, against a third when uniform.
TEST(Random, LargeBoundsAreNotBiasedTowardsSmallValues) {
  random_t r{11};
  const u64 bound = u64{3} << 62;
  int low = 0;
  for (int i = 0; i < 3000; ++i) {
    const u64 x = random_below(&r, bound);
    ASSERT_LT(x, bound);
    if (x < u64{1} << 62) ++low;
  }
  EXPECT_GT(low, 880);
  EXPECT_LT(low, 1120);
}

TEST(Random, RangesStayWithinTheirBoundsAndReachBoth) {
  constexpr i64 lowest = std::numeric_limits<i64>::min();
  constexpr i64 highest = std::numeric_limits<i64>::max();
  struct case_t {
    i64 lo, hi;
    bool small;  // every value is expected to turn up
  };
  const case_t cases[] = {
      {-5, 5, true}, {0, 0, true}, {lowest, lowest + 1, true}, {highest - 2, highest, true},
      {lowest, highest, false}, {-1000000, 1000000, false},
  };
  for (const case_t& c : cases) {
    random_t r{u64(c.lo) ^ 99};
    std::map<i64, int> seen;
    for (int i = 0; i < 4000; ++i) {
      const i64 x = random_between(&r, c.lo, c.hi);
      ASSERT_GE(x, c.lo);
      ASSERT_LE(x, c.hi);
      ++seen[x];
    }
    if (c.small) {
      EXPECT_EQ(seen.size(), u64(c.hi - c.lo) + 1) << c.lo << ".." << c.hi;
    }
  }
  random_t r{1};
  EXPECT_EQ(random_between(&r, 7, 3), 7);  // an empty range gives its low end
  EXPECT_EQ(random_below(&r, 0), 0u);
  EXPECT_EQ(random_below(&r, 1), 0u);
}

TEST(Random, ShuffleIsAFixedPermutationForASeed) {
  std::vector<int> items(10);
  std::iota(items.begin(), items.end(), 0);
  random_t r{42};
  random_shuffle(items, &r);
  EXPECT_EQ(items, (std::vector<int>{0, 9, 5, 8, 6, 4, 7, 2, 1, 3}));

  std::vector<int> none, one{7};
  random_shuffle(none, &r);
  random_shuffle(one, &r);
  EXPECT_EQ(one, std::vector<int>{7});
}

// Every order of three items about equally often: a shuffle that draws from the wrong
// range (one too few, or from the whole list at every step) favours some orders and never
// gives others.
TEST(Random, ShuffleGivesEveryOrderAlike) {
  random_t r{3};
  std::map<std::vector<int>, int> orders;
  for (int i = 0; i < 6000; ++i) {
    std::vector<int> items{0, 1, 2};
    random_shuffle(items, &r);
    ++orders[items];
  }
  ASSERT_EQ(orders.size(), 6u);
  for (const auto& [order, count] : orders) {
    EXPECT_GT(count, 850);
    EXPECT_LT(count, 1150);
  }
}

}  // namespace
}  // namespace orvane
