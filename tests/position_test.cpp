// Set-up from FEN and the "moves" list: the fields read, the text that must be refused or
// cut short, and that a refused FEN leaves the game record exactly as it was.
#include "board/position.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/make.h"
#include "board/util.h"
#include "eval/tables.h"
#include "movegen/gen.h"
#include "support/generated.h"
#include "support/position_checks.h"
#include "support/record.h"
#include "support/squares.h"
#include "uci/commands.h"

namespace orvane {
namespace {

using testing_support::expect_consistent;
using testing_support::legal_moves;
using testing_support::new_record;
using testing_support::record_ptr;
using testing_support::sq;

// GoogleTest builds a new fixture object for each test, so a test starts with a record of its own.
// Within one test the record is kept from one read to the next, which the refusal tests rely on.
class FenSetup : public ::testing::Test {
 protected:
  void SetUp() override { reset_hash_key(sd.get()); }

  // Everything read_fen prints.
  std::string read(const std::string& text) {
    // GoogleTest allows one stdout capture at a time, so read must not be called while a test has
    // a capture open. An empty result means the text was accepted and its moves, if there were
    // any, were all played.
    testing::internal::CaptureStdout();
    read_fen(sd.get(), text.c_str());
    return testing::internal::GetCapturedStdout();
  }

  // The pointer is fetched from the record at each call, so a test never holds on to a slot that a
  // later set-up has left.
  const position_t* pos() const { return sd->pos; }

