// Copy-make: every incremental field against a from-scratch view of the board, the special
// moves, the null move, taking moves back, and the key history of very long games.
#include "board/make.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "board/util.h"
#include "eval/tables.h"
#include "movegen/gen.h"
#include "support/generated.h"
#include "support/position_checks.h"
#include "support/record.h"
#include "support/squares.h"

namespace orvane {
namespace {

using testing_support::expect_consistent;
using testing_support::expected_key;
using testing_support::legal_moves;
using testing_support::new_record;
using testing_support::record_ptr;
using testing_support::sq;

class MakeMove : public ::testing::Test {
 protected:
  void SetUp() override { reset_hash_key(sd.get()); }

  void set(const char* fen) {
    read_fen(sd.get(), fen);
    root = *sd->pos;
    base = sd->key;
  }
  void play(const char* move) { make_move(sd.get(), str_to_m(move)); }

  // The key and the pawn key agree with sums over the board.
  void expect_keys_match_board() {
    EXPECT_EQ(sd->key, expected_key(sd->pos));
    EXPECT_EQ(sd->pos->pawn_key, position_pawn_key(sd->pos));
    EXPECT_EQ(sd->key, sd->key_history[sd->key_history_top]);
  }

  position_t* pos() { return sd->pos; }

  record_ptr sd = new_record();
  position_t root;
  u64 base = 0;
};

const char* const kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

TEST_F(MakeMove, MakeAndUndoRestoreEverything) {
  for (const char* fen : {initial_fen, kiwipete, "r3k2r/1P4P1/8/2pP4/8/8/p5p1/R3K2R w KQkq c6",
                          "4k3/8/8/8/1b6/8/3N4/4K3 w - -", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -"}) {
    set(fen);
    for (move_t m : legal_moves(pos())) {
      const position_t before = *pos();
      const u64 key = sd->key;
      const int top = sd->key_history_top;
      const u64 nodes = sd->nodes;
      make_move(sd.get(), m);
      EXPECT_EQ(sd->pos, &sd->pos_list[1]);
      EXPECT_EQ(sd->key_history_top, top + 1);
      EXPECT_EQ(std::memcmp(&before, &sd->pos_list[0], sizeof before), 0) << "copy-make";
      EXPECT_EQ(pos()->move, m);
      expect_consistent(pos());
      expect_keys_match_board();
      undo_move(sd.get());
      EXPECT_EQ(sd->pos, &sd->pos_list[0]);
      EXPECT_EQ(sd->key, key);
      EXPECT_EQ(sd->key_history_top, top);
      EXPECT_EQ(std::memcmp(&before, pos(), sizeof before), 0);
      EXPECT_EQ(sd->nodes, nodes + 1);
      if (HasFailure()) {
        ADD_FAILURE() << fen << " " << m_to_str(m);
        return;
      }
    }
  }
}

// Deep lines through every kind of move keep every incremental field right.
TEST_F(MakeMove, RandomLinesStayConsistent) {
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (const char* fen : {initial_fen, kiwipete, "r3k2r/1P4P1/8/2pP4/8/8/p5p1/R3K2R w KQkq c6"}) {
    for (int line = 0; line < 30; ++line) {
      set(fen);
      for (int ply = 0; ply + 1 < MAX_PLY; ++ply) {
        const std::vector<move_t> moves = legal_moves(pos());
        if (moves.empty()) break;
        const position_t* before = pos();
        const move_t m = moves[next() % moves.size()];
        const int captured = before->board[move_to(m)];
        make_move(sd.get(), m);
        expect_consistent(pos());
        expect_keys_match_board();
        const int expected_phase = captured == EMPTY ? before->phase
                                                      : before->phase + piece_phase[type_of(captured)];
        EXPECT_EQ(pos()->phase, expected_phase > 255 ? 255 : expected_phase);
        if (HasFailure()) {
          ADD_FAILURE() << fen << " line " << line << " ply " << ply << " " << m_to_str(m);
          return;
        }
      }
    }
  }
}

TEST_F(MakeMove, DoublePushSetsTheEnPassantSquare) {
  set(initial_fen);
  play("e2e4");
  EXPECT_EQ(pos()->ep_square, sq("e3"));  // set although no black pawn can take
  expect_keys_match_board();
  play("e7e5");
  EXPECT_EQ(pos()->ep_square, sq("e6"));
  expect_keys_match_board();
  play("g1f3");
  EXPECT_EQ(pos()->ep_square, NO_SQUARE);
  expect_keys_match_board();

  // The same placement without the en-passant square has another key.
  set("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
  play("g8f6");
  play("g1f3");
  play("f6g8");
  play("f3g1");
  EXPECT_EQ(sd->key, base);
}

TEST_F(MakeMove, KnightShufflesReturnToTheRootKey) {
  set(initial_fen);
  for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"}) play(m);
  EXPECT_EQ(sd->key, base);
  EXPECT_EQ(sd->key_history[4], sd->key_history[0]);
  EXPECT_EQ(pos()->fifty_cnt, 4);
  EXPECT_EQ(pos()->pawn_key, root.pawn_key);

  // Kings walking out and back lose the rights, so the position is not the same.
  set(initial_fen);
  play("e2e4");
  play("e7e5");
  const u64 after_e5 = sd->key;
  for (const char* m : {"e1e2", "e8e7", "e2e1", "e7e8"}) play(m);
  EXPECT_EQ(pos()->c_flag, 0);
  EXPECT_NE(sd->key, after_e5);
  expect_keys_match_board();
}

TEST_F(MakeMove, Castling) {
  struct castling_case {
    const char* fen;
    const char* move;
    const char* king_to;
    const char* rook_from;
    const char* rook_to;
    int c_flag;
  };
  const castling_case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1g1", "g1", "h1", "f1", 12},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1c1", "c1", "a1", "d1", 12},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8g8", "g8", "h8", "f8", 3},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8c8", "c8", "a8", "d8", 3},
  };
  for (const castling_case& c : cases) {
    set(c.fen);
    const int side = pos()->side;
    const int king = piece_code(side, KING);
    const i16 mid = pos()->score_mid;
    const i16 end = pos()->score_end;
    play(c.move);
    EXPECT_EQ(pos()->board[sq(c.king_to)], king) << c.move;
    EXPECT_EQ(pos()->board[sq(c.rook_from)], EMPTY) << c.move;
    EXPECT_EQ(pos()->board[sq(c.rook_to)], piece_code(side, ROOK)) << c.move;
    EXPECT_EQ(pos()->k_sq[side], sq(c.king_to)) << c.move;
    EXPECT_EQ(pos()->c_flag, c.c_flag) << c.move;
    EXPECT_EQ(pos()->fifty_cnt, 1) << c.move;
    expect_consistent(pos());
    expect_keys_match_board();
    // The rook's table change is replaced by a flat bonus in the middlegame sum only.
    const int king_mid = pst_mid[king][sq(c.king_to)] - pst_mid[king][sq("e1") ^ (side * 56)];
    const int king_end = pst_end[king][sq(c.king_to)] - pst_end[king][sq("e1") ^ (side * 56)];
    const int sign = side == WHITE ? 1 : -1;
    EXPECT_EQ(pos()->score_mid, i16(mid + sign * (king_mid + 20))) << c.move;
    EXPECT_EQ(pos()->score_end, i16(end + sign * king_end)) << c.move;
  }
}

TEST_F(MakeMove, RookMovesAndCapturesClearTheirRight) {
  struct right_case {
    const char* fen;
    const char* move;
    int c_flag;
  };
  const right_case cases[] = {
      {"r3k2r/8/8/8/8/8/1B6/R3K2R w KQkq -", "b2h8", 7},
      {"r3k2r/8/8/8/8/8/6B1/R3K2R w KQkq -", "g2a8", 11},
      {"r3k2r/6b1/8/8/8/8/8/R3K2R b KQkq -", "g7a1", 14},
      {"r3k2r/1b6/8/8/8/8/8/R3K2R b KQkq -", "b7h1", 13},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "h1h8", 5},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a1b1", 14},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8d8", 3},
  };
  for (const right_case& c : cases) {
    set(c.fen);
    play(c.move);
    EXPECT_EQ(pos()->c_flag, c.c_flag) << c.fen << " " << c.move;
    expect_keys_match_board();
  }
}

