// The network evaluation in the process: the vector forms against the scalar reference,
// the accumulators that make_move keeps against fresh ones over random games, scores
// worked out by hand, colour symmetry, and the checks a network image must pass.
#include "eval/nnue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/castling.h"
#include "board/make.h"
#include "board/util.h"
#include "eval/evaluate.h"
#include "support/chess960.h"
#include "support/generated.h"
#include "support/nnue_nets.h"
#include "support/record.h"

namespace orvane {
namespace {

using testing_support::chess960_setting;
using testing_support::file_image;
using testing_support::header_fields;
using testing_support::legal_moves;
using testing_support::material_net;
using testing_support::NET_HIDDEN;
using testing_support::net_shape;
using testing_support::network_in_use;
using testing_support::new_record;
using testing_support::payload_of;
using testing_support::random_net;
using testing_support::zero_net;

// Positions with every kind of move close at hand: castling both ways, en passant,
// promotions with and without a capture, checks.
const char* const standard_starts[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/1P4P1/8/2pP4/8/8/p5p1/R3K2R w KQkq c6 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
};

// Chess960 castling where the king lands on its rook's square, the rook on the king's, or
// the two swap, besides ordinary start positions.
const char* const chess960_starts[] = {
    "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1",
    "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq - 0 1",
    "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1",
    "4rkr1/pppppppp/8/8/8/8/PPPPPPPP/4RKR1 w GEge - 0 1",
    "2rk3r/pppppppp/8/8/8/8/PPPPPPPP/2RK3R w HChc - 0 1",
};

// ---------------------------------------------------------------------------------------
// The forms

// Accumulator values over the whole int16 range, or mostly near the clipping range.
nnue_accumulator_t random_accumulator(std::mt19937& rng, bool wide) {
  std::uniform_int_distribution<int> full(-32768, 32767), near(-60, NNUE_QA + 60);
  nnue_accumulator_t acc;
  for (auto& side : acc.v)
    for (auto& x : side) x = i16(wide ? full(rng) : near(rng));
  return acc;
}

// Every width the engine plays, from the narrowest to the widest, with a partial summing
// block (384) among them.
constexpr int form_widths[] = {NNUE_HIDDEN_STEP, 128, 256, 384, 512, NNUE_MAX_HIDDEN};

template <nnue_form F>
void expect_form_matches_scalar() {
  SCOPED_TRACE(nnue_form_name(F));
  std::mt19937 rng(7);
  for (int hidden : form_widths) {
    SCOPED_TRACE(testing::Message() << "hidden " << hidden);
    const auto net = random_net(unsigned(hidden), nnue_activation::crelu,
                                {hidden, NNUE_MAX_BUCKETS, hidden % 256 == 0});
    for (nnue_activation a : {nnue_activation::crelu, nnue_activation::screlu}) {
      SCOPED_TRACE(nnue_activation_name(a));
      net->activation = a;
      for (int i = 0; i < 100; ++i) {
        const nnue_accumulator_t acc = random_accumulator(rng, i % 2 == 0);
        const int bucket = i % NNUE_MAX_BUCKETS;
        for (int side = WHITE; side <= BLACK; ++side) {
          ASSERT_EQ(nnue_output<F>(*net, acc, side, bucket),
                    nnue_output<nnue_form::scalar>(*net, acc, side, bucket));
        }
      }
    }
    // The largest sum the limits allow, both ways: every unit at QA, every weight at the
    // limit. Past about 130 units it no longer fits in 32 bits.
    net->activation = nnue_activation::screlu;
    nnue_accumulator_t full;
    for (auto& side : full.v)
      for (auto& x : side) x = i16(NNUE_QA);
    for (int sign : {1, -1}) {
      for (auto& w : net->out_weight) w = i16(sign * NNUE_OUT_MAX);
      const i64 expected = net->out_bias[3] + i64(sign) * NNUE_QA * NNUE_OUT_MAX * 2 * hidden;
      ASSERT_EQ(nnue_output<F>(*net, full, WHITE, 3), expected);
      ASSERT_EQ(nnue_output<nnue_form::scalar>(*net, full, WHITE, 3), expected);
    }
    net->activation = nnue_activation::crelu;

    // Updates of random accumulators by random sets of rows, wrapping included, as either
    // view of the board.
    for (int i = 0; i < 100; ++i) {
      const nnue_accumulator_t parent = random_accumulator(rng, i % 2 == 0);
      nnue_delta_t d;
      d.added = int(rng() % 5);
      d.removed = int(rng() % 5);
      for (int k = 0; k < 4; ++k) {
        d.added_code[k] = u8(piece_code(int(rng() % 2), int(rng() % 6)));
        d.added_sq[k] = u8(rng() % 64);
        d.removed_code[k] = u8(piece_code(int(rng() % 2), int(rng() % 6)));
        d.removed_sq[k] = u8(rng() % 64);
      }
      const int p = int(rng() % 2);
      const bool mirrored = i % 3 == 0;
      nnue_accumulator_t a = parent, b = parent;
      nnue_update_side<F>(*net, parent.v[p], d, p, mirrored, a.v[p]);
      nnue_update_side<nnue_form::scalar>(*net, parent.v[p], d, p, mirrored, b.v[p]);
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }

    for (const char* fen : standard_starts) {
      position_t pos;
      ASSERT_TRUE(parse_position(&pos, fen));
      nnue_accumulator_t a, b;
      nnue_refresh<F>(*net, &pos, &a);
      nnue_refresh<nnue_form::scalar>(*net, &pos, &b);
      for (int p = WHITE; p <= BLACK; ++p)
        ASSERT_EQ(std::memcmp(a.v[p], b.v[p], sizeof(i16) * std::size_t(hidden)), 0) << fen;
      ASSERT_EQ(nnue_evaluate<F>(*net, a, &pos), nnue_evaluate<nnue_form::scalar>(*net, b, &pos));
    }
  }
}

TEST(NnueForms, VectorFormsGiveTheScalarReferenceBits) {
  if (nnue_form_available(nnue_form::sse2)) expect_form_matches_scalar<nnue_form::sse2>();
  if (nnue_form_available(nnue_form::avx2)) expect_form_matches_scalar<nnue_form::avx2>();
  if (nnue_form_available(nnue_form::avx512)) expect_form_matches_scalar<nnue_form::avx512>();
  if (nnue_run_form() == nnue_form::scalar) GTEST_SKIP() << "this build has only the scalar form";
}

// The AVX-512 form is the engine's only where it can run.
TEST(NnueForms, TheEngineRunsTheWidestFormItCan) {
  auto net = random_net(1);
  network_in_use in_use(*net);
  const nnue_form expected = nnue_form_available(nnue_form::avx512) ? nnue_form::avx512 : nnue_build_form;
  EXPECT_EQ(nnue_run_form(), expected) << nnue_form_name(nnue_run_form());
  if (!has_avx512_code) {
    EXPECT_FALSE(nnue_avx512_usable());
  }
}

// ---------------------------------------------------------------------------------------
// Scores

// The scores of the material network: (64 * steps + 26) * 6375 / 16320, truncated.
TEST(NnueScores, MaterialNetworkScoresWorkedOutByHand) {
  const auto net = material_net();
  struct score_case {
    const char* fen;
    int cp;
  };
  const score_case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 10},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 1010},   // 2586 in the sum: 1010.2
      {"4k3/8/8/8/8/8/8/R3K2R b KQ - 0 1", -989},   // -2534: -989.8
      {"4k3/8/8/8/8/8/8/4KB2 b - - 0 1", -314},     // -806: -314.8
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w Qkq - 0 1", -489},  // -1254: -489.8
      // Nine queens saturate the unit at NNUE_QA: 255 steps for white, not 324.
      {"6nk/6pp/8/8/8/8/QQQQQQ2/QQQ1K3 w - - 0 1", 5885},  // 255 - 20 steps: 15066
  };
  for (const auto& c : cases) {
    position_t pos;
    ASSERT_TRUE(parse_position(&pos, c.fen)) << c.fen;
    nnue_accumulator_t acc;
    nnue_refresh(*net, &pos, &acc);
    EXPECT_EQ(nnue_evaluate(*net, acc, &pos), c.cp) << c.fen;
  }
}