  record_ptr sd = new_record();
};

TEST_F(FenSetup, StartPosition) {
  EXPECT_EQ(read(initial_fen), "");
  const position_t* p = pos();
  expect_consistent(p);
  EXPECT_EQ(p, &sd->pos_list[0]);
  EXPECT_EQ(p->side, WHITE);
  // One bit per castling right: Q is 1, K is 2, q is 4 and k is 8, so 15 means that all four are
  // there.
  EXPECT_EQ(p->c_flag, 15);
  EXPECT_EQ(p->ep_square, NO_SQUARE);
  EXPECT_EQ(p->fifty_cnt, 0);
  // The phase counts what has left the board: it is 0 with all the pieces present and rises
  // towards PHASE_TOTAL as they go.
  EXPECT_EQ(p->phase, 0);
  EXPECT_EQ(p->move, 0);
  EXPECT_EQ(p->in_check, 0);
  EXPECT_EQ(p->pawn_key, position_pawn_key(p));
  EXPECT_EQ(p->k_sq[WHITE], sq("e1"));
  EXPECT_EQ(p->k_sq[BLACK], sq("e8"));
  EXPECT_EQ(p->board[sq("d1")], piece_code(WHITE, QUEEN));
  EXPECT_EQ(p->board[sq("b8")], piece_code(BLACK, KNIGHT));
  // Bit 0 is a8 and bit 63 is h1, rows running from the top of the board down. White's first two
  // ranks are therefore the high 16 bits and Black's the low 16.
  EXPECT_EQ(p->occ[WHITE], 0xffff000000000000u);
  EXPECT_EQ(p->occ[BLACK], 0xffffu);
  EXPECT_EQ(p->piece_occ[PAWN], 0x00ff00000000ff00u);
  // The scores are worked out again on a copy, so the record under test stays as read_fen left it.
  position_t fresh = *p;
  reevaluate_position(&fresh);
  EXPECT_EQ(p->score_mid, fresh.score_mid);
  EXPECT_EQ(p->score_end, fresh.score_end);
  // key_history_top is the index of the current position's key, not a count, so a fresh set-up has
  // 0 here and one valid entry.
  EXPECT_EQ(sd->key_history_top, 0);
  EXPECT_EQ(sd->key, sd->key_history[0]);
}

// The tables outlive a set-up, so a position must get the same key from any set-up that
// reaches it, and different positions different keys.
TEST_F(FenSetup, KeysDoNotDependOnTheSetUpThatReachedThePosition) {
  read(std::string(initial_fen) + " moves e2e4 e7e5 g1f3");
  const u64 after_moves = sd->key;
  const u64 pawns_after_moves = sd->pos->pawn_key;
  // The same position as a plain FEN, without counters. The knight move has put the clock at 1 on
  // the first route and it is 0 on this one, so equal keys also show that the clock is no part of
  // the key.
  read("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -");
  EXPECT_EQ(sd->key, after_moves);
  EXPECT_EQ(sd->pos->pawn_key, pawns_after_moves);
  EXPECT_EQ(sd->key_history[0], sd->key);
  EXPECT_EQ(sd->key_history_top, 0);
  read("4k3/8/8/8/8/8/8/4K3 b - -");
  const u64 black_to_move = sd->key;
  read("4k3/8/8/8/8/8/8/4K3 w - -");
  // The two texts differ in nothing but the side to move, so that alone has to change the key.
  EXPECT_NE(sd->key, black_to_move);
  EXPECT_EQ(sd->key, testing_support::expected_key(sd->pos));
}

struct field_case {
  const char* fen;
  int side;
  int c_flag;
  int ep_square;
  // The defaults are what a FEN without counters must give. A clock above 255 is held at 255, so
  // 256 reads as 255.
  int fifty = 0;
  // A move number of 0 is raised to 1, and the twenty-digit one is capped at 100000 instead of
  // overflowing.
  int fullmove = 1;
};

// Missing fields take their neutral value; a field that does not fit the position is
// dropped rather than trusted.
TEST_F(FenSetup, SideCastlingAndEnPassantFields) {
  // Squares are numbered from a8 = 0, eight to a row: e3 is 5 * 8 + 4 = 44 and d6 is 2 * 8 + 3 =
  // 19. In the castling field unknown characters are skipped, so "KxQ?k" gives 2 + 1 + 8 = 11, but
  // a dash ends it, so "Q-kq" gives 1.
  const field_case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", BLACK, 15, 44},
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", WHITE, 15, 19, 0, 3},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b - - 45 80", BLACK, 0, NO_SQUARE, 45, 80},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", WHITE, 0, NO_SQUARE},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b", BLACK, 0, NO_SQUARE},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KxQ?k -", WHITE, 11, NO_SQUARE},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w Q-kq -", WHITE, 1, NO_SQUARE},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR\tb\tkq\r\n", BLACK, 12, NO_SQUARE},
      // The en-passant rank must fit the side to move, and the pawn must be there.
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3", WHITE, 15, NO_SQUARE},
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq d6", BLACK, 15, NO_SQUARE},
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq i6", WHITE, 15, NO_SQUARE},
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d9", WHITE, 15, NO_SQUARE},
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d", WHITE, 15, NO_SQUARE},
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d66", WHITE, 15, NO_SQUARE},
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq D6", WHITE, 15, NO_SQUARE},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e6", WHITE, 15, NO_SQUARE},
      // Rights whose king or rook is not at home.
      {"r3k2r/8/8/8/8/8/8/R3K1R1 w KQkq -", WHITE, 13, NO_SQUARE},
      {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq -", WHITE, 12, NO_SQUARE},
      {"1r2k2r/8/8/8/8/8/8/R3K2R w KQkq -", WHITE, 11, NO_SQUARE},
      {"r2k3r/8/8/8/8/8/8/R3K2R w KQkq -", WHITE, 3, NO_SQUARE},
      {"r3k2n/8/8/8/8/8/8/R3K2R w KQkq -", WHITE, 7, NO_SQUARE},
      // The counters: a clock past the rule is kept as far as the record holds it, a
      // move number is at least 1, and either may be missing.
      {"4k3/8/8/8/8/8/8/R3K3 w - - 99 80", WHITE, 0, NO_SQUARE, 99, 80},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 100", WHITE, 0, NO_SQUARE, 100, 1},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 255 0", WHITE, 0, NO_SQUARE, 255, 1},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 256 7", WHITE, 0, NO_SQUARE, 255, 7},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 00000000000000000000012 99999999999999999999", WHITE, 0,
       NO_SQUARE, 12, 100000},
  };
  for (const field_case& c : cases) {
    EXPECT_EQ(read(c.fen), "") << c.fen;
    EXPECT_EQ(pos()->side, c.side) << c.fen;
    EXPECT_EQ(pos()->c_flag, c.c_flag) << c.fen;
    EXPECT_EQ(pos()->ep_square, c.ep_square) << c.fen;
    EXPECT_EQ(pos()->fifty_cnt, c.fifty) << c.fen;
    expect_consistent(pos());
    // The move number is not looked up in the position: read_fen hands it out through its optional
    // third argument, hence a second read of the same text. That call also checks the return
    // value, which read drops.
    int fullmove = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_fen(sd.get(), c.fen, &fullmove), 1) << c.fen;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fullmove, c.fullmove) << c.fen;
  }
}

