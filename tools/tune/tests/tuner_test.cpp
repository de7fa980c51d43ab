// The tuner's model of the evaluation against the engine's evaluation itself, its loss
// gradient against finite differences, and the rules a fit must keep.
#include "tools/tune/tuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "eval/eval.h"
#include "eval/tables.h"
#include "tools/match/rules.h"
#include "tools/tune/extract.h"

namespace orvane::tune {
namespace {

constexpr int sq_of(const char* name) { return (name[0] - 'a') + 8 * ('8' - name[1]); }

class TunerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { init_search_memory(); }
  void TearDown() override { init_pst(); }  // the engine's own tables for the next test
};

const char* const italian = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
const char* const sicilian = "rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2";
const char* const rook_ending = "8/6k1/8/3p4/8/2R5/5K2/8 w - - 0 50";  // phase past 128
// Knight against bishop, nearly level: the initiative pulls the endgame sum to 0, so the
// endgame entries have no effect here.
const char* const minor_ending = "8/8/4k3/3b4/8/3NK3/8/8 w - - 0 60";

// Straight from the engine: set up under the tables in force, evaluated, seen from White.
int white_eval(const char* fen) {
  position_t pos;
  EXPECT_TRUE(parse_position(&pos, fen));
  const int e = eval(&pos);
  return pos.side == WHITE ? e : -e;
}

struct coefficient_case {
  const char* fen;
  int phase, type;
  const char* square;  // from White's side
  int pieces;          // White's pieces reading the entry less Black's
};

TEST_F(TunerTest, SlopesMatchTheEnginesEvaluation) {
  const coefficient_case cases[] = {
      {italian, 0, KNIGHT, "c3", -1},   // Black's c6 knight reads White's c3
      {italian, 0, KNIGHT, "f3", 0},    // Nf3 and ...Nf6 read the same entry and cancel
      {italian, 1, KNIGHT, "f3", 0},
      {italian, 0, BISHOP, "c4", 1},
      {italian, 0, PAWN, "e4", 0},      // e4 and ...e5
      {italian, 0, PAWN, "d3", 0},      // nobody
      {sicilian, 0, PAWN, "c4", -1},    // ...c5, with Black to move
      {sicilian, 1, KNIGHT, "f3", 1},
      {sicilian, 0, KNIGHT, "f3", 1},
      {rook_ending, 1, ROOK, "c3", 1},
      {rook_ending, 0, ROOK, "c3", 1},  // no middlegame left: slope 0
      {rook_ending, 1, KING, "f2", 1},
      {rook_ending, 1, KING, "g2", -1},
      {minor_ending, 1, KNIGHT, "d3", 1},  // clamped: slope 0
  };
  std::vector<labelled_position_t> positions;
  for (const char* fen : {italian, sicilian, rook_ending, minor_ending})
    positions.push_back({fen, 0.5});
  tuning_data_t data;
  std::string error;
  ASSERT_TRUE(load_tuning_data(positions, 0, &data, &error)) << error;
  const pst_set_t engine = engine_pst();
  link(&data, engine, 1);

  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fen << " phase " << c.phase << " " << c.square);
    std::size_t i = 0;
    while (positions[i].fen != c.fen) ++i;
    const tune_sample_t& s = data.samples[i];
    EXPECT_EQ(s.base, white_eval(c.fen));
    const int entry = entry_index(c.phase, c.type, sq_of(c.square));
    const double coefficient = entry_coefficient(data, s, entry);
    EXPECT_DOUBLE_EQ(coefficient, c.pieces * (c.phase == 0 ? s.mid_w : s.end_w));
    for (int delta : {12, -12, 40}) {
      pst_set_t moved = engine;
      moved.base[c.phase][c.type][sq_of(c.square)] += delta;
      init_pst(moved.base[0], moved.base[1]);
      const int change = white_eval(c.fen) - int(s.base);
      EXPECT_NEAR(change, coefficient * delta, 1.0) << "moved by " << delta;
    }
    init_pst();
  }
  EXPECT_EQ(data.samples[2].mid_w, 0.0f);
  EXPECT_EQ(data.samples[3].end_w, 0.0f);
  EXPECT_GT(data.samples[0].mid_w, 0.9f);  // nearly every piece still on the board

  const check_report_t check = check_coefficients(&data, 4, 10);
  EXPECT_GT(check.checked, 40);
  EXPECT_EQ(check.across_zero, 0);
  EXPECT_EQ(check.into_clamp, 0);
  EXPECT_EQ(check.beyond_one, 0);
  EXPECT_LE(check.largest, 1.0);
}