// The material network with squared units: out_bias + (sum of 32 * steps^2 terms) / 255,
// truncated towards 0, then scaled as above.
TEST(NnueScores, SquaredUnitsWorkedOutByHand) {
  auto net = material_net();
  net->activation = nnue_activation::screlu;
  struct score_case {
    const char* fen;
    i64 output;
    int cp;
  };
  const score_case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 26, 10},  // 158^2 cancels
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 427, 166},     // 2 * 32 * 40^2 = 102400: 401.6
      {"4k3/8/8/8/8/8/8/R3K2R b KQ - 0 1", -375, -146},   // -401.6 truncates to -401
      {"4k3/8/8/8/8/8/8/4KB2 b - - 0 1", -16, -6},        // -10816 / 255 = -42.4: -42
      // White's own unit clips at 255 before it is squared: 2 * 32 * (255^2 - 20^2).
      {"6nk/6pp/8/8/8/8/QQQQQQ2/QQQ1K3 w - - 0 1", 16245, 6345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    position_t pos;
    ASSERT_TRUE(parse_position(&pos, c.fen));
    nnue_accumulator_t acc;
    nnue_refresh(*net, &pos, &acc);
    EXPECT_EQ(nnue_output(*net, acc, pos.side, 0), c.output);
    EXPECT_EQ(nnue_evaluate(*net, acc, &pos), c.cp);
  }
}