// The clock counts on over the moves from the one the FEN gives; an irreversible move
// starts it again.
TEST_F(FenSetup, HalfmoveClockRunsOnOverTheMoves) {
  struct clock_case {
    const char* text;
    int fifty;
  };
  // Two quiet moves take 97 to 99, and the pawn move e2e4 then resets the clock to 0. From 254 the
  // same two moves would make 256, but the clock stops at 255.
  const clock_case cases[] = {
      {"4k3/8/8/8/8/8/4P3/R3K3 w - - 97 80 moves a1a2 e8d8", 99},
      {"4k3/8/8/8/8/8/4P3/R3K3 w - - 97 80 moves a1a2 e8d8 e2e4", 0},
      {"4k3/8/8/8/8/8/4P3/R3K3 w - - 254 80 moves a1a2 e8d8", 255},
  };
  for (const clock_case& c : cases) {
    EXPECT_EQ(read(c.text), "") << c.text;
    EXPECT_EQ(pos()->fifty_cnt, c.fifty) << c.text;
  }
}

TEST_F(FenSetup, CheckPhaseAndScoresAreFilled) {
  read("4k3/8/8/8/8/8/4r3/4K3 w - -");
  EXPECT_EQ(pos()->in_check, 1);
  // Of the pieces that count towards the phase only one rook is left, so the phase is the total
  // less that rook's share.
  EXPECT_EQ(pos()->phase, PHASE_TOTAL - piece_phase[ROOK]);
  // The score is seen from White's side: the white king's table value is added, those of the black
  // rook and king are subtracted. No separate material term appears, so the tables must already
  // hold whatever a piece is worth.
  EXPECT_EQ(pos()->score_mid, -pst_mid[piece_code(BLACK, ROOK)][sq("e2")] +
                                  pst_mid[piece_code(WHITE, KING)][sq("e1")] -
                                  pst_mid[piece_code(BLACK, KING)][sq("e8")]);
  read("4k3/8/8/8/1b6/8/3N4/4K3 w - -");  // the knight is pinned
  EXPECT_EQ(pos()->in_check, 0);
  // The set is indexed by the side that owns the pinned piece, not by the pinning side: the bishop
  // on b4 looks through d2 at the king on e1.
  EXPECT_EQ(pos()->pinned[WHITE], bit(sq("d2")));
}

// Text that would put pieces off the board is refused for what is wrong with it, and
// touches none of the record's squares.
TEST_F(FenSetup, BoardFieldNeverLeavesTheBoard) {
  struct board_case {
    std::string fen;
    const char* reason;
  };
  // Reasons name ranks as on a real board. The first rank in the text is rank 8, so a surplus in
  // the last one is reported for rank 1. The long tails would run far past square 63 if squares
  // were written before being counted.
  const board_case cases[] = {
      {"k7/8/8/8/8/8/8/7K" + std::string(180, 'Q'), "rank 1 has more than 8 squares"},
      {"k7/8/8/8/8/8/8/7K" + std::string(100, '9') + "QQrr", "rank 1 has more than 8 squares"},
      {"k9/8/8/8/8/8/5K w - -", "rank 8 has more than 8 squares"},
      {"k7/8/8/8/8/8/8/7K/8/8/8/qqqqqqqq/rrrr w - -", "the board has more than 8 ranks"},
      {"k7/8/8/8/8/8/8/6K1" + std::string(150, '/') + "n w", "the board has more than 8 ranks"},
  };
  read(initial_fen);
  // Taken once before the loop, so a change made by one refused text would still show in the cases
  // after it.
  const position_t before = *pos();
  for (const board_case& c : cases) {
    EXPECT_EQ(read(c.fen), "info string invalid position: " + std::string(c.reason) + "\n")
        << c.fen;
    EXPECT_EQ(std::memcmp(&before, pos(), sizeof before), 0) << c.fen;
  }
}

