// The match statistics against figures worked out by hand (a few lines of a separate
// calculation that sums the normal log-likelihoods pair by pair, rather than using the
// closed form the code uses).
#include "tools/match/sprt.h"

#include <gtest/gtest.h>


namespace orvane::match {
namespace {

TEST(Elo, LogisticScaleBothWays) {
  EXPECT_NEAR(elo_to_score(0), 0.5, 1e-12);
  EXPECT_NEAR(elo_to_score(5), 0.5071950817090514, 1e-12);
  EXPECT_NEAR(elo_to_score(-5), 0.49280491829094863, 1e-12);
  EXPECT_NEAR(elo_to_score(100), 0.6400649998028851, 1e-12);
  EXPECT_NEAR(score_to_elo(0.75), 190.848501887865, 1e-9);
  EXPECT_NEAR(score_to_elo(elo_to_score(-321.5)), -321.5, 1e-9);
}

struct game_case {
  long long wins, losses, draws;
  double elo, low, high;
};

TEST(Elo, FromGamesWithInterval) {
  const game_case cases[] = {
      {30, 20, 50, 34.86007028756008, -12.9296938468523, 84.01076304781154},
      {10, 30, 60, -70.4365036222725, -114.29699254951637, -28.694507069824777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wins << "-" << c.losses << "-" << c.draws);
    const auto e = game_elo(c.wins, c.losses, c.draws);
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->elo, c.elo, 1e-6);
    EXPECT_NEAR(e->low, c.low, 1e-6);
    EXPECT_NEAR(e->high, c.high, 1e-6);
  }
  EXPECT_FALSE(game_elo(0, 0, 0));
  EXPECT_FALSE(game_elo(3, 0, 0));  // a clean sweep has no finite Elo
  EXPECT_FALSE(game_elo(0, 2, 0));
}

struct pair_case {
  pentanomial_t p;
  double elo0, elo1;
  double llr;
  double elo, low, high;
};

TEST(Sprt, LogLikelihoodRatioAndPairElo) {
  const pair_case cases[] = {
      // Even: the mean sits below the midpoint of 0 and 5 Elo, so the ratio leans to 0.
      {{{10, 20, 40, 20, 10}}, 0, 5, -0.03451280053328232, 0, -37.44206003298767,
       37.442060032987634},
      {{{5, 30, 100, 50, 15}}, 0, 5, 1.4057662528530608, 34.86007028756008,
       13.762116592188875, 56.21773484737368},
      // The same counts reversed: the Elo mirrors, the ratio does not (the midpoint is 2.5).
      {{{15, 50, 100, 30, 5}}, 0, 5, -1.6237418351685562, -34.86007028756008,
       -56.21773484737362, -13.762116592188834},
      {{{2, 10, 30, 12, 6}}, -5, 5, 0.6599310612123532, 29.02026685944467,
       -12.103552762922238, 70.97570537206327},
      // Wide interval: its top end is clamped just short of a score of 1.
      {{{1, 0, 0, 0, 3}}, 0, 10, 0.07454693254038731, 190.848501887865, -126.44948246252281,
       2399.999826281142},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.counts[0] << "," << c.p.counts[1] << ","
                                    << c.p.counts[2] << "," << c.p.counts[3] << ","
                                    << c.p.counts[4]);
    EXPECT_NEAR(sprt_llr(c.p, {c.elo0, c.elo1, 0.05, 0.05}), c.llr, 1e-9);
    const auto e = pair_elo(c.p);
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->elo, c.elo, 1e-6);
    EXPECT_NEAR(e->low, c.low, 1e-6);
    EXPECT_NEAR(e->high, c.high, 1e-4);
  }
}

// Unseen pair scores weigh a thousandth of a pair each, so a run of identical pairs is
// evidence too: two lost pairs already reject 5 Elo.
TEST(Sprt, PairsWithoutSpreadStillCount) {
  EXPECT_EQ(sprt_llr({}, {}), 0.0);
  EXPECT_NEAR(sprt_llr({{1, 0, 0, 0, 0}}, {}), -1.9448094992648808, 1e-9);
  EXPECT_NEAR(sprt_llr({{2, 0, 0, 0, 0}}, {}), -7.754598396220535, 1e-9);
  EXPECT_NEAR(sprt_llr({{0, 0, 7, 0, 0}}, {}), -2.031672594198687, 1e-9);
  EXPECT_NEAR(sprt_llr({{0, 0, 0, 0, 9}}, {}), 154.40351398398036, 1e-6);
  EXPECT_FALSE(pair_elo({}));
  EXPECT_FALSE(pair_elo({{0, 0, 0, 0, 4}}));
}