// The truncating division of the format, and the limit that keeps a score out of the
// mate and tablebase range.
TEST(NnueScores, ScalingTruncatesAndHoldsTheLimit) {
  auto net = material_net();
  struct scale_case {
    i32 eval_scale;
    i64 output;
    int cp;
  };
  const scale_case cases[] = {
      {6375, 2586, 1010},    // 1010.16
      {6375, -2586, -1010},  // towards zero, not down
      {1, 16319, 0},
      {1, -16319, 0},
      {400, 800000, 19607},
      {400, 900000, NNUE_SCORE_LIMIT},
      {2147483647, i64(1) << 31, NNUE_SCORE_LIMIT},
      {2147483647, -(i64(1) << 31), -NNUE_SCORE_LIMIT},
  };
  for (const auto& c : cases) {
    net->eval_scale = c.eval_scale;
    EXPECT_EQ(nnue_scale(*net, c.output), c.cp) << c.eval_scale << " " << c.output;
  }
}

// The position with colours swapped and the board turned upside down.
std::string mirrored(const std::string& fen) {
  std::vector<std::string> fields;
  for (std::size_t at = 0; at <= fen.size();) {
    const std::size_t space = std::min(fen.find(' ', at), fen.size());
    fields.push_back(fen.substr(at, space - at));
    at = space + 1;
  }
  auto swap_case = [](std::string s) {
    for (char& c : s) c = std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
    return s;
  };
  std::vector<std::string> ranks;
  for (std::size_t at = 0; at <= fields[0].size();) {
    const std::size_t slash = std::min(fields[0].find('/', at), fields[0].size());
    ranks.push_back(fields[0].substr(at, slash - at));
    at = slash + 1;
  }
  std::string board;
  for (auto r = ranks.rbegin(); r != ranks.rend(); ++r) {
    if (!board.empty()) board += '/';
    board += swap_case(*r);
  }
  std::string ep = fields[3];
  if (ep != "-") ep[1] = char('1' + '8' - ep[1]);
  return board + " " + (fields[1] == "w" ? "b" : "w") + " " + swap_case(fields[2]) + " " + ep;
}

// Each side sees its own pieces from below: a position and its colour mirror are the same
// position for the side to move, whatever the weights.
// The network's score of a FEN's position from a fresh accumulator, left in *acc.
int fresh_score(const nnue_net_t& net, const std::string& fen, nnue_accumulator_t* acc) {
  position_t pos;
  EXPECT_TRUE(parse_position(&pos, fen.c_str())) << fen;
  nnue_refresh(net, &pos, acc);
  return nnue_evaluate(net, *acc, &pos);
}

TEST(NnueScores, ColourMirrorScoresTheSame) {
  const auto net = random_net(11);
  for (const char* fen : standard_starts) {
    const std::string other = mirrored(fen);
    nnue_accumulator_t acc_a, acc_b;
    EXPECT_EQ(fresh_score(*net, fen, &acc_a), fresh_score(*net, other, &acc_b))
        << fen << " / " << other;
    EXPECT_EQ(std::memcmp(acc_a.v[WHITE], acc_b.v[BLACK], sizeof(i16) * NET_HIDDEN), 0) << fen;
  }
}

// The board turned left to right (castling rights dropped: the network does not see them).
std::string turned(const std::string& fen) {
  const std::string board = fen.substr(0, fen.find(' '));
  std::string out, rank;
  for (std::size_t i = 0; i <= board.size(); ++i) {
    if (i == board.size() || board[i] == '/') {
      out += std::string(rank.rbegin(), rank.rend());
      if (i < board.size()) out += '/';
      rank.clear();
    } else {
      rank += board[i];
    }
  }
  return out + (fen.find(" w ") != std::string::npos ? " w - -" : " b - -");
}

// In a mirrored net each side sees its king on files a to d, so a position and its
// left-right turn are the same position to it, whatever the weights; without the flag
// they are not.
TEST(NnueScores, MirroredNetsScoreALeftRightTurnTheSame) {
  const char* const fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w - - 0 1",
      "6k1/5ppp/8/8/8/8/PP6/1K6 b - - 0 1",      // kings on opposite wings
      "8/2k5/8/8/3P4/8/8/4K3 w - - 0 1",         // one king on each side of the line
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1",
  };
  for (bool mirrored : {true, false}) {
    const auto net = random_net(21, nnue_activation::screlu, {256, NNUE_MAX_BUCKETS, mirrored});
    int differ = 0;
    for (const char* fen : fens) {
      const std::string other = turned(fen);
      nnue_accumulator_t acc_a, acc_b;
      const int score_a = fresh_score(*net, fen, &acc_a);
      const int score_b = fresh_score(*net, other, &acc_b);
      if (mirrored) {
        EXPECT_EQ(score_a, score_b) << fen << " / " << other;
      }
      differ += score_a != score_b;
    }
    if (!mirrored) {
      EXPECT_GT(differ, 0);
    }
  }
}