// A refused FEN leaves every byte of the record as it was, and its moves are not played.
TEST_F(FenSetup, RefusesUnplayablePositionsKeepingTheRecord) {
  struct refusal_case {
    std::string fen;
    const char* reason;
  };
  std::string long_text;
  // The twelve characters repeat, but the third already decides the outcome: k and K fill two
  // squares and the 8 asks for eight more, which makes ten on rank 8.
  for (int i = 0; i < 200; ++i) long_text += "kK8pQ3nr7/bB"[i % 12];
  // Several texts carry a moves list as well. The only line expected is the reason for the
  // refusal, so a move that was tried and reported would fail the comparison.
  const refusal_case cases[] = {
      {"", "the position is empty"},
      {"   \n", "the position is empty"},
      {"4k3/8/8/8/8/8/8/8 w - -", "white has 0 kings"},
      {"4k3/8/8/8/8/8/8/3KK3 w - -", "white has 2 kings"},
      {"8/8/8/8/8/8/8/4K3 w - - moves e1e2", "black has 0 kings"},
      {"3kk3/8/8/8/8/8/8/4K3 b - -", "black has 2 kings"},
      {"k7/8/8/8/8/8/8/7" + std::string(100, '9') + "K w", "rank 1 has more than 8 squares"},
      {long_text, "rank 8 has more than 8 squares"},
      // The board field: each rank eight squares, eight ranks, nothing but pieces.
      {"4k3/8/9/8/8/8/8/4K3 w - - 0 1", "rank 6 has more than 8 squares"},
      {"4k3/8/7/8/8/8/8/4K3 w - - 0 1", "rank 6 has fewer than 8 squares"},
      {"4k3/8/8/8/8/8/4K3 w - - 0 1", "the board has 7 ranks, not 8"},
      {"4k3/8/8/8/8/8/8/4K3/ w - - 0 1", "the board has more than 8 ranks"},
      {"4k3/8/8/8/8/8/8/4K2X w - - 0 1", "'X' on the board is no piece letter"},
      {"4k3/8/8/8/8/8/8/4K03 w - - 0 1", "'0' on the board is no piece letter"},
      {"4k3/8/8/8/8/8/8/4K2\x01 w - - 0 1", "0x01 on the board is no piece letter"},
      // The other fields.
      {"4k3/8/8/8/8/8/8/4K3 x - - 0 1", "the side to move is x, not w or b"},
      {"4k3/8/8/8/8/8/8/4K3 white - - 0 1", "the side to move is white, not w or b"},
      {"4k3/8/8/8/8/8/8/4K3 w - - abc 1", "the halfmove clock abc is not a number"},
      {"4k3/8/8/8/8/8/8/4K3 w - - -1 1", "the halfmove clock -1 is not a number"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1.", "the move number 1. is not a number"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 x moves e1e2", "the move number x is not a number"},
      // What the pieces do.
      {"4k3/8/8/8/8/8/8/P3K3 w - - 0 1", "a pawn stands on the first or last rank"},
      {"4k3/4Q3/8/8/8/8/8/4K3 w - - moves e7e8", "the side not to move is in check"},
      {"4k3/8/8/8/8/8/3p4/4K3 b - -", "the side not to move is in check"},
      {"8/8/8/8/8/8/3k4/4K3 w - -", "the side not to move is in check"},
  };
  // Moves are played first so that the record has a key history, a last move and a side to move
  // that differ from a fresh set-up. A refusal that reset the record would then be noticed.
  read(std::string(initial_fen) + " moves e2e4 e7e5 g1f3");
  auto before = std::make_unique<search_data_t>(*sd);
  for (const refusal_case& c : cases) {
    EXPECT_EQ(read(c.fen), "info string invalid position: " + std::string(c.reason) + "\n")
        << c.fen;
    // The comparison is over raw bytes, so pointers count by their address: sd->pos must still
    // point to the same slot.
    EXPECT_EQ(std::memcmp(static_cast<const void*>(before.get()), static_cast<const void*>(sd.get()),
                          sizeof(search_data_t)),
              0)
        << c.fen;
  }
}