TEST_F(TunerTest, GradientIsTheSlopeOfTheLoss) {
  std::vector<labelled_position_t> positions = {
      {italian, 1.0}, {sicilian, 0.0}, {rook_ending, 0.5}, {minor_ending, 1.0}};
  tuning_data_t data;
  std::string error;
  ASSERT_TRUE(load_tuning_data(positions, 0, &data, &error)) << error;
  const pst_set_t engine = engine_pst();
  link(&data, engine, 1);

  std::vector<double> theta(&engine.base[0][0][0], &engine.base[0][0][0] + ENTRIES);
  const int entries[] = {entry_index(0, KNIGHT, sq_of("c3")), entry_index(1, ROOK, sq_of("c3")),
                         entry_index(1, KING, sq_of("g2")), entry_index(0, PAWN, sq_of("c4")),
                         entry_index(0, QUEEN, sq_of("d3"))};
  for (int e : entries) theta[std::size_t(e)] += 7;  // away from the linked point
  const double k = 1.3;
  std::vector<double> grad(ENTRIES);
  model_gradient(data, theta.data(), k, grad.data(), 1);
  for (int e : entries) {
    SCOPED_TRACE(testing::Message() << "entry " << e);
    const double h = 1e-3;
    std::vector<double> up = theta, down = theta;
    up[std::size_t(e)] += h;
    down[std::size_t(e)] -= h;
    const double numeric =
        (model_loss(data, up.data(), k, 1).train - model_loss(data, down.data(), k, 1).train) /
        (2 * h);
    EXPECT_NEAR(grad[std::size_t(e)], numeric, 1e-9 + 1e-5 * std::fabs(numeric));
  }
  EXPECT_EQ(grad[std::size_t(entry_index(0, QUEEN, sq_of("d3")))], 0.0);  // no queen reads it
  EXPECT_NE(grad[std::size_t(entries[0])], 0.0);
}

// Positions of random games, labelled by whether White or Black has a knight on the rim:
// a pull on the knights' edge entries far beyond their bounds.
std::vector<labelled_position_t> rim_knight_positions(int count) {
  std::mt19937 random(5);
  std::vector<labelled_position_t> out;
  while (int(out.size()) < count) {
    match::game_board board;
    for (int ply = 0; ply < 60 && int(out.size()) < count; ++ply) {
      const auto moves = board.legal_moves();
      if (moves.empty()) break;
      board.play(moves[random() % moves.size()]);
      if (ply < 8) continue;
      const position_t& pos = board.position();
      double result = 0.5;
      for (int sq = 0; sq < 64; ++sq) {
        if (type_of(pos.board[sq]) != KNIGHT) continue;
        if (file_of(sq) == 0 || file_of(sq) == 7)
          result = colour_of(pos.board[sq]) == WHITE ? 1 : 0;
      }
      out.push_back({fen_of(pos, board.halfmove_clock(), board.fullmove_number()), result});
    }
  }
  return out;
}

TEST_F(TunerTest, FitKeepsGivenRowsAndBounds) {
  tuning_data_t data;
  std::string error;
  ASSERT_TRUE(load_tuning_data(rim_knight_positions(1200), 2, &data, &error)) << error;
  tune_settings_t settings;
  settings.epochs = 60;
  settings.rate = 25;
  settings.relink = 20;
  settings.min_count = 5;
  settings.verbose = false;
  const pst_set_t start = engine_pst();
  link(&data, start, 1);
  const std::vector<double> presence = entry_presence(data);
  const tune_result_t r = tune(&data, start, 0, settings);

  EXPECT_GT(r.k, 0);
  EXPECT_LT(r.after.train, r.before.train);
  int moved = 0, at_bound = 0, rare = 0;
  for (int p = 0; p < PHASES; ++p) {
    for (int t = 0; t < TYPES; ++t) {
      for (int sq = 0; sq < 64; ++sq) {
        SCOPED_TRACE(testing::Message() << "phase " << p << " type " << t << " square " << sq);
        const int v = r.tables.base[p][t][sq];
        if (!is_free(p, t, sq)) {
          EXPECT_EQ(v, start.base[p][t][sq]);
          continue;
        }
        EXPECT_GE(v, pst_rules[p][t].low);
        EXPECT_LE(v, pst_rules[p][t].high);
        if (presence[std::size_t(entry_index(p, t, sq))] < settings.min_count) {
          EXPECT_EQ(v, start.base[p][t][sq]);  // too rare to be fitted
          ++rare;
        }
        moved += v != start.base[p][t][sq];
        const bool bound = v == pst_rules[p][t].low || v == pst_rules[p][t].high;
        at_bound += v != start.base[p][t][sq] && bound;
      }
    }
  }
  EXPECT_GT(moved, 50);
  EXPECT_GT(at_bound, 0);
  EXPECT_GT(rare, 0);
  EXPECT_EQ(r.fitted, free_entry_count() - rare);
  // The engine evaluates with what came out.
  EXPECT_EQ(pst_mid[KNIGHT][sq_of("a3")],
            piece_value[KNIGHT] + r.tables.base[0][KNIGHT][sq_of("a3")]);
  EXPECT_EQ(pst_end[piece_code(BLACK, KNIGHT)][sq_of("h6")],
            piece_value[KNIGHT] + r.tables.base[1][KNIGHT][sq_of("h3")]);
}