// The bucket is (pieces - 2) / 4, kings counted, the last one taking the rest. Each
// bucket's bias here is its number plus one in centipawns, every weight 0.
TEST(NnueScores, OutputBucketsFollowTheMaterial) {
  auto net = zero_net("buckets");
  net->buckets = NNUE_MAX_BUCKETS;
  net->eval_scale = 1;
  for (int b = 0; b < NNUE_MAX_BUCKETS; ++b) net->out_bias[b] = (b + 1) * NNUE_QA * NNUE_QB;
  struct bucket_case {
    const char* fen;
    int bucket;
  };
  const bucket_case cases[] = {
      {"8/8/4k3/8/8/3K4/8/8 w - - 0 1", 0},                          // 2 pieces
      {"8/8/4k3/8/8/3K4/PPP5/8 w - - 0 1", 0},                       // 5
      {"8/8/4k3/8/8/3K4/PPPP4/8 b - - 0 1", 1},                      // 6
      {"r3k3/8/8/8/8/8/PPPPPPPP/R3K3 w - - 0 1", 2},                 // 12: (12 - 2) / 4
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPP4/RNBQKBNR w - - 0 1", 6},     // 28
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPP2/RNBQKBNR w - - 0 1", 7},   // 30
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1", 7},  // 32
  };
  for (const auto& c : cases) {
    position_t pos;
    ASSERT_TRUE(parse_position(&pos, c.fen)) << c.fen;
    nnue_accumulator_t acc;
    nnue_refresh(*net, &pos, &acc);
    EXPECT_EQ(nnue_evaluate(*net, acc, &pos), c.bucket + 1) << c.fen;
  }
}

// ---------------------------------------------------------------------------------------
// Accumulators on the search stack

struct kinds_seen {
  int castling = 0, en_passant = 0, promotion = 0, capture = 0, null_move = 0;
  int king_crossings = 0;  // over the line between files d and e
  int long_catch_ups = 0;  // evaluations three or more moves after the last one
};

// Random games from the position with the network in use. Now and then a node evaluates
// (a third of them, so that an accumulator often has to catch up over several moves, null
// moves and take-backs between), and then its accumulator and score equal fresh ones.
// Special moves are picked whenever they come up, so that every kind occurs.
void play_random_games(const char* fen, unsigned seed, kinds_seen* seen) {
  auto sd = new_record();
  reset_hash_key(sd.get());
  read_fen(sd.get(), fen);
  std::mt19937 rng(seed);
  int unevaluated = 0;

  auto expect_fresh = [&](const char* after) {
    if (rng() % 3 != 0) {
      unevaluated += 1;
      return;
    }
    if (unevaluated >= 3) seen->long_catch_ups += 1;
    unevaluated = 0;
    const int score = evaluate(sd.get());
    const nnue_accumulator_t& acc = nnue_current_accumulator(sd.get());
    nnue_accumulator_t fresh;
    nnue_refresh<nnue_form::scalar>(nnue_net, sd->pos, &fresh);
    const int slot = int(sd->pos - sd->pos_list);
    for (int p = WHITE; p <= BLACK; ++p)
      ASSERT_EQ(std::memcmp(fresh.v[p], acc.v[p], sizeof(i16) * std::size_t(nnue_net.hidden)), 0)
          << fen << " slot " << slot << " side " << p << " after " << after;
    ASSERT_EQ(score, nnue_evaluate<nnue_form::scalar>(nnue_net, fresh, sd->pos));
  };
  ASSERT_NO_FATAL_FAILURE(expect_fresh("set-up"));

  for (int game = 0; game < 6; ++game) {
    while (sd->pos - sd->pos_list > 0) undo_move(sd.get());
    for (int ply = 0; ply < 90; ++ply) {
      const position_t* pos = sd->pos;
      // Now and then a null move, or a step back to play another move from the parent.
      if (!pos->in_check && rng() % 16 == 0) {
        make_null_move(sd.get());
        seen->null_move += 1;
        ASSERT_NO_FATAL_FAILURE(expect_fresh("a null move"));
        continue;
      }
      if (sd->pos > sd->pos_list && rng() % 10 == 0) {
        undo_move(sd.get());
        ASSERT_NO_FATAL_FAILURE(expect_fresh("a take-back"));
        continue;
      }
      const std::vector<move_t> moves = legal_moves(pos);
      if (moves.empty() || pos->fifty_cnt >= 100) break;
      std::vector<move_t> special;
      castling_squares_t c;
      for (move_t m : moves) {
        const int piece = pos->board[move_from(m)];
        const bool ep = type_of(piece) == PAWN && file_of(move_from(m)) != file_of(move_to(m)) &&
                        pos->board[move_to(m)] == EMPTY;
        if (castling_squares(pos, m, &c) || ep || move_promotion(m)) special.push_back(m);
      }
      const move_t m = !special.empty() && rng() % 2 ? special[rng() % special.size()]
                                                      : moves[rng() % moves.size()];
      const int piece = pos->board[move_from(m)];
      const bool castles = castling_squares(pos, m, &c);
      if (castles) seen->castling += 1;
      else if (pos->board[move_to(m)] != EMPTY) seen->capture += 1;
      if (type_of(piece) == PAWN && file_of(move_from(m)) != file_of(move_to(m)) &&
          pos->board[move_to(m)] == EMPTY)
        seen->en_passant += 1;
      if (move_promotion(m)) seen->promotion += 1;
      const int mover = pos->side, king_before = pos->k_sq[mover];
      make_move(sd.get(), m);
      if (nnue_king_mirrors(king_before) != nnue_king_mirrors(sd->pos->k_sq[mover]))
        seen->king_crossings += 1;
      ASSERT_NO_FATAL_FAILURE(expect_fresh(m_to_str(m)));
      if (sd->pos - sd->pos_list >= MAX_PLY - 2) break;
    }
  }
}