// The set-up without a record gives the record's first slot, and refuses what read_fen
// refuses, silently.
TEST_F(FenSetup, PositionAloneIsTheRecordsFirstSlot) {
  // Between them these cover full and partial castling rights, an en-passant square, a running
  // clock and a side to move that is in check.
  for (const char* fen : {initial_fen, "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 7 33",
                          "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
                          "8/8/8/8/8/8/3q4/4K2k w - -"}) {
    read(fen);
    position_t alone;
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_position(&alone, fen), 1) << fen;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // All bytes of the struct are compared, so parse_position has to settle the fields derived
    // from the pieces too, not just those written in the FEN.
    EXPECT_EQ(std::memcmp(&alone, pos(), sizeof(position_t)), 0) << fen;
  }
  for (const char* fen : {"", "4k3/8/8/8/8/8/8/8 w - -", "8/8/8/8/8/8/3k4/4K3 w - -"}) {
    position_t alone;
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_position(&alone, fen), 0) << fen;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

// Arbitrary bytes either make a consistent position with one king a side or change nothing.
TEST_F(FenSetup, ArbitraryTextIsSafe) {
  // The seed is fixed and std::mt19937 gives the same numbers everywhere, so a failing text can be
  // found again by its number.
  std::mt19937 rng(20240611);
  const std::string fen_letters = "pnbrqkPNBRQK12345678/  wb-KQkqabcdefgh36";
  read(initial_fen);
  for (int i = 0; i < 3000; ++i) {
    const size_t length = rng() % 300;
    std::string text;
    for (size_t j = 0; j < length; ++j) {
      // One text in three is made of raw bytes from 1 to 255; zero is left out because it would
      // end the C string early. The others use only characters common in FENs, which gets them
      // further into the parser.
      text += i % 3 == 0 ? char(1 + rng() % 255) : fen_letters[rng() % fen_letters.size()];
    }
    // Saved anew for each text, because an accepted one replaces the position that the next
    // refusal has to preserve.
    const position_t kept = *sd->pos;
    const u64 kept_key = sd->key;
    const std::string out = read(text);
    if (out.empty()) {
      expect_consistent(pos());
      ASSERT_NE(pos()->k_sq[WHITE], NO_SQUARE);
      ASSERT_NE(pos()->k_sq[BLACK], NO_SQUARE);
      // Rows count from the top, so rows 2 and 5 are ranks 6 and 3, the two that a pawn's double
      // step can pass over.
      EXPECT_EQ(pos()->ep_square == NO_SQUARE || row_of(pos()->ep_square) == 2 ||
                    row_of(pos()->ep_square) == 5,
                true);
    } else {
      ASSERT_EQ(out.rfind("info string ", 0), 0u) << out;
      // The first newline is also the last character, so the refusal is a single line even if the
      // text had line breaks in it.
      EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
      EXPECT_EQ(std::memcmp(&kept, sd->pos, sizeof kept), 0);
      EXPECT_EQ(kept_key, sd->key);
    }
    // HasFailure also sees failures recorded inside expect_consistent. Stopping here keeps one bad
    // text from flooding the log with those that follow.
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "text #" << i;
      return;
    }
  }
}

class MovesList : public FenSetup {
 protected:
  // The record after playing the moves one by one, to compare the text route with.
  record_ptr replay(const char* fen, const std::vector<move_t>& moves) {
    record_ptr other = new_record();
    other->key_history[0] = sd->key_history[0];
    other->key = sd->key;
    read_fen(other.get(), fen);
    // The moves go straight to make_move_rev, with no text parsing or legality test in between, so
    // callers must pass legal moves in playing order.
    for (move_t m : moves) make_move_rev(other.get(), m);
    return other;
  }

  void expect_same_game(const search_data_t* a, const search_data_t* b) {
    // The tops are compared first because the loop below uses one of them as the bound for both
    // histories. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(a->key_history_top, b->key_history_top);
    EXPECT_EQ(a->key, b->key);
    EXPECT_EQ(std::memcmp(a->pos, b->pos, sizeof(position_t)), 0);
    for (int i = 0; i <= a->key_history_top; ++i) EXPECT_EQ(a->key_history[i], b->key_history[i]);
  }
};

