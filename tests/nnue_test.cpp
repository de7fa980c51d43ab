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
using testing_support::network_in_use;
using testing_support::new_record;
using testing_support::payload_of;
using testing_support::random_net;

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

template <nnue_form F>
void expect_form_matches_scalar() {
  SCOPED_TRACE(nnue_form_name(F));
  std::mt19937 rng(7);
  for (unsigned seed : {1u, 2u, 3u}) {
    const auto net = random_net(seed);
    for (nnue_activation a : {nnue_activation::crelu, nnue_activation::screlu}) {
      SCOPED_TRACE(nnue_activation_name(a));
      net->activation = a;
      for (int i = 0; i < 300; ++i) {
        const nnue_accumulator_t acc = random_accumulator(rng, i % 2 == 0);
        for (int side = WHITE; side <= BLACK; ++side) {
          ASSERT_EQ(nnue_output<F>(*net, acc, side), nnue_output<nnue_form::scalar>(*net, acc, side));
        }
      }
    }
    // The largest sum the limits allow, both ways: every unit at QA, every weight at the
    // limit, in int32 without wrapping.
    net->activation = nnue_activation::screlu;
    nnue_accumulator_t full;
    for (auto& side : full.v)
      for (auto& x : side) x = i16(NNUE_QA);
    for (int sign : {1, -1}) {
      for (auto& w : net->out_weight) w = i16(sign * NNUE_OUT_MAX);
      const i64 expected = net->out_bias + i64(sign) * NNUE_QA * NNUE_OUT_MAX * 2 * NNUE_HIDDEN;
      ASSERT_EQ(nnue_output<F>(*net, full, WHITE), expected);
      ASSERT_EQ(nnue_output<nnue_form::scalar>(*net, full, WHITE), expected);
    }
    net->activation = nnue_activation::crelu;

    // Updates of random accumulators by random sets of rows, wrapping included.
    for (int i = 0; i < 300; ++i) {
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
      nnue_accumulator_t a, b;
      nnue_update<F>(*net, parent, d, &a);
      nnue_update<nnue_form::scalar>(*net, parent, d, &b);
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }

    for (const char* fen : standard_starts) {
      position_t pos;
      ASSERT_TRUE(parse_position(&pos, fen));
      nnue_accumulator_t a, b;
      nnue_refresh<F>(*net, &pos, &a);
      nnue_refresh<nnue_form::scalar>(*net, &pos, &b);
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << fen;
    }
  }
}

TEST(NnueForms, VectorFormsGiveTheScalarReferenceBits) {
  if constexpr (nnue_form_available(nnue_form::sse2)) expect_form_matches_scalar<nnue_form::sse2>();
  if constexpr (nnue_form_available(nnue_form::avx2)) expect_form_matches_scalar<nnue_form::avx2>();
  if (nnue_build_form == nnue_form::scalar) GTEST_SKIP() << "this build has only the scalar form";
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
    EXPECT_EQ(nnue_evaluate(*net, acc, pos.side), c.cp) << c.fen;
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
    EXPECT_EQ(nnue_output(*net, acc, pos.side), c.output);
    EXPECT_EQ(nnue_evaluate(*net, acc, pos.side), c.cp);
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
TEST(NnueScores, ColourMirrorScoresTheSame) {
  const auto net = random_net(11);
  for (const char* fen : standard_starts) {
    const std::string other = mirrored(fen);
    position_t a, b;
    ASSERT_TRUE(parse_position(&a, fen));
    ASSERT_TRUE(parse_position(&b, other.c_str())) << other;
    nnue_accumulator_t acc_a, acc_b;
    nnue_refresh(*net, &a, &acc_a);
    nnue_refresh(*net, &b, &acc_b);
    EXPECT_EQ(nnue_evaluate(*net, acc_a, a.side), nnue_evaluate(*net, acc_b, b.side))
        << fen << " / " << other;
    EXPECT_EQ(std::memcmp(acc_a.v[WHITE], acc_b.v[BLACK], sizeof acc_a.v[WHITE]), 0) << fen;
  }
}

// ---------------------------------------------------------------------------------------
// Accumulators on the search stack

struct kinds_seen {
  int castling = 0, en_passant = 0, promotion = 0, capture = 0, null_move = 0;
};

// Random games from the position with the network in use: after every move, null move and
// take-back the slot's accumulator (and the score the search would take) equal a fresh
// one. Special moves are picked whenever they come up, so that every kind occurs.
void play_random_games(const char* fen, unsigned seed, kinds_seen* seen) {
  auto sd = new_record();
  reset_hash_key(sd.get());
  read_fen(sd.get(), fen);
  std::mt19937 rng(seed);
  const nnue_accumulator_t* acc = sd->acc_list;

  auto expect_fresh = [&](const char* after) {
    nnue_accumulator_t fresh;
    nnue_refresh<nnue_form::scalar>(nnue_net, sd->pos, &fresh);
    const int slot = int(sd->pos - sd->pos_list);
    ASSERT_EQ(std::memcmp(&fresh, &acc[slot], sizeof fresh), 0)
        << fen << " slot " << slot << " after " << after;
    ASSERT_EQ(evaluate(sd.get()), nnue_evaluate<nnue_form::scalar>(nnue_net, fresh, sd->pos->side));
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
      make_move(sd.get(), m);
      ASSERT_NO_FATAL_FAILURE(expect_fresh(m_to_str(m)));
      if (sd->pos - sd->pos_list >= MAX_PLY - 2) break;
    }
  }
}

