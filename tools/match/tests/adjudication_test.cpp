// Early ends of a game: the resignation and draw rules over sequences of reported scores,
// and the tablebase verdict on the tests' own tables.
#include "tools/match/adjudication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/tablebases.h"

namespace orvane::match {
namespace {

// One engine move as the watch sees it. Sides alternate from white unless told otherwise.
struct step_t {
  // Seen from the side that moved, so a game both engines judge lost for white reads -600 from
  // white and 600 from black.
  int score;
  bool mate = false;
  bool has_score = true;
  // The default lies past move 40, so only cases that test the move number have to set it.
  int fullmove = 50;
};

// Rules, the moves fed to the watch, and the verdict expected. When decided_at is -1, result and
// reason are just fillers and are not compared.
struct sequence_case {
  const char* what;
  adjudication_t rules;
  std::vector<step_t> steps;
  int decided_at;  // index of the step that ends the game, -1 for none
  result_t result;
  end_reason reason;
};

// Each helper leaves the other rule at its defaults, so a case can be ended only by the rule it is
// about.
constexpr adjudication_t resign(int count, int score) { return {{count, score}, {}, false}; }
constexpr adjudication_t draw_after(int move, int count, int score) {
  return {{}, {move, count, score}, false};
}

// Each side needs its own run of agreeing scores, and the verdict falls on the move that completes
// the second run. With resign(3, 600), white's moves 0, 2, 4 and black's 1, 3, 5 all reach 600, so
// step 5 decides; the bound itself counts. A 599 from black at step 3 restarts black's run, which
// is full again only at step 7. In the draw cases, level scores before move 40 do count, but the
// verdict waits for move 40, at step 4.
TEST(ScoreWatch, ResignAndDrawRulesOverScoreSequences) {
  const result_t none = result_t::none;
  const end_reason resigned = end_reason::resign_adjudication;
  const end_reason drawn = end_reason::draw_adjudication;
  const sequence_case cases[] = {
      {"both agree white is lost for three moves each",
       resign(3, 600), {{-600}, {600}, {-650}, {700}, {-700}, {800}}, 5,
       result_t::black_wins, resigned},
      {"the loser's own third move decides when the winner is already sure",
       resign(2, 600), {{100}, {700}, {-600}, {700}, {-900}}, 4, result_t::black_wins,
       resigned},
      {"black lost, seen from black's moves",
       resign(2, 300), {{400}, {-300}, {500}, {-350}}, 3, result_t::white_wins, resigned},
      {"only the winner is sure", resign(2, 600), {{-100}, {700}, {-100}, {700}, {-100}, {700}},
       -1, none, resigned},
      {"one score inside the margin starts the count again",
       resign(2, 600), {{-700}, {700}, {-700}, {599}, {-700}, {700}, {-700}, {700}}, 7,
       result_t::black_wins, resigned},
      {"mate scores count as beyond the margin",
       resign(2, 600), {{-3, true}, {2, true}, {-1, true}, {1, true}}, 3, result_t::black_wins,
       resigned},
      {"a move without a score breaks the count",
       resign(2, 600), {{-700}, {700}, {0, false, false}, {700}, {-700}}, -1, none, resigned},
      {"resignation off", {}, {{-900}, {900}, {-900}, {900}, {-900}, {900}}, -1, none, resigned},

      {"level for two moves each after move 40",
       draw_after(40, 2, 10), {{5}, {-3}, {0}, {10}}, 3, result_t::draw, drawn},
      {"level but before move 40",
       draw_after(40, 2, 10),
       {{0, false, true, 38}, {0, false, true, 38}, {0, false, true, 39}, {0, false, true, 39},
        {0, false, true, 40}},
       4, result_t::draw, drawn},
      {"eleven is outside a margin of ten",
       draw_after(1, 2, 10), {{5}, {-3}, {11}, {4}, {-2}, {0}, {1}}, 6, result_t::draw, drawn},
      {"a mate score is never level", draw_after(1, 1, 10), {{0}, {0, true}, {3}}, -1, none,
       drawn},
      {"draw rule off", resign(3, 600), {{0}, {0}, {0}, {0}, {0}, {0}}, -1, none, drawn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The watch carries its counts from move to move, so each case needs a fresh one.
    score_watch watch(c.rules);
    int decided = -1;
    verdict_t v;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const step_t& s = c.steps[i];
      search_report r;
      r.has_score = s.has_score;
      r.mate = s.mate;
      r.score = s.score;
      // Even steps are white's moves and odd ones black's, which is why the order of steps in a
      // case matters.
      v = watch.after_move(int(i % 2), r, s.fullmove);
      // Stopping at the first verdict makes decided the exact deciding step, so a rule that fires
      // a move early or late fails the case.
      if (v.result != result_t::none) {
        decided = int(i);
        break;
      }
    }
    EXPECT_EQ(decided, c.decided_at);
    if (c.decided_at >= 0) {
      EXPECT_EQ(v.result, c.result);
      EXPECT_EQ(v.reason, c.reason);
    }
  }
}

// The words may come in any order, and the last two draw checks and the resign list cover what
// must be refused.
TEST(ScoreWatch, ParsesTheRules) {
  resign_rule_t r;
  std::string error;
  ASSERT_TRUE(parse_resign_rule({"score=600", "movecount=3"}, &r, &error)) << error;
  EXPECT_EQ(r.move_count, 3);
  EXPECT_EQ(r.score, 600);
  draw_rule_t d;
  ASSERT_TRUE(parse_draw_rule({"movenumber=40", "movecount=8", "score=10"}, &d, &error));
  EXPECT_EQ(d.move_number, 40);
  EXPECT_EQ(d.move_count, 8);
  EXPECT_EQ(d.score, 10);
  // In turn: no move count, a zero count, a negative score, a count that is no number, an unknown
  // key, and a key without a value.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"score=600"}, {"movecount=0"}, {"movecount=3", "score=-1"}, {"movecount=x"},
           {"movecount=3", "moves=2"}, {"movecount"}}) {
    // Starts from values no input contains, so that a refused rule that still wrote its move count
    // would show.
    resign_rule_t kept{7, 7};
    EXPECT_FALSE(parse_resign_rule(words, &kept, &error)) << words[0];
    EXPECT_EQ(kept.move_count, 7);
  }
  EXPECT_FALSE(parse_draw_rule({"movenumber=40", "movenumber=x"}, &d, &error));
  EXPECT_FALSE(parse_draw_rule({"movenumber=40", "score=10"}, &d, &error));
}