TEST_F(MovesList, PlaysEachMoveWithoutGrowingTheStack) {
  EXPECT_EQ(read(std::string(initial_fen) + " moves e2e4 e7e5\n"), "");
  // The position stays in the first slot however many moves are played; only the key history
  // grows, here to index 2 after two moves.
  EXPECT_EQ(sd->pos, &sd->pos_list[0]);
  // The square is set after the double step even though no white pawn stands beside e5 to capture
  // there.
  EXPECT_EQ(pos()->ep_square, sq("e6"));
  EXPECT_EQ(pos()->side, WHITE);
  EXPECT_EQ(pos()->move, str_to_m("e7e5"));
  EXPECT_EQ(pos()->board[sq("e4")], piece_code(WHITE, PAWN));
  EXPECT_EQ(sd->key_history_top, 2);
  EXPECT_EQ(sd->key, sd->key_history[2]);
  EXPECT_NE(sd->key_history[1], sd->key_history[0]);
  expect_consistent(pos());
}

TEST_F(MovesList, AnyWhitespaceSeparatesMoves) {
  const std::vector<move_t> moves = {str_to_m("e2e4"), str_to_m("c7c5"), str_to_m("g1f3")};
  const record_ptr expected = replay(initial_fen, moves);
  for (const char* list : {" moves e2e4 c7c5 g1f3", " moves  e2e4\tc7c5 \t g1f3 \r\n",
                           " moves\te2e4\r\nc7c5\ng1f3\n\n   "}) {
    EXPECT_EQ(read(std::string(initial_fen) + list), "") << list;
    expect_same_game(sd.get(), expected.get());
  }
  // The word "moves" with nothing after it is a valid empty list, so this sets up the bare start
  // position and clears the history of the reads above.
  EXPECT_EQ(read(std::string(initial_fen) + " moves \n"), "");
  EXPECT_EQ(sd->key_history_top, 0);
}

// The first token that is not a legal move ends the list; the moves before it stand.
TEST_F(MovesList, StopsAtTheFirstIllegalToken) {
  struct token_case {
    const char* fen;
    const char* bad;
    // The expected key_history_top, which equals the number of moves played. It is 0 throughout,
    // as the bad token comes first in each list.
    int played;
  };
  const token_case cases[] = {
      {initial_fen, "e2e5", 0},
      {initial_fen, "e7e5", 0},        // the other side's move
      {initial_fen, "e2e4x", 0},       // a fifth character that is no promotion
      {initial_fen, "e2e4q", 0},       // a promotion letter on a move that promotes nothing
      {initial_fen, "e2", 0},
      {initial_fen, "e2e4e5", 0},
      {initial_fen, "i2i4", 0},
      {initial_fen, "e0e4", 0},
      {initial_fen, "E2E4", 0},
      {initial_fen, "0000", 0},
      {initial_fen, "\x01\xff\x80z", 0},
      {"4k3/P7/8/8/8/8/8/4K3 w - -", "a7a8", 0},  // a promotion needs its letter
      {"4k3/P7/8/8/8/8/8/4K3 w - -", "a7a8k", 0},
      {"4k3/8/8/8/8/8/8/R3K2r w Q -", "e1g1", 0},  // no right
      {"4k3/8/8/8/8/5r2/8/R3K2R w KQ -", "e1g1", 0},  // through an attacked square
      {"4k3/8/8/8/1b6/8/3N4/4K3 w - -", "d2f3", 0},  // pinned
      {"4k3/8/8/8/8/8/4r3/4K3 w - -", "e1e2x", 0},
  };
  for (const token_case& c : cases) {
    // The tokens after the bad one matter: a2a3 is legal in the start position and e1e2 in the
    // first promotion case, so a parser that skipped the bad token and went on would leave
    // key_history_top above 0.
    const std::string text = std::string(c.fen) + " moves " + c.bad + " e1e2 a2a3";
    const std::string out = read(text);
    EXPECT_EQ(out, "info string illegal move " + std::string(c.bad) +
                       ", ignoring it and the rest of the moves\n")
        << text;
    EXPECT_EQ(sd->key_history_top, c.played) << text;
    // A move field of 0 means that no move has led to this position.
    EXPECT_EQ(sd->pos->move, 0) << text;
  }

  // Here two moves stand before the bad one. The pawn on e4 is blocked by the one on e5, and d2d4,
  // though White could play it, is dropped with the rest.
  const std::string out = read(std::string(initial_fen) + " moves e2e4 e7e5 e4e5 d2d4\n");
  EXPECT_EQ(out, "info string illegal move e4e5, ignoring it and the rest of the moves\n");
  EXPECT_EQ(sd->key_history_top, 2);
  EXPECT_EQ(pos()->move, str_to_m("e7e5"));
}