TEST(Sprt, BoundsAndDecision) {
  const sprt_bounds_t b = sprt_bounds({0, 5, 0.05, 0.05});
  EXPECT_NEAR(b.lower, -2.9444389791664403, 1e-12);
  EXPECT_NEAR(b.upper, 2.9444389791664403, 1e-12);
  const sprt_bounds_t uneven = sprt_bounds({0, 5, 0.05, 0.1});
  EXPECT_NEAR(uneven.lower, -2.251291798606495, 1e-12);
  EXPECT_NEAR(uneven.upper, 2.8903717578961645, 1e-12);

  const long long enough = SPRT_MIN_PAIRS;
  EXPECT_EQ(sprt_decide(0.0, b, enough), sprt_decision::none);
  EXPECT_EQ(sprt_decide(2.95, b, enough), sprt_decision::accept_elo1);
  EXPECT_EQ(sprt_decide(-2.95, b, enough), sprt_decision::accept_elo0);
  EXPECT_EQ(sprt_decide(-2.3, uneven, enough), sprt_decision::accept_elo0);
  // Two pairs of the same score give a ratio far past a bound, and decide nothing.
  const sprt_settings_t no_regression{-3, 1, 0.05, 0.05};
  const double two_pairs = sprt_llr({{0, 2, 0, 0, 0}}, no_regression);
  EXPECT_LT(two_pairs, sprt_bounds(no_regression).lower);
  EXPECT_EQ(sprt_decide(two_pairs, sprt_bounds(no_regression), 2), sprt_decision::none);
  EXPECT_EQ(sprt_decide(-2.95, b, enough - 1), sprt_decision::none);
}

TEST(Sprt, ParsesItsSettings) {
  sprt_settings_t s;
  std::string error;
  ASSERT_TRUE(parse_sprt({"elo1=10", "alpha=0.1", "elo0=-2"}, &s, &error)) << error;
  EXPECT_EQ(s.elo0, -2);
  EXPECT_EQ(s.elo1, 10);
  EXPECT_EQ(s.alpha, 0.1);
  EXPECT_EQ(s.beta, 0.05);
  const std::vector<std::vector<std::string>> bad = {
      {"elo0=5", "elo1=5"}, {"alpha=0"}, {"beta=0.5"}, {"gamma=1"}, {"elo1"}, {"elo1=x"},
      {"elo1=5x"}};
  for (const auto& words : bad) {
    sprt_settings_t t;
    EXPECT_FALSE(parse_sprt(words, &t, &error)) << words[0];
    EXPECT_EQ(t.elo1, 5);  // left as it was
  }
}

TEST(PairTally, JoinsTheTwoGamesOfAnOpeningInAnyOrder) {
  pair_tally t;
  EXPECT_FALSE(t.add(0, 1));
  EXPECT_FALSE(t.add(3, 0.5));
  EXPECT_FALSE(t.add(4, 0));
  EXPECT_TRUE(t.add(2, 0.5));  // pair 1: 1/2 + 1/2
  EXPECT_TRUE(t.add(1, 0.5));  // pair 0: 1 + 1/2
  EXPECT_TRUE(t.add(5, 0));    // pair 2: 0 + 0
  EXPECT_EQ(t.waiting(), 0);
  EXPECT_EQ(t.counts().counts, (std::array<long long, 5>{1, 0, 1, 1, 0}));
  EXPECT_EQ(t.counts().pairs(), 3);
}

TEST(Report, LinesCarryTheFigures) {
  const pentanomial_t p{{5, 30, 100, 50, 15}};
  EXPECT_EQ(sprt_line(p, {0, 5, 0.05, 0.05}),
            "SPRT elo0=0 elo1=5 alpha=0.05 beta=0.05: LLR 1.41 [-2.94, 2.94], 200 pairs\n");
  EXPECT_EQ(pair_lines(p),
            "Elo (pairs): +34.9 +/- 21.2 [+13.8, +56.2] (95%)\n"
            "Pairs scoring 0, 1/2, 1, 3/2, 2: 5, 30, 100, 50, 15\n");
}

}  // namespace
}  // namespace orvane::match