TEST_F(MakeMove, EnPassantCaptureRemovesThePawnBehind) {
  set("4k3/3p4/8/4P3/8/8/8/4K3 b - -");
  play("d7d5");
  pos()->fifty_cnt = 7;
  const i16 mid = pos()->score_mid;
  play("e5d6");
  EXPECT_EQ(pos()->board[sq("d5")], EMPTY);
  EXPECT_EQ(pos()->board[sq("d6")], piece_code(WHITE, PAWN));
  EXPECT_EQ(pos()->occ[BLACK], bit(sq("e8")));
  EXPECT_EQ(pos()->piece_occ[PAWN], bit(sq("d6")));
  EXPECT_EQ(pos()->fifty_cnt, 0);
  EXPECT_EQ(pos()->ep_square, NO_SQUARE);
  const int wp = piece_code(WHITE, PAWN);
  EXPECT_EQ(pos()->score_mid, i16(mid + pst_mid[wp][sq("d6")] - pst_mid[wp][sq("e5")] +
                                  pst_mid[piece_code(BLACK, PAWN)][sq("d5")]));
  expect_consistent(pos());
  expect_keys_match_board();

  set("4k3/8/8/8/3pP3/8/8/4K3 b - e3");
  play("d4e3");
  EXPECT_EQ(pos()->board[sq("e4")], EMPTY);
  EXPECT_EQ(pos()->occ[WHITE], bit(sq("e1")));
  expect_keys_match_board();
}