TEST_F(MovesList, PromotionsCastlingAndEnPassant) {
  struct line_case {
    const char* text;
    // The square to look at is chosen for the special part of the move: f8 for the rook that
    // castling brings over from h8, and d5 for the pawn that an en-passant capture on d6 takes
    // away.
    int square;
    int code;
  };
  const line_case cases[] = {
      {"4k3/P7/8/8/8/8/8/4K3 w - - moves a7a8q", sq("a8"), piece_code(WHITE, QUEEN)},
      {"4k3/P7/8/8/8/8/8/4K3 w - - moves a7a8n", sq("a8"), piece_code(WHITE, KNIGHT)},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - moves a7b8r", sq("b8"), piece_code(WHITE, ROOK)},
      {"4k3/8/8/8/8/8/p7/4K3 b - - moves a2a1b", sq("a1"), piece_code(BLACK, BISHOP)},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - moves e1c1 e8g8", sq("f8"), piece_code(BLACK, ROOK)},
      {"4k3/3p4/8/4P3/8/8/8/4K3 b - - moves d7d5 e5d6", sq("d5"), EMPTY},
  };
  for (const line_case& c : cases) {
    EXPECT_EQ(read(c.text), "") << c.text;
    EXPECT_EQ(pos()->board[c.square], c.code) << c.text;
    expect_consistent(pos());
  }
}

// Long random games written out as text are replayed move for move: a legal move is never
// refused, whatever it is (castling, en passant, under-promotion).
TEST_F(MovesList, RandomLegalGamesAreNeverRefused) {
  std::mt19937 rng(7);
  for (int game = 0; game < 40; ++game) {
    record_ptr walker = new_record();
    read_fen(walker.get(), initial_fen);
    std::vector<move_t> played;
    std::string text = std::string(initial_fen) + " moves";
    for (int ply = 0; ply < 300; ++ply) {
      const std::vector<move_t> legal = legal_moves(walker->pos);
      // No legal move means mate or stalemate, so the game ends here; otherwise it is cut at 300
      // plies.
      if (legal.empty()) break;
      const move_t m = legal[rng() % legal.size()];
      played.push_back(m);
      text += ' ';
      // The text and the list of moves grow together, so both routes get the same game: read
      // parses the text, replay plays the list.
      text += m_to_str(m);
      make_move_rev(walker.get(), m);
    }
    ASSERT_EQ(read(text), "") << text;
    // The temporary record lives until the end of this full expression, so the raw pointer stays
    // valid for the whole comparison.
    expect_same_game(sd.get(), replay(initial_fen, played).get());
  }
}

TEST(PositionCommand, StartposSetsUpTheGameRecord) {
  // The root record is global and outlives this test, so it is created only if there is none yet.
  // The two resets below then clear what earlier use may have left in it.
  if (!search_settings.root_data) search_settings.root_data = new search_data_t();
  search_data_t* root = search_settings.root_data;
  reset_search_data(root);
  reset_hash_key(root);

  set_position("startpos moves e2e4 e7e5\n");
  EXPECT_EQ(root->key_history_top, 2);
  EXPECT_EQ(root->pos->ep_square, sq("e6"));

  // The same command without moves must drop the history and last move of the previous one, not
  // add to them.
  set_position("startpos\n");
  EXPECT_EQ(root->key_history_top, 0);
  EXPECT_EQ(root->pos->c_flag, 15);
  EXPECT_EQ(root->pos->move, 0);

  testing::internal::CaptureStdout();
  // The rook on h1 is blocked by its own pawn on h2. The two knight moves before it stand, and
  // b1c3 is not played although it would be legal.
  set_position("startpos moves g1f3 g8f6 h1h2 b1c3");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "info string illegal move h1h2, ignoring it and the rest of the moves\n");
  EXPECT_EQ(root->key_history_top, 2);
}

}  // namespace
}  // namespace orvane