// Nets of each shape the format has: the built-in one's, wide with buckets, mirrored.
const net_shape game_shapes[] = {
    {NET_HIDDEN, 1, false},
    {256, NNUE_MAX_BUCKETS, false},
    {384, 1, true},
    {512, NNUE_MAX_BUCKETS, true},
};

TEST(NnueAccumulator, LazyEqualsFreshOverRandomGames) {
  for (const net_shape& shape : game_shapes) {
    SCOPED_TRACE(testing::Message() << "hidden " << shape.hidden << " buckets " << shape.buckets
                                    << " mirrored " << shape.mirrored);
    const auto net = random_net(5, nnue_activation::screlu, shape);
    network_in_use in_use(*net);
    kinds_seen seen;
    unsigned seed = 1;
    for (const char* fen : standard_starts) {
      SCOPED_TRACE(fen);
      ASSERT_NO_FATAL_FAILURE(play_random_games(fen, seed++, &seen));
    }
    EXPECT_GT(seen.castling, 0);
    EXPECT_GT(seen.en_passant, 0);
    EXPECT_GT(seen.promotion, 0);
    EXPECT_GT(seen.capture, 0);
    EXPECT_GT(seen.null_move, 0);
    EXPECT_GT(seen.king_crossings, 0);
    EXPECT_GT(seen.long_catch_ups, 0);
  }
}

TEST(NnueAccumulator, LazyEqualsFreshOverRandomChess960Games) {
  for (const net_shape& shape : game_shapes) {
    SCOPED_TRACE(testing::Message() << "hidden " << shape.hidden << " mirrored " << shape.mirrored);
    const auto net = random_net(6, nnue_activation::crelu, shape);
    network_in_use in_use(*net);
    chess960_setting on(true);
    kinds_seen seen;
    unsigned seed = 100;
    for (const char* fen : chess960_starts) {
      SCOPED_TRACE(fen);
      kinds_seen here;
      ASSERT_NO_FATAL_FAILURE(play_random_games(fen, seed++, &here));
      EXPECT_GT(here.castling, 0);
      seen.capture += here.capture;
      seen.king_crossings += here.king_crossings;
    }
    EXPECT_GT(seen.capture, 0);
    EXPECT_GT(seen.king_crossings, 0);
  }
}

// Moves do no work for the network: the slots they fill keep whatever they held until a
// node asks for its score.
TEST(NnueAccumulator, MovesLeaveTheAccumulatorsAlone) {
  const auto net = random_net(8);
  network_in_use in_use(*net);
  auto sd = new_record();
  reset_hash_key(sd.get());
  read_fen(sd.get(), standard_starts[1]);
  (void)evaluate(sd.get());
  std::memset(&sd->acc_list[1], 0x5a, sizeof(nnue_accumulator_t) * 4);
  for (int i = 0; i < 3; ++i) make_move(sd.get(), legal_moves(sd->pos)[0]);
  make_null_move(sd.get());
  const auto untouched = [&] {
    for (int i = 1; i <= 4; ++i)
      for (const i16 x : sd->acc_list[i].v[WHITE])
        if (x != i16(0x5a5a)) return false;
    return true;
  };
  EXPECT_TRUE(untouched());
  nnue_accumulator_t fresh;
  nnue_refresh<nnue_form::scalar>(*net, sd->pos, &fresh);
  EXPECT_EQ(evaluate(sd.get()), nnue_evaluate<nnue_form::scalar>(*net, fresh, sd->pos));
  EXPECT_FALSE(untouched());
}