TEST_F(MakeMove, PromotionWithCapture) {
  set("r3k3/1P6/8/8/8/8/8/4K3 w q -");
  const int phase = pos()->phase;
  play("b7a8q");
  EXPECT_EQ(pos()->board[sq("a8")], piece_code(WHITE, QUEEN));
  EXPECT_EQ(pos()->board[sq("b7")], EMPTY);
  EXPECT_EQ(pos()->piece_occ[PAWN], 0u);
  EXPECT_EQ(pos()->piece_occ[ROOK], 0u);
  EXPECT_EQ(pos()->piece_occ[QUEEN], bit(sq("a8")));
  EXPECT_EQ(pos()->phase, phase + piece_phase[ROOK]);  // the new queen does not count
  EXPECT_EQ(pos()->c_flag, 0);
  EXPECT_EQ(pos()->fifty_cnt, 0);
  EXPECT_EQ(pos()->in_check, 1);
  position_t fresh = *pos();
  reevaluate_position(&fresh);
  EXPECT_EQ(pos()->score_mid, fresh.score_mid);
  EXPECT_EQ(pos()->score_end, fresh.score_end);
  expect_consistent(pos());
  expect_keys_match_board();
}

TEST_F(MakeMove, FiftyMoveCounterSaturates) {
  set(initial_fen);
  pos()->fifty_cnt = 254;
  play("g1f3");
  EXPECT_EQ(pos()->fifty_cnt, 255);
  play("g8f6");
  EXPECT_EQ(pos()->fifty_cnt, 255);
  play("e2e4");
  EXPECT_EQ(pos()->fifty_cnt, 0);
}

TEST_F(MakeMove, NullMoveOnlyPassesTheTurn) {
  set("4k3/3n4/8/1B6/8/8/4P3/4K3 w - -");
  play("e2e4");  // black to move, with an en-passant square and a pinned knight
  const position_t before = *pos();
  const u64 key = sd->key;
  const u64 nodes = sd->nodes;
  make_null_move(sd.get());
  position_t after = *pos();
  EXPECT_EQ(after.side, WHITE);
  EXPECT_EQ(after.ep_square, NO_SQUARE);
  EXPECT_EQ(after.move, 0);
  EXPECT_EQ(sd->key, key ^ shared_z_keys.side ^ shared_z_keys.piece_square[sq("e3")][16]);
  EXPECT_EQ(sd->key_history[sd->key_history_top], sd->key);
  EXPECT_EQ(sd->nodes, nodes);
  expect_keys_match_board();

  // Apart from the turn, only the check and pin fields of the side now to move change.
  after.side = before.side;
  after.ep_square = before.ep_square;
  after.move = before.move;
  after.in_check = before.in_check;
  after.opp_pins_valid = before.opp_pins_valid;
  after.pinned[WHITE] = before.pinned[WHITE];
  after.pinners[BLACK] = before.pinners[BLACK];
  EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);

  undo_move(sd.get());
  EXPECT_EQ(sd->key, key);
  EXPECT_EQ(std::memcmp(pos(), &before, sizeof before), 0);

  // Two null moves in a row drop the en-passant key and nothing else.
  make_null_move(sd.get());
  make_null_move(sd.get());
  EXPECT_EQ(sd->key, key ^ shared_z_keys.piece_square[sq("e3")][16]);
}