TEST(NnueAccumulator, IncrementalEqualsFreshOverRandomGames) {
  const auto net = random_net(5);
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
}

TEST(NnueAccumulator, IncrementalEqualsFreshOverRandomChess960Games) {
  const auto net = random_net(6);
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
  }
  EXPECT_GT(seen.capture, 0);
}

// The root of every search gets a fresh accumulator, also when the game line was played
// while the network was off and the record's accumulators are stale.
TEST(NnueAccumulator, RootsAreRefreshed) {
  const auto net = random_net(9);
  auto root = new_record();
  reset_hash_key(root.get());
  read_fen(root.get(), "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 "
                       "moves e1g1 a6e2");
  network_in_use in_use(*net);
  auto worker = new_record();
  init_search_data(worker.get(), root.get(), 1);
  nnue_accumulator_t fresh;
  nnue_refresh<nnue_form::scalar>(*net, worker->pos, &fresh);
  EXPECT_EQ(std::memcmp(&fresh, &worker->acc_list[0], sizeof fresh), 0);
}

// ---------------------------------------------------------------------------------------
// Network images

// Version 1 (always CReLU) and version 2 with either activation.
TEST(NnueRead, AcceptsAValidImageAndKeepsItsValues) {
  const auto net = random_net(3);
  struct valid_case {
    u32 version;
    nnue_activation activation;
  };
  const valid_case cases[] = {
      {NNUE_VERSION_CRELU, nnue_activation::crelu},
      {NNUE_VERSION_ACTIVATION, nnue_activation::crelu},
      {NNUE_VERSION_ACTIVATION, nnue_activation::screlu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " "
                                    << nnue_activation_name(c.activation));
    header_fields h;
    h.version = c.version;
    h.activation = u32(c.activation);
    h.eval_scale = net->eval_scale;
    const auto image = file_image(payload_of(*net), h, "random");
    auto read = std::make_unique<nnue_net_t>();
    read->activation = c.activation == nnue_activation::crelu ? nnue_activation::screlu
                                                              : nnue_activation::crelu;
    ASSERT_EQ(nnue_read(image.data(), image.size(), read.get()), nullptr);
    EXPECT_EQ(read->activation, c.activation);
    EXPECT_STREQ(read->name, "random");
    EXPECT_EQ(read->eval_scale, net->eval_scale);
    EXPECT_EQ(read->out_bias, net->out_bias);
    EXPECT_EQ(std::memcmp(read->ft_weight, net->ft_weight, sizeof net->ft_weight), 0);
    EXPECT_EQ(std::memcmp(read->ft_bias, net->ft_bias, sizeof net->ft_bias), 0);
    EXPECT_EQ(std::memcmp(read->out_weight, net->out_weight, sizeof net->out_weight), 0);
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
  wide_header.hidden = 2 * NNUE_HIDDEN;
  const auto wide = file_image(std::vector<unsigned char>(nnue_payload_bytes(2 * NNUE_HIDDEN)),
                               wide_header, "wide");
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
      {"another hidden size", with_header([](header_fields& h) { h.hidden = 2 * NNUE_HIDDEN; }), "hidden"},
      {"another hidden size with its own payload", wide, "hidden"},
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