// Both sides' units in use by the engine's network.
bool same_units(const nnue_accumulator_t& a, const nnue_accumulator_t& b) {
  const std::size_t bytes = sizeof(i16) * std::size_t(nnue_net.hidden);
  return std::memcmp(a.v[WHITE], b.v[WHITE], bytes) == 0 && std::memcmp(a.v[BLACK], b.v[BLACK], bytes) == 0;
}

// The root of every search starts afresh, also when the game line was played while the
// network was off and the record's accumulators are stale, and when moves were played in
// place on the root slot.
TEST(NnueAccumulator, RootsStartAfresh) {
  const auto net = random_net(9);
  auto root = new_record();
  reset_hash_key(root.get());
  read_fen(root.get(), "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 "
                       "moves e1g1 a6e2");
  network_in_use in_use(*net);
  auto worker = new_record();
  nnue_current_accumulator(worker.get());  // a stale "computed" slot from another position
  init_search_data(worker.get(), root.get(), 1);
  nnue_accumulator_t fresh;
  nnue_refresh<nnue_form::scalar>(*net, worker->pos, &fresh);
  EXPECT_TRUE(same_units(fresh, nnue_current_accumulator(worker.get())));

  // A game move played in place on a slot that had been computed.
  nnue_current_accumulator(root.get());
  const move_t g2g3 = legal_move_named(root->pos, "g2g3");
  ASSERT_NE(g2g3, 0);
  make_move_rev(root.get(), g2g3);
  nnue_refresh<nnue_form::scalar>(*net, root->pos, &fresh);
  EXPECT_TRUE(same_units(fresh, nnue_current_accumulator(root.get())));
}

// ---------------------------------------------------------------------------------------
// Network images