TEST_F(MakeMove, NullMoveRecomputesPins) {
  set("4k3/3n4/8/1B6/8/8/8/4K3 w - -");
  EXPECT_EQ(pos()->pinned[WHITE], 0u);
  make_null_move(sd.get());
  EXPECT_EQ(pos()->side, BLACK);
  EXPECT_EQ(pos()->pinned[BLACK], bit(sq("d7")));
  EXPECT_EQ(pos()->pinners[WHITE], bit(sq("b5")));
  EXPECT_EQ(pos()->opp_pins_valid, 0);
  EXPECT_EQ(pos()->in_check, 0);
}

// The keys decide the tree a search walks: every new game gets the same ones, so that the
// same search after "ucinewgame" is the same search in every run. Another seed draws others.
TEST(ZobristKeys, ResetDrawsTheSameKeysEveryTime) {
  record_ptr sd = new_record();
  reset_hash_key(sd.get());
  const z_keys_t first = shared_z_keys;
  const u64 first_base = sd->key;
  reset_hash_key_seeded(sd.get(), 12345);
  EXPECT_NE(sd->key, first_base);
  EXPECT_NE(std::memcmp(&first, &shared_z_keys, sizeof first), 0);
  reset_hash_key(sd.get());
  EXPECT_EQ(sd->key, first_base);
  EXPECT_EQ(std::memcmp(&first, &shared_z_keys, sizeof first), 0);
  EXPECT_EQ(sd->key_history_top, 0);
  EXPECT_EQ(sd->key_history[0], sd->key);

  // All 64 bits are drawn.
  u64 any = 0, all = ~u64{0};
  for (const auto& row : shared_z_keys.piece_square) {
    if (&row == &shared_z_keys.piece_square[64]) break;
    for (u64 k : row) {
      any |= k;
      all &= k;
    }
  }
  EXPECT_EQ(any, ~u64{0});
  EXPECT_EQ(all, 0u);
  std::set<u64> distinct;
  for (int s = 0; s < 64; ++s)
    for (int c = 0; c < 17; ++c) distinct.insert(shared_z_keys.piece_square[s][c]);
  EXPECT_EQ(distinct.size(), 64u * 17u);
}

TEST(CastlingMasks, ClearTheRightOfTheSquare) {
  for (int s = 0; s < 64; ++s) {
    const int expected = s == sq("a1") ? 14 : s == sq("h1") ? 13 : s == sq("a8") ? 11
                       : s == sq("h8") ? 7 : 15;
    EXPECT_EQ(rook_c_flag_mask[s], expected) << s;
  }
  EXPECT_EQ(15 & king_c_flag_mask[WHITE], 12);
  EXPECT_EQ(15 & king_c_flag_mask[BLACK], 3);
}

#if defined(ORVANE_CHECKS)
// The checking build recomputes the position after every move and stops at the first
// field that disagrees with the board.
TEST_F(MakeMove, CheckingBuildStopsAtAnInconsistentField) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  set(initial_fen);
  pos()->occ[WHITE] |= bit(sq("e4"));
  EXPECT_DEATH(play("g1f3"), "occ inconsistent");
  set(initial_fen);
  pos()->phase = 3;
  play("g1f3");  // the phase only has to grow by what is captured
  pos()->board[sq("a7")] = EMPTY;  // a pawn that vanished from the board but not the bitboards
  EXPECT_DEATH(play("b8c6"), "inconsistent");
}
#endif

// A game much longer than the key history, played the way "position" plays its moves.
// Knights shuffle between irreversible moves (pawn moves, captures by pawns) that come
// before the fifty-move limit; the history must keep every key the repetition test reads.
class LongGame : public ::testing::Test {
 protected:
  static constexpr int target_plies = 5000;
  static constexpr int reversible_stretch = 90;

