// The win/draw/loss model and where its numbers stand in an "info" line.
#include <gtest/gtest.h>

#include <string>

#include "board/position.h"
#include "search/search.h"
#include "support/output.h"
#include "support/record.h"
#include "uci/report.h"
#include "uci/wdl.h"

namespace orvane {
namespace {

// The start position counts 78, so 90 stands for a board that has gained material through
// promotion, and 0 for one with nothing counted.
constexpr int MATERIALS[] = {0, 5, 17, 30, 45, 60, 78, 90};

TEST(WdlModel, SumsTo1000AndMirrorsTheScore) {
  for (int material : MATERIALS) {
    // The step of 7 visits -3000, -2993 and so on up to 2999, a sample of the range for each
    // material value.
    for (int score = -3000; score <= 3000; score += 7) {
      const wdl_t w = wdl_from_score(score, material);
      const wdl_t m = wdl_from_score(-score, material);
      // The three parts are whole numbers per thousand, so rounding each on its own could give 999
      // or 1001. The sum has to be exact.
      ASSERT_EQ(w.win + w.draw + w.loss, 1000) << score << " " << material;
      ASSERT_GE(w.win, 0);
      ASSERT_GE(w.draw, 0);
      ASSERT_GE(w.loss, 0);
      // Negating the score is the same as looking from the other side: wins and losses swap, and
      // draws stay equal.
      ASSERT_EQ(w.win, m.loss) << score << " " << material;
      ASSERT_EQ(w.draw, m.draw) << score << " " << material;
    }
  }
}

TEST(WdlModel, AHigherScoreWinsMoreAndLosesLess) {
  for (int material : MATERIALS) {
    wdl_t previous = wdl_from_score(-3000, material);
    for (int score = -2999; score <= 3000; ++score) {
      const wdl_t w = wdl_from_score(score, material);
      // Equality must be allowed: there are 6001 scores but only 1001 possible values for win, so
      // many neighbouring scores share one.
      ASSERT_GE(w.win, previous.win) << score << " " << material;
      ASSERT_LE(w.loss, previous.loss) << score << " " << material;
      previous = w;
    }
    // Level scores are mostly drawn or open; a few pawns up is mostly won.
    EXPECT_LT(wdl_from_score(0, material).win, 500) << material;
    EXPECT_GT(wdl_from_score(500, material).win, 700) << material;
  }
}

TEST(WdlModel, MatesAndTableResultsAreCertain) {
  struct certain_case {
    int score;
    bool table;
    wdl_t expected;
  };
  // TB_LOSS_SCORE is a positive size, so a loss is written with a minus sign, and 20 -
  // TB_LOSS_SCORE is a loss found some way down the search. The table flag matters most for 0: as
  // a table result it is a certain draw, while as an ordinary score it is only an estimate.
  const certain_case cases[] = {
      {MATE_SCORE - 1, false, {1000, 0, 0}},
      {-MATE_SCORE + 2, false, {0, 0, 1000}},
      {TB_WIN_SCORE - 20, false, {1000, 0, 0}},  // a table win deep in the search
      {20 - TB_LOSS_SCORE, false, {0, 0, 1000}},
      {TB_WIN_SCORE, true, {1000, 0, 0}},        // the root's verdict
      {-TB_LOSS_SCORE, true, {0, 0, 1000}},
      {0, true, {0, 1000, 0}},
  };
  for (const certain_case& c : cases) {
    const wdl_t w = c.table ? wdl_from_table_score(c.score) : wdl_from_score(c.score, 30);
    EXPECT_EQ(w.win, c.expected.win) << c.score;
    EXPECT_EQ(w.draw, c.expected.draw) << c.score;
    EXPECT_EQ(w.loss, c.expected.loss) << c.score;
  }
}

TEST(WdlModel, MaterialCountsBothSides) {
  auto sd = testing_support::new_record();
  read_fen(sd.get(), initial_fen);
  EXPECT_EQ(wdl_material(sd->pos), 78);
  // White's pawn and rook and Black's queen add up to 15 with no sign for colour, and the kings
  // add nothing.
  read_fen(sd.get(), "4k3/8/8/8/8/8/4P3/R3K2q w - - 0 1");
  EXPECT_EQ(wdl_material(sd->pos), 1 + 5 + 9);
}

TEST(WdlReport, StandsAfterTheScoreAndBeforeTheBound) {
  // A line holding only the ending 0 is empty, so the expected output has no moves after the time.
  const move_t line[] = {0};
  auto sd = testing_support::new_record();
  read_fen(sd.get(), initial_fen);
  // The expected nps of 90909 agrees with 1000 nodes * 1000 / (10 + 1) ms, rounded down.
  search_info_t info{12, 19, 0, 43, BOUND_LOWER, 1000, 0, 10, 5, line};
  info.root = sd->pos;  // all the material: stage 78
  const std::string off = testing_support::output_of([&] { print_info(info); });
  EXPECT_EQ(off,
            "info depth 12 seldepth 19 score cp 43 lowerbound nodes 1000 nps 90909 hashfull 5 "
            "tbhits 0 time 10\n");

  set_show_wdl(1);
  // The expected numbers come from the model itself, so this test checks their place in the line
  // and keeps working if the model's curve changes.
  const wdl_t w = wdl_from_score(43, 78);
  const std::string on = testing_support::output_of([&] { print_info(info); });
  const std::string table = testing_support::output_of([&] {
    // Score 0 is used because only table_root can make it a certain 0 1000 0. The exact bound also
    // removes the "lowerbound" word.
    search_info_t t = info;
    t.score = 0;
    t.bound = BOUND_EXACT;
    t.table_root = true;
    print_info(t);
  });
  // The switch is global, so it is turned off again before the checks, and later tests see the
  // plain format.
  set_show_wdl(0);
  EXPECT_EQ(on, "info depth 12 seldepth 19 score cp 43 wdl " + std::to_string(w.win) + " " +
                    std::to_string(w.draw) + " " + std::to_string(w.loss) +
                    " lowerbound nodes 1000 nps 90909 hashfull 5 tbhits 0 time 10\n");
  EXPECT_EQ(table,
            "info depth 12 seldepth 19 score cp 0 wdl 0 1000 0 nodes 1000 nps 90909 hashfull 5 "
            "tbhits 0 time 10\n");
}

}  // namespace
}  // namespace orvane