// The tests' own small set of tables, in the source tree.
std::string syzygy_dir() { return ORVANE_TEST_SYZYGY_DIR; }

struct tb_case {
  const char* fen;
  result_t result;  // none: no verdict
};

// The fifth position repeats the first with a halfmove count of 1 instead of 0, and that alone
// turns a white win into no verdict.
TEST(TablebaseVerdict, JudgesCoveredPositionsRightAfterAReset) {
  const std::string dir = syzygy_dir();
  const tb_case cases[] = {
      {"8/8/8/8/8/2k5/8/KQ6 w - - 0 60", result_t::white_wins},
      {"8/8/8/8/8/2k5/8/KQ6 b - - 0 60", result_t::white_wins},   // lost for the mover
      {"8/8/8/8/8/2K5/8/kq6 w - - 0 60", result_t::black_wins},
      {"7r/8/4k3/8/8/8/8/KR6 w - - 0 70", result_t::draw},          // rook against rook
      {"8/8/8/8/8/2k5/8/KQ6 w - - 1 60", result_t::none},   // the tables cannot see the count
      {"8/8/8/8/8/2k5/8/KQ2RRB1 w - - 0 60", result_t::none},  // six pieces: beyond the tables
      {"8/8/8/8/8/2k5/8/K5N1 w - - 0 60", result_t::draw},           // a lone knight
  };
  // Must run before the loop, since the verdicts come from the loaded tables; the assertion ends
  // the test here rather than failing case after case.
  ASSERT_GE(load_adjudication_tables(dir), 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    game_board board;
    ASSERT_TRUE(board.set_fen(c.fen));
    const verdict_t v = tablebase_verdict(board);
    EXPECT_EQ(v.result, c.result);
    if (c.result != result_t::none) {
      EXPECT_EQ(v.reason, end_reason::tablebase_adjudication);
    }
  }
  set_syzygy_path("");
  game_board board;
  // This position was a white win in the loop, so getting none now shows that the verdict came
  // from the tables and not from the material on the board.
  ASSERT_TRUE(board.set_fen(cases[0].fen));
  EXPECT_EQ(tablebase_verdict(board).result, result_t::none);  // no tables, no verdict
}

}  // namespace
}  // namespace orvane::match