  void SetUp() override {
    reset_hash_key(sd.get());
    read_fen(sd.get(), initial_fen);
  }

  static bool gives_check_or_stalemate(search_data_t* d, move_t m) {
    make_move(d, m);
    const bool bad = d->pos->in_check || legal_moves(d->pos).empty();
    undo_move(d);
    return bad;
  }

  // A move that keeps the game going: an irreversible one when the stretch is long enough,
  // else the reverse of this side's last move when that is possible.
  move_t choose(search_data_t* d, move_t last_own) {
    const position_t* p = d->pos;
    const bool irreversible_due = p->fifty_cnt >= reversible_stretch;
    const std::vector<move_t> moves = legal_moves(p);
    auto irreversible = [p](move_t m) {
      return type_of(p->board[move_from(m)]) == PAWN || p->board[move_to(m)] != EMPTY;
    };
    if (irreversible_due) {
      for (move_t m : moves)
        if (type_of(p->board[move_from(m)]) == PAWN && !gives_check_or_stalemate(d, m)) return m;
      return 0;
    }
    const move_t back = make_move_code(move_to(last_own), move_from(last_own));
    for (move_t m : moves)
      if (m == back && !irreversible(m) && !gives_check_or_stalemate(d, m)) return m;
    // Knights first: their shuffles repeat positions; other pieces when the knights are gone.
    for (bool knights_only : {true, false}) {
      for (move_t m : moves) {
        const int type = type_of(p->board[move_from(m)]);
        const int delta = move_to(m) - move_from(m);
        const bool castling = type == KING && (delta == 2 || delta == -2);
        if (irreversible(m) || castling || (knights_only && type != KNIGHT)) continue;
        if (!gives_check_or_stalemate(d, m)) return m;
      }
    }
    return 0;
  }

  record_ptr sd = new_record();
};

TEST_F(LongGame, KeyHistoryKeepsTheReversibleStretch) {
  std::vector<u64> keys = {sd->key};  // every game key, oldest first
  std::vector<move_t> game;
  move_t last[2] = {0, 0};
  int repetitions_seen = 0;
  while (int(game.size()) < target_plies) {
    const int side = sd->pos->side;
    const move_t m = choose(sd.get(), last[side]);
    if (m == 0) break;
    make_move_rev(sd.get(), m);
    last[side] = m;
    game.push_back(m);
    keys.push_back(sd->key);

    ASSERT_EQ(sd->pos, &sd->pos_list[0]);
    ASSERT_EQ(sd->key, sd->key_history[sd->key_history_top]);
    ASSERT_LE(sd->key_history_top, KEY_HISTORY - MAX_PLY);
    ASSERT_LT(sd->pos->fifty_cnt, 100);
    // Every key the repetition test may compare is in place.
    const int f = sd->pos->fifty_cnt;
    const int n = int(keys.size()) - 1;
    ASSERT_GE(sd->key_history_top, f);
    for (int back = 2; back <= f; back += 2)
      ASSERT_EQ(sd->key_history[sd->key_history_top - back], keys[n - back])
          << "ply " << n << " back " << back;
    for (int back = 4; back <= f; back += 2)
      if (sd->key_history[sd->key_history_top - back] == sd->key) {
        ++repetitions_seen;
        break;
      }
  }
  ASSERT_GE(game.size(), 3000u) << "the game ran out of irreversible moves too early";
  EXPECT_GT(repetitions_seen, int(game.size()) / 2);
  EXPECT_EQ(sd->key_history[0], keys[0]) << "the base key stays for the next set-up";
  expect_consistent(sd->pos);

  // The same game through the text of a "position" command ends in the same state.
  std::string text = std::string(initial_fen) + " moves";
  for (move_t m : game) {
    text += ' ';
    text += m_to_str(m);
  }
  record_ptr other = new_record();
  other->key_history[0] = keys[0];
  testing::internal::CaptureStdout();
  read_fen(other.get(), text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(other->key, sd->key);
  EXPECT_EQ(other->key_history_top, sd->key_history_top);
  EXPECT_EQ(std::memcmp(other->pos, sd->pos, sizeof(position_t)), 0);
}

}  // namespace
}  // namespace orvane