// Version 1 (always CReLU), version 2 with either activation, and version 3 with every
// width, bucket count and flag the engine plays, one bucket and no flag included.
TEST(NnueRead, AcceptsAValidImageAndKeepsItsValues) {
  struct valid_case {
    u32 version;
    nnue_activation activation;
    net_shape shape;
  };
  const valid_case cases[] = {
      {NNUE_VERSION_CRELU, nnue_activation::crelu, {}},
      {NNUE_VERSION_ACTIVATION, nnue_activation::crelu, {}},
      {NNUE_VERSION_ACTIVATION, nnue_activation::screlu, {}},
      {NNUE_VERSION_ACTIVATION, nnue_activation::screlu, {512, 1, false}},
      {NNUE_VERSION_LAYOUT, nnue_activation::crelu, {}},
      {NNUE_VERSION_LAYOUT, nnue_activation::screlu, {NNUE_HIDDEN_STEP, NNUE_MAX_BUCKETS, false}},
      {NNUE_VERSION_LAYOUT, nnue_activation::crelu, {384, 1, true}},
      {NNUE_VERSION_LAYOUT, nnue_activation::screlu, {NNUE_MAX_HIDDEN, NNUE_MAX_BUCKETS, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " "
                                    << nnue_activation_name(c.activation) << " hidden "
                                    << c.shape.hidden << " buckets " << c.shape.buckets);
    const auto net = random_net(3, c.activation, c.shape);
    header_fields h;
    h.version = c.version;
    h.activation = u32(c.activation);
    h.eval_scale = net->eval_scale;
    h.hidden = u32(c.shape.hidden);
    h.buckets = u32(c.shape.buckets);
    h.flags = c.shape.mirrored ? NNUE_FLAG_MIRRORED : 0;
    const auto image = file_image(payload_of(*net), h, "random");
    auto read = zero_net("", 64);
    read->buckets = 3;
    read->mirrored = !c.shape.mirrored;
    read->activation = c.activation == nnue_activation::crelu ? nnue_activation::screlu
                                                              : nnue_activation::crelu;
    ASSERT_EQ(nnue_read(image.data(), image.size(), read.get()), nullptr);
    EXPECT_EQ(read->activation, c.activation);
    EXPECT_EQ(read->hidden, c.shape.hidden);
    EXPECT_EQ(read->buckets, c.shape.buckets);
    EXPECT_EQ(read->mirrored, c.shape.mirrored);
    EXPECT_STREQ(read->name, "random");
    EXPECT_EQ(read->eval_scale, net->eval_scale);
    EXPECT_EQ(payload_of(*read), payload_of(*net));
  }
}

TEST(NnueRead, TheBuiltInNetworkIsValid) {
  auto net = std::make_unique<nnue_net_t>();
  EXPECT_EQ(nnue_read_embedded(net.get()), nullptr);
  EXPECT_GT(std::strlen(net->name), 0u);
}

// Every way an image can be wrong, with the word the refusal must name.
TEST(NnueRead, RefusesEveryDamagedImage) {
  const auto net = random_net(4);
  const std::vector<unsigned char> good = file_image(*net);
  const std::vector<unsigned char> payload = payload_of(*net);
  const std::vector<unsigned char> good_v2 = file_image(*random_net(4, nnue_activation::screlu));
  header_fields wide_header;
  wide_header.hidden = 2 * NNUE_MAX_HIDDEN;
  const auto wide = file_image(std::vector<unsigned char>(nnue_payload_bytes(2 * NNUE_MAX_HIDDEN)),
                               wide_header, "wide");
  // A version 3 net of a shape the engine plays, for damage to its own fields.
  const auto v3_net = random_net(4, nnue_activation::screlu, {256, NNUE_MAX_BUCKETS, true});
  const std::vector<unsigned char> good_v3 = file_image(*v3_net);
  auto with_header = [&](auto change) {
    header_fields h;
    h.eval_scale = net->eval_scale;
    change(h);
    return file_image(payload, h, "x");
  };
  auto flipped = [&](std::size_t at) {
    auto b = good;
    b[at] ^= 0x10;
    return b;
  };
  // A weight past the limits, with a checksum that matches it.
  auto over_limit = [&](bool output) {
    auto bad = random_net(4);
    if (output) bad->out_weight[7] = i16(NNUE_OUT_MAX + 1);
    else bad->ft_weight[1000] = i16(-NNUE_FT_MAX - 1);
    return file_image(*bad);
  };
  struct damage_case {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* reason;
  };
  const damage_case cases[] = {
      {"empty", {}, "empty"},
      {"a header cut short", std::vector<unsigned char>(good.begin(), good.begin() + 20), "truncated"},
      {"the payload cut short", std::vector<unsigned char>(good.begin(), good.end() - 1), "truncated"},
      {"a byte too many", [&] { auto b = good; b.push_back(0); return b; }(), "longer"},
      {"wrong magic", flipped(3), "magic"},
      {"an unknown version", with_header([](header_fields& h) { h.version = 4; }), "version"},
      {"version 0", with_header([](header_fields& h) { h.version = 0; }), "version"},
      {"an unknown activation", with_header([](header_fields& h) { h.version = 2; h.activation = 2; }),
       "activation"},
      {"an activation past 32 bits' sign",
       with_header([](header_fields& h) { h.version = 2; h.activation = 0x80000001u; }), "activation"},
      {"a version 2 header without its activation",
       std::vector<unsigned char>(good_v2.begin(), good_v2.begin() + NNUE_HEADER_BYTES + 2), "truncated"},
      {"a version 2 payload cut short", std::vector<unsigned char>(good_v2.begin(), good_v2.end() - 1),
       "truncated"},
      {"a version 2 file a byte too long", [&] { auto b = good_v2; b.push_back(0); return b; }(), "longer"},
      {"a version 1 file that says version 2",
       [&] { auto b = good; b[8] = 2; return b; }(), "" /* its activation or its size, as the bytes fall */},
      {"a version 3 header without its flags",
       [&] { auto b = with_header([](header_fields& h) { h.version = 3; }); b.resize(NNUE_HEADER_BYTES + 10); return b; }(),
       "truncated"},
      {"a bucket count the format does not have",
       with_header([](header_fields& h) { h.version = 3; h.buckets = 4; }), "buckets"},
      {"no buckets", with_header([](header_fields& h) { h.version = 3; h.buckets = 0; }), "buckets"},
      {"an unknown flag", with_header([](header_fields& h) { h.version = 3; h.flags = 2; }), "flags"},
      {"wrong input count", with_header([](header_fields& h) { h.inputs = 769; }), "inputs"},
      {"a width the engine does not play", with_header([](header_fields& h) { h.hidden = 100; }), "hidden"},
      {"a width too narrow", with_header([](header_fields& h) { h.hidden = 16; }), "hidden"},
      {"a width past the engine's, with its own payload", wide, "hidden"},
      {"a width past the format's", with_header([](header_fields& h) { h.hidden = 8192; }), "hidden"},
      {"width 0", with_header([](header_fields& h) { h.hidden = 0; }), "hidden"},
      {"a width whose payload is another's", with_header([](header_fields& h) { h.hidden = 256; }),
       "payload"},
      {"a version 3 file that says one bucket", [&] { auto b = good_v3; b[NNUE_HEADER_BYTES + 4] = 1; return b; }(),
       "payload"},
      {"a version 3 file cut short", std::vector<unsigned char>(good_v3.begin(), good_v3.end() - 1),
       "truncated"},
      {"a version 3 file a byte too long", [&] { auto b = good_v3; b.push_back(0); return b; }(), "longer"},
      {"a version 3 file with a flipped last bias", [&] { auto b = good_v3; b.back() ^= 4; return b; }(),
       "checksum"},
      {"wrong qa", with_header([](header_fields& h) { h.qa = 127; }), "scales"},
      {"wrong qb", with_header([](header_fields& h) { h.qb = 32; }), "scales"},
      {"zero eval scale", with_header([](header_fields& h) { h.eval_scale = 0; }), "eval_scale"},
      {"a flipped weight", flipped(NNUE_HEADER_BYTES + 12345), "checksum"},
      {"a flipped output bias", flipped(good.size() - 1), "checksum"},
      {"a flipped checksum", flipped(NNUE_HEADER_BYTES - NNUE_NAME_BYTES - 2), "checksum"},
      {"a flipped payload size", flipped(NNUE_HEADER_BYTES - NNUE_NAME_BYTES - 6), "payload"},
      {"first-layer weight past the limit", over_limit(false), "first-layer"},
      {"output weight past the limit", over_limit(true), "output"},
  };
  for (const auto& c : cases) {
    auto read = std::make_unique<nnue_net_t>();
    const char* reason = nnue_read(c.bytes.data(), c.bytes.size(), read.get());
    ASSERT_NE(reason, nullptr) << c.what;
    EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << c.what << ": " << reason;
  }
}

// The format's writer and reader with everything version 3 adds: buckets, mirroring and a
// width of the trainer's choosing; the least version each net needs.
TEST(NnueFormat, WriterAndReaderAgreeOnEveryLayout) {
  struct layout_case {
    int hidden, buckets;
    bool mirrored;
    nnue_activation activation;
    u32 version;
  };
  const layout_case cases[] = {
      {2, 1, false, nnue_activation::crelu, NNUE_VERSION_CRELU},
      {3, 1, false, nnue_activation::screlu, NNUE_VERSION_ACTIVATION},
      {4, NNUE_MAX_BUCKETS, false, nnue_activation::crelu, NNUE_VERSION_LAYOUT},
      {5, 1, true, nnue_activation::screlu, NNUE_VERSION_LAYOUT},
      {6, NNUE_MAX_BUCKETS, true, nnue_activation::screlu, NNUE_VERSION_LAYOUT},
  };
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> ft(-NNUE_FT_MAX, NNUE_FT_MAX), out(-NNUE_OUT_MAX, NNUE_OUT_MAX);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << " buckets " << c.buckets);
    nnue_header_t h;
    h.version = nnue_version_for(c.activation, c.buckets, c.mirrored);
    ASSERT_EQ(h.version, c.version);
    h.hidden = c.hidden;
    h.buckets = c.buckets;
    h.mirrored = c.mirrored;
    h.activation = c.activation;
    h.eval_scale = 150;
    std::strcpy(h.name, "layout");
    std::vector<i16> ftw(std::size_t(NNUE_INPUTS * c.hidden)), ftb(std::size_t(c.hidden));
    std::vector<i16> ow(std::size_t(2 * c.hidden * c.buckets));
    std::vector<i32> ob(std::size_t(c.buckets));
    for (auto& w : ftw) w = i16(ft(rng));
    for (auto& w : ftb) w = i16(ft(rng));
    for (auto& w : ow) w = i16(out(rng));
    for (auto& b : ob) b = i32(rng());
    const auto image = nnue_image(h, {ftw.data(), ftb.data(), ow.data(), ob.data()});
    ASSERT_EQ(image.size(), nnue_header_bytes(c.version) + nnue_payload_bytes(c.hidden, c.buckets));

    nnue_header_t back;
    ASSERT_EQ(nnue_parse_header(image.data(), image.size(), &back), nullptr);
    ASSERT_EQ(nnue_check_payload(image.data(), image.size(), back), nullptr);
    EXPECT_EQ(back.version, c.version);
    EXPECT_EQ(back.hidden, c.hidden);
    EXPECT_EQ(back.buckets, c.buckets);
    EXPECT_EQ(back.mirrored, c.mirrored);
    EXPECT_EQ(back.activation, c.activation);
    EXPECT_EQ(back.eval_scale, 150);
    EXPECT_STREQ(back.name, "layout");
    std::vector<i16> ftw2(ftw.size()), ftb2(ftb.size()), ow2(ow.size());
    std::vector<i32> ob2(ob.size());
    ASSERT_EQ(nnue_read_payload(image.data(), back, {ftw2.data(), ftb2.data(), ow2.data(), ob2.data()}),
              nullptr);
    EXPECT_EQ(ftw2, ftw);
    EXPECT_EQ(ftb2, ftb);
    EXPECT_EQ(ow2, ow);
    EXPECT_EQ(ob2, ob);
  }
}

// Names go into protocol lines: a line break in one must not start a line of its own.
TEST(NnueRead, NamesAreMadePrintable) {
  auto net = material_net("two\nlines");
  const auto image = file_image(*net);
  auto read = std::make_unique<nnue_net_t>();
  ASSERT_EQ(nnue_read(image.data(), image.size(), read.get()), nullptr);
  EXPECT_STREQ(read->name, "two?lines");
}

}  // namespace
}  // namespace orvane