// Results made by the engine itself with a few entries changed, as expected scores: the
// fit must find the change again, and leave the rest where it was.
TEST_F(TunerTest, FitFindsAKnownChange) {
  std::vector<labelled_position_t> positions = rim_knight_positions(1500);
  const pst_set_t start = engine_pst();
  pst_set_t truth = start;
  struct change_t {
    int phase, type;
    const char* square;
    int by;
  };
  const change_t changes[] = {
      {0, KNIGHT, "a3", 25}, {0, PAWN, "e4", -20}, {0, BISHOP, "g2", -15}, {1, PAWN, "g2", 12}};
  for (const auto& c : changes) truth.base[c.phase][c.type][sq_of(c.square)] += c.by;
  constexpr double k = 1.0;
  init_pst(truth.base[0], truth.base[1]);
  for (auto& p : positions) p.result = expected_score(k, white_eval(p.fen.c_str()));
  init_pst();

  tuning_data_t data;
  std::string error;
  ASSERT_TRUE(load_tuning_data(positions, 0, &data, &error)) << error;
  tune_settings_t settings;
  settings.epochs = 300;
  settings.relink = 50;
  settings.min_count = 100;
  settings.verbose = false;
  const tune_result_t r = tune(&data, start, k, settings);
  for (const auto& c : changes) {
    SCOPED_TRACE(c.square);
    EXPECT_NEAR(r.tables.base[c.phase][c.type][sq_of(c.square)],
                truth.base[c.phase][c.type][sq_of(c.square)], 3);
  }
  int far = 0;
  for (int e = 0; e < ENTRIES; ++e)
    far += std::abs((&r.tables.base[0][0][0])[e] - (&truth.base[0][0][0])[e]) > 3;
  EXPECT_LE(far, 3);  // a weakly read endgame entry or two may wander a little
  EXPECT_LT(r.after.train, r.before.train / 10);
}

// Two guards against fitting the games instead of chess. Held-out positions labelled with
// exactly what the starting tables expect: every step away makes the held-out loss worse,
// so the starting tables must come back. A ridge penalty holds a true change back in proportion to its
// weight.
TEST_F(TunerTest, HeldOutLossAndRidgeHoldTheFitBack) {
  const std::vector<labelled_position_t> positions = rim_knight_positions(1536);
  std::vector<labelled_position_t> contradicted = positions;
  for (std::size_t i = 0; i < contradicted.size(); ++i)
    if ((i / HOLDOUT_BLOCK) % 2 == 1)
      contradicted[i].result = expected_score(1.0, white_eval(contradicted[i].fen.c_str()));
  const pst_set_t start = engine_pst();
  tune_settings_t settings;
  settings.epochs = 40;
  settings.rate = 5;
  settings.relink = 20;
  settings.measure = 5;
  settings.min_count = 5;
  settings.verbose = false;
  {
    tuning_data_t data;
    std::string error;
    ASSERT_TRUE(load_tuning_data(contradicted, 2, &data, &error)) << error;
    const tune_result_t r = tune(&data, start, 1.0, settings);
    EXPECT_EQ(r.best_epoch, 0);
    for (int e = 0; e < ENTRIES; ++e)
      EXPECT_EQ((&r.tables.base[0][0][0])[e], (&start.base[0][0][0])[e]) << "entry " << e;
  }
  init_pst();

  // Without held-out positions the last epoch's tables come out; the ridge pulls them
  // towards the start.
  const int rim = entry_index(0, KNIGHT, sq_of("a3"));
  int moved_by[2] = {0, 0};
  for (int ridge = 0; ridge < 2; ++ridge) {
    tuning_data_t data;
    std::string error;
    ASSERT_TRUE(load_tuning_data(positions, 0, &data, &error)) << error;
    settings.l2 = ridge ? 1e-3 : 0;
    const tune_result_t r = tune(&data, start, 1.0, settings);
    EXPECT_EQ(r.best_epoch, settings.epochs);
    moved_by[ridge] = std::abs((&r.tables.base[0][0][0])[rim] - (&start.base[0][0][0])[rim]);
    init_pst();
  }
  EXPECT_GT(moved_by[0], 20);
  EXPECT_LT(moved_by[1], moved_by[0] / 2);
}

}  // namespace
}  // namespace orvane::tune
