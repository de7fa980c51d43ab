#include "search/correction.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/record.h"

namespace orvane {
namespace {

using testing_support::new_record;
using testing_support::record_ptr;

constexpr int FULL = CORRECTION_LIMIT * CORRECTION_GRAIN;  // an entry at its limit

// The error an entry moves towards: what the search found, held to the limit.
int target_of(int error) {
  return std::clamp(error, -CORRECTION_LIMIT, CORRECTION_LIMIT) * CORRECTION_GRAIN;
}

struct step_case {
  int start;
  int error;
  int depth;
};

TEST(CorrectionRule, AStepGoesTowardsTheErrorWithoutPassingItOrTheLimit) {
  const step_case cases[] = {
      {0, 10, 1},
      {0, -10, CORRECTION_DEPTH_CAP},
      {0, 100 * CORRECTION_LIMIT, 100},        // an error far past the limit, very deep
      {FULL, -100 * CORRECTION_LIMIT, 100},    // from one limit towards the other
      {-FULL, 100 * CORRECTION_LIMIT, CORRECTION_DEPTH_CAP},
      {FULL, CORRECTION_LIMIT + 1, 50},        // at the limit, pushed further out
      {-FULL / 2, -CORRECTION_LIMIT / 4, 3},   // already past the error it is given
      {FULL / 3, CORRECTION_LIMIT / 3, 7},     // almost there
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " error " << c.error << " depth " << c.depth);
    i16 entry = i16(c.start);
    update_correction(&entry, c.error, c.depth);
    const int target = target_of(c.error);
    EXPECT_GE(entry, std::min(c.start, target));
    EXPECT_LE(entry, std::max(c.start, target));
    EXPECT_LE(std::abs(entry), FULL);
    if (std::abs(target - c.start) >= CORRECTION_RATE) {
      EXPECT_NE(entry, c.start) << "no progress";
    }
  }
}

TEST(CorrectionRule, RepeatedErrorsSettleOnTheErrorHeldToTheLimit) {
  for (int error : {CORRECTION_LIMIT / 2, -CORRECTION_LIMIT / 3, 1, 0, 5 * CORRECTION_LIMIT,
                    -5 * CORRECTION_LIMIT}) {
    for (int start : {-FULL, 0, FULL}) {
      i16 entry = i16(start);
      for (int i = 0; i < 2000; ++i) update_correction(&entry, error, CORRECTION_DEPTH_CAP);
      EXPECT_LT(std::abs(entry - target_of(error)), CORRECTION_GRAIN) << error << " from " << start;
    }
  }
}

TEST(CorrectionRule, DeeperSearchesMoveTheEntryFurtherUpToTheCap) {
  int last_step = 0;
  for (int depth = 1; depth <= CORRECTION_DEPTH_CAP + 10; ++depth) {
    i16 entry = 0;
    update_correction(&entry, CORRECTION_LIMIT, depth);
    if (depth <= CORRECTION_DEPTH_CAP)
      EXPECT_GT(entry, last_step) << depth;
    else
      EXPECT_EQ(entry, last_step) << depth;
    last_step = std::max(last_step, int(entry));
  }
}

struct learn_case {
  int bound;
  int score;
  int static_value;
  bool learns;
};

TEST(CorrectionRule, OnlyABoundThatShowsTheErrorsDirectionTeaches) {
  const learn_case cases[] = {
      {BOUND_LOWER, 50, 20, true},    // at least 30 better than the evaluation said
      {BOUND_LOWER, 20, 20, false},   // at least as good: nothing learnt
      {BOUND_LOWER, -40, 20, false},
      {BOUND_UPPER, -40, 20, true},   // at most -40: the evaluation was too hopeful
      {BOUND_UPPER, 20, 20, false},
      {BOUND_UPPER, 90, 20, false},
      {BOUND_EXACT, 90, 20, true},
      {BOUND_EXACT, -90, 20, true},
      {BOUND_EXACT, 20, 20, true},    // a confirmed evaluation draws its entries to zero
      {BOUND_NONE, 90, 20, false},
      {BOUND_EXACT, MATE_SCORE - 5, 20, false},
      {BOUND_LOWER, TB_WIN_SCORE - 9, 300, false},
      {BOUND_UPPER, 9 - TB_LOSS_SCORE, -300, false},
      {BOUND_EXACT, 5 - MATE_SCORE, -20, false},
      {BOUND_EXACT, 50, TB_WIN_SCORE - 3, false},  // a tablebase score standing as evaluation
      {BOUND_UPPER, 50, TB_WIN_SCORE - 3, false},
      {BOUND_LOWER, -50, 3 - TB_LOSS_SCORE, false},
  };
  for (const learn_case& c : cases)
    EXPECT_EQ(correction_learns(c.bound, c.score, c.static_value), c.learns)
        << c.bound << " " << c.score << " over " << c.static_value;
}

class CorrectedEval : public testing::Test {
 protected:
  void SetUp() override { read_fen(sd.get(), "r3k2r/pp3ppp/2n5/3q4/3P4/2N2N2/PP3PPP/R2QR1K1 w kq - 0 1"); }

  // Sets the position's three entries for its side to move, as repeated errors would.
  void learn(int error) {
    for (int i = 0; i < 2000; ++i) update_correction_history(sd.get(), error, CORRECTION_DEPTH_CAP);
  }

  record_ptr sd = new_record();
};

TEST_F(CorrectedEval, FollowsTheLearntErrorForTheSideThatLearntIt) {
  EXPECT_EQ(corrected_eval(sd.get(), 37), 37) << "nothing learnt, nothing corrected";
  learn(CORRECTION_LIMIT);
  const int up = corrected_eval(sd.get(), 37) - 37;
  EXPECT_GT(up, 0);
  learn(-CORRECTION_LIMIT);
  EXPECT_EQ(corrected_eval(sd.get(), 37) - 37, -up) << "an error either way weighs the same";

  // The same placement with the other side to move has learnt nothing.
  sd->pos->side ^= 1;
  EXPECT_EQ(corrected_eval(sd.get(), 37), 37);
}

TEST_F(CorrectedEval, StaysInsideTheEvaluationsRange) {
  for (int error : {CORRECTION_LIMIT, -CORRECTION_LIMIT}) {
    learn(error);
    for (int raw : {NNUE_SCORE_LIMIT - 1, -NNUE_SCORE_LIMIT + 1, NNUE_SCORE_LIMIT - 3,
                    3 - NNUE_SCORE_LIMIT}) {
      const int value = corrected_eval(sd.get(), raw);
      EXPECT_LT(std::abs(value), NNUE_SCORE_LIMIT) << raw << " with " << error;
      EXPECT_EQ(value > raw, error > 0 && raw < NNUE_SCORE_LIMIT - 1) << raw << " with " << error;
    }
    // A value already outside it is left where it is rather than pushed further out.
    for (int raw : {NNUE_SCORE_LIMIT + 500, -NNUE_SCORE_LIMIT - 500}) {
      const int value = corrected_eval(sd.get(), raw);
      EXPECT_LE(std::abs(value), std::abs(raw)) << raw << " with " << error;
    }
  }
}

}  // namespace
}  // namespace orvane
