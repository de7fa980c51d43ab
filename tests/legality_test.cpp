// Checks, pins, pseudo-legality and legality.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/castling.h"
#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "support/chess960.h"
#include "support/record.h"
#include "support/squares.h"

namespace orvane {
namespace {

using testing_support::remove_king;
using testing_support::sq;
using testing_support::squares;

struct move_case {
  const char* fen;
  const char* move;
  int expected;
};

class LegalityTest : public testing_support::record_test {
 protected:
  // Each move is pseudo-legal in its position (which must be in check where asked) and
  // legal_move gives the expected answer.
  void expect_legality(std::span<const move_case> cases, bool in_check = false) {
    for (const move_case& c : cases) {
      SCOPED_TRACE(std::string(c.fen) + " " + c.move);
      position_t* pos = setup(c.fen);
      const move_t m = str_to_m(c.move);
      if (in_check) {
        ASSERT_EQ(pos->in_check, 1);
      }
      ASSERT_NE(is_pseudo_legal(pos, m), 0);
      EXPECT_EQ(legal_move(pos, m), c.expected);
    }
  }

  void expect_pseudo_legality(std::span<const move_case> cases) {
    for (const move_case& c : cases) {
      SCOPED_TRACE(std::string(c.fen) + " " + c.move);
      EXPECT_EQ(is_pseudo_legal(setup(c.fen), str_to_m(c.move)) != 0, c.expected != 0);
    }
  }
};

// ---------------------------------------------------------------------------------------
// Pins

struct pin_case {
  const char* fen;
  const char* pinned;
  const char* pinners;
};

TEST_F(LegalityTest, PinsAgainstTheSideToMove) {
  const pin_case cases[] = {
      // along a file, a rank and a diagonal
      {"4r1k1/8/8/8/4R3/8/8/4K3 w - - 0 1", "e4", "e8"},
      {"6k1/8/8/8/8/8/8/K1N4r w - - 0 1", "c1", "h1"},
      {"7k/8/8/4b3/8/2B5/8/K7 w - - 0 1", "c3", "e5"},
      // queens pin along both kinds of line; a bishop does not pin along a file
      {"6k1/8/8/q3q3/8/4B3/3N4/4K3 w - - 0 1", "d2 e3", "a5 e5"},
      {"4b1k1/8/8/8/4R3/8/8/4K3 w - - 0 1", "", ""},
      // a piece of the other colour or two pieces in between: no pin
      {"6k1/8/8/q7/8/2P5/3N4/4K3 w - - 0 1", "", ""},
      {"4r1k1/8/8/4p3/8/4R3/8/4K3 w - - 0 1", "", ""},
      {"4r1k1/8/8/4B3/8/4R3/8/4K3 w - - 0 1", "", ""},
      // black to move
      {"3k4/3rb3/4n3/8/3Q3B/8/8/K7 b - - 0 1", "d7 e7", "d4 h4"},
      // no gap between king and blocker
      {"7k/8/8/8/8/8/8/KQ5r w - - 0 1", "b1", "h1"},
  };
  for (const pin_case& c : cases) {
    SCOPED_TRACE(c.fen);
    position_t* pos = setup(c.fen);
    EXPECT_EQ(pos->pinned[pos->side], squares(c.pinned));
    EXPECT_EQ(pos->pinners[pos->side ^ 1], squares(c.pinners));
    EXPECT_EQ(pos->opp_pins_valid, 0);
  }
}

TEST_F(LegalityTest, PinsAndAttacksToReportsReachAndDiscoveredCheckers) {
  // The white knight b2 stands between the white queen a1 and the black king h8: with
  // both colours white the call names the piece whose move uncovers a check.
  position_t* pos = setup("7k/8/8/8/8/8/1N6/QR2K3 w - - 0 1");
  u64 pinned, pinners, diag, straight;
  pins_and_attacks_to(pos, sq("h8"), WHITE, WHITE, &pinned, &pinners, &diag, &straight);
  EXPECT_EQ(pinned, squares("b2"));
  EXPECT_EQ(pinners, squares("a1"));
  EXPECT_EQ(diag, squares("g7 f6 e5 d4 c3 b2"));
  EXPECT_EQ(straight, squares("a8 b8 c8 d8 e8 f8 g8 h7 h6 h5 h4 h3 h2 h1"));

  // Seen from the white king the same line pins nothing.
  pins_and_attacks_to(pos, sq("e1"), BLACK, WHITE, &pinned, &pinners, &diag, &straight);
  EXPECT_EQ(pinned, 0u);
  EXPECT_EQ(pinners, 0u);
}

TEST_F(LegalityTest, PinnedPiecesKeepToTheirLine) {
  const move_case cases[] = {
      // rook pinned on a file: along it both ways and onto the pinner, never off it
      {"4r1k1/8/8/8/4R3/8/8/4K3 w - - 0 1", "e4e6", 1},
      {"4r1k1/8/8/8/4R3/8/8/4K3 w - - 0 1", "e4e8", 1},
      {"4r1k1/8/8/8/4R3/8/8/4K3 w - - 0 1", "e4e2", 1},
      {"4r1k1/8/8/8/4R3/8/8/4K3 w - - 0 1", "e4a4", 0},
      // bishop pinned on a diagonal
      {"7k/8/8/4b3/8/2B5/8/K7 w - - 0 1", "c3d4", 1},
      {"7k/8/8/4b3/8/2B5/8/K7 w - - 0 1", "c3e5", 1},
      {"7k/8/8/4b3/8/2B5/8/K7 w - - 0 1", "c3b2", 1},
      {"7k/8/8/4b3/8/2B5/8/K7 w - - 0 1", "c3d2", 0},
      {"7k/8/8/4b3/8/2B5/8/K7 w - - 0 1", "c3b4", 0},
      // a pinned knight never moves; an unpinned one elsewhere still may
      {"6k1/8/8/8/8/5N2/8/K1N4r w - - 0 1", "c1e2", 0},
      {"6k1/8/8/8/8/5N2/8/K1N4r w - - 0 1", "c1b3", 0},
      {"6k1/8/8/8/8/5N2/8/K1N4r w - - 0 1", "f3d4", 1},
      // a pinned pawn pushes along a file pin but cannot capture off it
      {"4r1k1/8/3n4/4P3/8/8/8/4K3 w - - 0 1", "e5e6", 1},
      {"4r1k1/8/3n4/4P3/8/8/8/4K3 w - - 0 1", "e5d6", 0},
      // a pawn pinned on a diagonal may take the pinner only
      {"7k/8/8/1b6/8/3P4/4K3/8 w - - 0 1", "d3d4", 0},
      {"7k/8/8/8/2b5/3P4/4K3/8 w - - 0 1", "d3c4", 1},
      // two pins on different lines at once
      {"6k1/8/8/q3q3/8/4B3/3N4/4K3 w - - 0 1", "d2c4", 0},
      {"6k1/8/8/q3q3/8/4B3/3N4/4K3 w - - 0 1", "e3d4", 0},
      {"6k1/8/8/q3q3/8/4B3/3N4/4K3 w - - 0 1", "e1f1", 1},
      {"6k1/8/8/q3q3/8/4B3/3N4/4K3 w - - 0 1", "e1f2", 1},
      // not pinned with an own piece or an enemy piece also on the line
      {"4r1k1/8/8/4B3/8/4R3/8/4K3 w - - 0 1", "e3a3", 1},
      {"4r1k1/8/8/4p3/8/4R3/8/4K3 w - - 0 1", "e3a3", 1},
  };
  expect_legality(cases);
}

// ---------------------------------------------------------------------------------------
// Checks

TEST_F(LegalityTest, InCheckFlag) {
  const struct {
    const char* fen;
    int in_check;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
      {"7k/8/8/8/8/8/3p4/4K3 w - - 0 1", 1},    // pawn
      {"7k/8/8/8/8/8/4p3/4K3 w - - 0 1", 0},    // a pawn in front does not check
      {"7k/8/8/8/8/8/8/4K1p1 w - - 0 1", 0},    // nor one beside
      {"4k3/3P4/8/8/8/8/8/4K3 b - - 0 1", 1},   // white pawn against the black king
      {"4k3/8/3P4/8/8/8/8/4K3 b - - 0 1", 0},   // black is not checked backwards
      {"7k/8/8/8/8/3n4/8/4K3 w - - 0 1", 1},    // knight
      {"7k/8/8/b7/8/8/8/4K3 w - - 0 1", 1},     // bishop
      {"7k/8/8/b7/8/2P5/8/4K3 w - - 0 1", 0},   // blocked bishop
      {"4r2k/8/8/8/8/8/8/4K3 w - - 0 1", 1},    // rook
      {"4b2k/8/8/8/8/8/8/4K3 w - - 0 1", 0},    // a bishop on the file does not check
      {"7k/8/8/8/8/8/8/q3K3 w - - 0 1", 1},     // queen along the rank
      {"8/8/8/8/8/3k4/8/3K4 w - - 0 1", 0},
      {"4r1k1/8/8/8/R7/3n4/8/4KB2 w - - 0 1", 1},  // double check
      // discovered and double check by a move
      {"4r1k1/8/8/8/4b3/8/8/4K3 b - - 0 1 moves e4f5", 1},
      {"4r1k1/8/8/4n3/8/8/8/4K3 b - - 0 1 moves e5f3", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    EXPECT_EQ(setup(c.fen)->in_check, c.in_check);
  }
}

TEST_F(LegalityTest, MovesInCheck) {
  const move_case cases[] = {
      // double check by rook e8 and knight d3: only the king may move
      {"4r1k1/8/8/8/R7/3n4/8/4KB2 w - - 0 1", "f1d3", 0},
      {"4r1k1/8/8/8/R7/3n4/8/4KB2 w - - 0 1", "a4e4", 0},
      {"4r1k1/8/8/8/R7/3n4/8/4KB2 w - - 0 1", "e1d2", 1},
      {"4r1k1/8/8/8/R7/3n4/8/4KB2 w - - 0 1", "e1d1", 1},
      {"4r1k1/8/8/8/R7/3n4/8/4KB2 w - - 0 1", "e1e2", 0},
      {"4r1k1/8/8/8/R7/3n4/8/4KB2 w - - 0 1", "e1f2", 0},
      // single check: capture or block, nothing else
      {"4r1k1/8/8/8/R7/8/8/3BK3 w - - 0 1", "a4e4", 1},
      {"4r1k1/8/8/8/R7/8/8/3BK3 w - - 0 1", "d1e2", 1},
      {"4r1k1/8/8/8/R7/8/8/3BK3 w - - 0 1", "a4a8", 0},
      {"4r1k1/8/8/8/R7/8/8/3BK3 w - - 0 1", "d1b3", 0},
      {"4r1k1/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", 0},
      // a pinned piece cannot block
      {"4r1k1/8/8/8/7b/8/5R2/4K3 w - - 0 1", "f2e2", 0},
      {"4r1k1/8/8/b7/8/8/3Q4/4K3 w - - 0 1", "d2e2", 0},
      {"4r1k1/8/8/b7/8/8/3Q4/4K3 w - - 0 1", "d2e3", 0},
      // double check uncovered by a knight move: only the king moves, and not along the file
      {"4r1k1/8/8/4n3/8/8/8/4K3 b - - 0 1 moves e5f3", "e1d1", 1},
      {"4r1k1/8/8/4n3/8/8/8/4K3 b - - 0 1 moves e5f3", "e1f2", 1},
      {"4r1k1/8/8/4n3/8/8/8/4K3 b - - 0 1 moves e5f3", "e1e2", 0},
      {"4r1k1/8/8/4n3/8/8/8/4K3 b - - 0 1 moves e5f3", "e1d2", 0},
      // discovered check by a bishop leaving the file
      {"4r1k1/8/8/8/4b3/8/8/3RK3 b - - 0 1 moves e4f5", "d1d2", 0},
      {"4r1k1/8/8/8/4b3/8/8/3RK3 b - - 0 1 moves e4f5", "d1d8", 0},
      {"4r1k1/8/8/8/4b3/8/8/3RK3 b - - 0 1 moves e4f5", "e1d2", 1},
      // knight check: capture it or step aside
      {"7k/8/8/8/8/3n4/8/2B1K3 w - - 0 1", "c1d2", 0},
      {"7k/8/8/8/8/3n4/4Q3/4K3 w - - 0 1", "e2d3", 1},
      {"7k/8/8/8/8/3n4/4Q3/4K3 w - - 0 1", "e2e4", 0},
  };
  expect_legality(cases, /*in_check=*/true);
}

TEST_F(LegalityTest, KingMoves) {
  const move_case cases[] = {
      // a king cannot retreat along the line of its checker: its own square stops
      // shielding the squares behind it
      {"4r1k1/8/8/8/8/8/4K3/8 w - - 0 1", "e2e1", 0},
      {"4r1k1/8/8/8/8/8/4K3/8 w - - 0 1", "e2e3", 0},
      {"4r1k1/8/8/8/8/8/4K3/8 w - - 0 1", "e2d1", 1},
      {"7k/8/8/b7/8/8/3K4/8 w - - 0 1", "d2e1", 0},
      {"7k/8/8/b7/8/8/3K4/8 w - - 0 1", "d2e2", 1},
      {"7k/8/8/8/8/8/8/q2K4 w - - 0 1", "d1e1", 0},
      {"7k/8/8/8/8/8/8/q2K4 w - - 0 1", "d1d2", 1},
      // a protected piece cannot be taken, an unprotected one can
      {"3rk3/8/8/8/8/8/3q4/4K3 w - - 0 1", "e1d2", 0},
      {"4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", "e1d2", 1},
      {"4k3/8/8/8/8/4p3/3n4/4K3 w - - 0 1", "e1d2", 0},
      {"4k3/8/8/8/8/8/3n4/3K4 w - - 0 1", "d1d2", 1},
      // never next to the enemy king
      {"8/8/8/3k4/8/3K4/8/8 w - - 0 1", "d3d4", 0},
      {"8/8/8/3k4/8/3K4/8/8 w - - 0 1", "d3c4", 0},
      {"8/8/8/3k4/8/3K4/8/8 w - - 0 1", "d3d2", 1},
      // squares covered by pawns and knights; a pawn does not cover the square it pushes to
      {"4k3/8/8/8/8/8/4p3/4K3 w - - 0 1", "e1f1", 0},
      {"4k3/8/8/8/8/8/4p3/4K3 w - - 0 1", "e1d1", 0},
      {"4k3/8/8/8/8/8/4p3/4K3 w - - 0 1", "e1e2", 1},
      {"4k3/8/8/8/8/8/4p3/3K4 w - - 0 1", "d1e1", 1},
      {"4k3/8/8/8/8/3p4/8/3K4 w - - 0 1", "d1d2", 1},
      {"4k3/8/8/8/8/3p4/8/3K4 w - - 0 1", "d1e2", 0},
      {"4k3/8/8/8/8/8/8/1n1K4 w - - 0 1", "d1d2", 0},
      // the black king, so colours are not mixed up
      {"4k3/8/4P3/8/8/8/8/4K3 b - - 0 1", "e8d7", 0},
      {"4k3/8/4P3/8/8/8/8/4K3 b - - 0 1", "e8e7", 1},
  };
  expect_legality(cases);
}

// ---------------------------------------------------------------------------------------
// En passant and castling

TEST_F(LegalityTest, EnPassant) {
  const move_case cases[] = {
      // both pawns leave the king's rank in front of a rook or queen
      {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", "e5d6", 0},
      {"8/8/8/KPp4q/8/8/8/7k w - c6 0 1", "b5c6", 0},
      {"8/8/8/8/k2Pp2R/8/8/7K b - d3 0 1", "e4d3", 0},
      // another piece still shields the rank, or no slider behind
      {"8/8/8/K2pP1nr/8/8/8/7k w - d6 0 1", "e5d6", 1},
      {"8/8/8/K2pP3/8/8/8/7k w - d6 0 1", "e5d6", 1},
      {"8/8/8/K2pP2b/8/8/8/7k w - d6 0 1", "e5d6", 1},
      // diagonal pin: capturing along the pin line is fine, off it is not
      {"1b5k/8/8/3pP3/8/8/7K/8 w - d6 0 1", "e5d6", 1},
      {"1b5k/8/8/4Pp2/8/8/7K/8 w - f6 0 1", "e5f6", 0},
      // the captured pawn itself shielded the king from a bishop
      {"6bk/8/8/3pP3/8/1K6/8/8 w - d6 0 1", "e5d6", 0},
  };
  expect_legality(cases);
}

TEST_F(LegalityTest, EnPassantInCheck) {
  const move_case cases[] = {
      // the pawn that just gave check is taken
      {"7k/8/8/3pP3/4K3/8/8/8 w - d6 0 1", "e5d6", 1},
      // the capture lands on the line of a checking bishop and blocks it
      {"5K1k/8/8/2bpP3/8/8/8/8 w - d6 0 1", "e5d6", 1},
      // check from elsewhere that the capture does not answer
      {"7k/8/8/3pP3/8/8/8/r3K3 w - d6 0 1", "e5d6", 0},
      // the checking pawn is taken, but it also shielded the king from a bishop
      {"6bk/8/8/3pP3/2K5/8/8/8 w - d6 0 1", "e5d6", 0},
      {"7k/1b6/8/3pP3/4K3/8/8/8 w - d6 0 1", "e5d6", 0},
  };
  expect_legality(cases, /*in_check=*/true);
}

TEST_F(LegalityTest, Castling) {
  const move_case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 1},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", 1},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", 1},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 1},
      // out of check
      {"4r3/8/8/6k1/8/8/8/R3K2R w KQ - 0 1", "e1g1", 0},
      {"4r3/8/8/6k1/8/8/8/R3K2R w KQ - 0 1", "e1c1", 0},
      // through check
      {"5r2/8/8/1k6/8/8/8/R3K2R w KQ - 0 1", "e1g1", 0},
      {"5r2/8/8/1k6/8/8/8/R3K2R w KQ - 0 1", "e1c1", 1},
      {"3r4/8/8/6k1/8/8/8/R3K2R w KQ - 0 1", "e1c1", 0},
      {"r3k2r/8/8/8/8/1K6/8/3R1R2 b kq - 0 1", "e8g8", 0},
      {"r3k2r/8/8/8/8/1K6/8/3R1R2 b kq - 0 1", "e8c8", 0},
      // into check
      {"6r1/8/8/1k6/8/8/8/R3K2R w KQ - 0 1", "e1g1", 0},
      {"2r5/8/8/6k1/8/8/8/R3K2R w KQ - 0 1", "e1c1", 0},
      // a knight on f2 covers d1 and the rook's square h1, not g1
      {"8/8/8/6k1/8/8/5n2/R3K2R w KQ - 0 1", "e1c1", 0},
      {"8/8/8/6k1/8/8/5n2/R3K2R w KQ - 0 1", "e1g1", 1},
      // the knight's square b1 may be attacked, and the rook's square too
      {"1r6/8/8/6k1/8/8/8/R3K2R w KQ - 0 1", "e1c1", 1},
      {"7r/8/8/1k6/8/8/8/R3K2R w KQ - 0 1", "e1g1", 1},
      {"r3k2r/8/8/8/8/3K4/8/1R4R1 b kq - 0 1", "e8c8", 1},
      {"r3k2r/8/8/8/8/3K4/8/1R4R1 b kq - 0 1", "e8g8", 0},
  };
  expect_legality(cases);
}

// ---------------------------------------------------------------------------------------
// Pseudo-legality of moves from elsewhere (hash, killer, counter moves)

TEST_F(LegalityTest, IsPseudoLegal) {
  const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const char* blocked = "rnbqkbnr/pppppppp/8/8/8/4n3/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const char* far_block = "rnbqkbnr/pppppppp/8/8/4n3/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const char* ep = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 1";
  const char* promo = "3r3k/4P3/8/8/8/8/8/K7 w - - 0 1";
  const char* black_pawns = "4k3/p7/8/8/3p4/8/p7/4K3 b - - 0 1";
  const move_case cases[] = {
      {start, "e2e4", 1},
      {start, "e2e3", 1},
      {start, "g1f3", 1},
      {start, "e3e4", 0},  // empty from-square
      {start, "e7e5", 0},  // the other side's piece
      {start, "d1d2", 0},  // onto an own piece
      {start, "b1d2", 0},
      {start, "b1b3", 0},  // not a knight's step
      {start, "f1c4", 0},  // slider over a piece
      {start, "a1a3", 0},
      {start, "e2e5", 0},  // pawns move one or two
      {start, "e2d3", 0},  // diagonal onto an empty square
      {start, "e1e2", 0},
      {blocked, "e2e3", 0},  // a pawn does not capture straight ahead
      {blocked, "e2e4", 0},  // double push over a piece
      {blocked, "d2e3", 1},
      {blocked, "f2e3", 1},
      {far_block, "e2e4", 0},  // double push onto a piece
      {far_block, "e2e3", 1},
      {"rnbqkbnr/pppppppp/8/8/8/4P3/PPPP1PPP/RNBQKBNR w KQkq - 0 1", "e3e5", 0},
      {"rnbqkbnr/pppppppp/8/8/8/4P3/PPPP1PPP/RNBQKBNR w KQkq - 0 1", "e3e4", 1},
      {"rnbqkbnr/pppppppp/8/8/8/4P3/PPPP1PPP/RNBQKBNR w KQkq - 0 1", "f1a6", 1},
      {ep, "e5d6", 1},  // en passant
      {ep, "e5f6", 0},  // f6 is not the en-passant square
      {ep, "e5e4", 0},  // backwards
      {ep, "e5e6", 1},
      {promo, "e7e8", 0},  // the last rank needs a promotion piece
      {promo, "e7e8q", 1},
      {promo, "e7e8n", 1},
      {promo, "e7d8r", 1},
      {promo, "e7d8", 0},
      {promo, "e7f8q", 0},
      {black_pawns, "a7a5", 1},
      {black_pawns, "a7a6", 1},
      {black_pawns, "d4d2", 0},
      {black_pawns, "d4d3", 1},
      {black_pawns, "d4d5", 0},
      {black_pawns, "a2a1q", 1},
      {black_pawns, "a2a1", 0},
      {black_pawns, "e8e6", 0},
      // moves that would need a promotion field to mean something carry none
      {start, "g1f3q", 0},
      {start, "e2e3q", 0},
      {"7k/8/8/8/8/8/8/1B4K1 w - - 0 1", "b1h7", 1},
      {"7k/8/8/8/8/8/8/1B4K1 w - - 0 1", "b1b7", 0},  // bishops keep to diagonals
      {"7k/8/8/8/8/8/8/1R4K1 w - - 0 1", "b1h7", 0},
      {"7k/8/8/8/8/8/8/1Q4K1 w - - 0 1", "b1h7", 1},
      {"7k/8/8/8/8/8/8/1Q4K1 w - - 0 1", "b1c3", 0},
  };
  expect_pseudo_legality(cases);
}

TEST_F(LegalityTest, IsPseudoLegalCastling) {
  const move_case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 1},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", 1},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", 1},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 1},
      // without the right, including when only the other side keeps its rights
      {"r3k2r/8/8/8/8/8/8/R3K2R w kq - 0 1", "e1g1", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w kq - 0 1", "e1c1", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Q - 0 1", "e1g1", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w K - 0 1", "e1c1", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQ - 0 1", "e8g8", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", "e1g1", 0},
      // something between king and rook
      {"r3k2r/8/8/8/8/8/8/R3KB1R w KQ - 0 1", "e1g1", 0},
      {"r3k2r/8/8/8/8/8/8/R3K1NR w KQ - 0 1", "e1g1", 0},
      {"r3k2r/8/8/8/8/8/8/R2QK2R w KQ - 0 1", "e1c1", 0},
      {"r3k2r/8/8/8/8/8/8/R1B1K2R w KQ - 0 1", "e1c1", 0},
      {"r3k2r/8/8/8/8/8/8/RN2K2R w KQ - 0 1", "e1c1", 0},
      {"r3k2r/8/8/8/8/8/8/Rn2K2R w KQ - 0 1", "e1c1", 0},
      {"rn2k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 0},
      {"r3kb1r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", 0},
  };
  expect_pseudo_legality(cases);
}

TEST_F(LegalityTest, ScoreBitsAndQuietFlagDoNotMatter) {
  position_t* pos = setup("4r1k1/8/8/8/4R3/8/8/4K3 w - - 0 1");
  for (move_t extra : {0, QUIET_FLAG, static_cast<move_t>(0x7fff0000), static_cast<move_t>(-65536)}) {
    SCOPED_TRACE(extra);
    const move_t along = str_to_m("e4e6") | extra;
    const move_t off = str_to_m("e4a4") | extra;
    EXPECT_NE(is_pseudo_legal(pos, along), 0);
    EXPECT_EQ(legal_move(pos, along), 1);
    EXPECT_EQ(legal_move(pos, off), 0);
  }
}

// ---------------------------------------------------------------------------------------
// A position whose side to move has no king

TEST_F(LegalityTest, NoKingForTheSideToMove) {
  position_t* pos = setup("4k3/8/8/8/8/8/8/R3K2N w - - 0 1");
  remove_king(pos, WHITE);
  pos->in_check = 1;
  pos->pinned[WHITE] = 0x1234;
  pos->pinners[BLACK] = 0x5678;
  pos->opp_pins_valid = 1;
  set_pins_and_checks(pos);
  EXPECT_EQ(pos->in_check, 1);
  EXPECT_EQ(pos->pinned[WHITE], 0x1234u);
  EXPECT_EQ(pos->pinners[BLACK], 0x5678u);
  EXPECT_EQ(pos->opp_pins_valid, 1);
  for (const char* m : {"a1a8", "a1b1", "h1g3"}) {
    SCOPED_TRACE(m);
    ASSERT_NE(is_pseudo_legal(pos, str_to_m(m)), 0);
    EXPECT_EQ(legal_move(pos, str_to_m(m)), 0);
  }
}

TEST_F(LegalityTest, NoKingForTheOpponent) {
  // Only the side to move has a king; the queries must still answer sensibly.
  position_t* pos = setup("4k3/8/8/8/8/8/1q6/4K3 w - - 0 1");
  remove_king(pos, BLACK);
  set_pins_and_checks(pos);
  EXPECT_EQ(pos->in_check, 0);
  EXPECT_EQ(legal_move(pos, str_to_m("e1d2")), 0);
  EXPECT_EQ(legal_move(pos, str_to_m("e1f1")), 1);
}

TEST_F(LegalityTest, SetPinsKeepsTheOpponentHalf) {
  position_t* pos = setup("4r1k1/8/8/8/4R3/8/8/4K3 w - - 0 1");
  pos->pinned[BLACK] = 0xabc;
  pos->pinners[WHITE] = 0xdef;
  pos->opp_pins_valid = 1;
  set_pins_and_checks(pos);
  EXPECT_EQ(pos->pinned[WHITE], squares("e4"));
  EXPECT_EQ(pos->pinners[BLACK], squares("e8"));
  EXPECT_EQ(pos->pinned[BLACK], 0xabcu);
  EXPECT_EQ(pos->pinners[WHITE], 0xdefu);
  EXPECT_EQ(pos->opp_pins_valid, 0);
}

// ---------------------------------------------------------------------------------------
// Whole-tree agreement. Every move code this side could name is offered to is_pseudo_legal;
// what it accepts and legal_move keeps is played. Two things are checked at every node:
// legal_move agrees with "the mover's king is not attacked after the move", and the leaf
// counts equal the well-known move-path counts, so neither a missing nor an extra
// pseudo-legal move goes unnoticed.

class LegalityTreeTest : public LegalityTest {
 protected:
  // The mover's king, seen from the position after its move: attacked or not.
  static bool mover_king_attacked(const position_t* after) {
    position_t probe = *after;
    probe.side ^= 1;
    set_pins_and_checks(&probe);
    return probe.in_check != 0;
  }

  u64 count(int depth) {
    const position_t* pos = sd->pos;
    u64 total = 0;
    u64 own = pos->occ[pos->side];
    while (own) {
      const int from = pop_lsb(own);
      for (int to = 0; to < 64; ++to) {
        for (int promotion = 0; promotion <= QUEEN; ++promotion) {
          const move_t m = make_move_code(from, to, promotion);
          if (!is_pseudo_legal(pos, m)) continue;
          const int legal = legal_move(pos, m);
          // Castling also needs its start and every square the king crosses unattacked.
          castling_squares_t castling;
          bool unsafe_way = false;
          if (castling_squares(pos, m, &castling)) {
            unsafe_way = attacked(pos, from);
            for (u64 way = castling_path(pos->side, from, castling.rook_from); way;)
              if (attacked(pos, pop_lsb(way))) unsafe_way = true;
          }
          make_move(sd.get(), m);
          const bool exposed = mover_king_attacked(sd->pos) || unsafe_way;
          if (legal == exposed) {
            ADD_FAILURE() << "legal_move " << legal << " for " << m_to_str(m) << " after "
                          << line_text();
          }
          if (legal) total += depth > 1 ? count(depth - 1) : 1;
          undo_move(sd.get());
        }
      }
    }
    return total;
  }

  std::string line_text() const {
    std::string text;
    for (const position_t* p = &sd->pos_list[1]; p <= sd->pos; ++p) {
      text += m_to_str(p->move);
      text += ' ';
    }
    return text;
  }
};

TEST_F(LegalityTreeTest, MovePathCountsAndLegalityAgree) {
  const struct {
    const char* fen;
    std::vector<u64> counts;
    bool chess960 = false;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {20, 400, 8902}},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", {48, 2039, 97862}},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238, 674624}},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467}},
      {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", {6, 264, 9467}},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379}},
      {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", {46, 2079, 89890}},
      // Chess960: castling as the king taking its own rook, counts from the same referee.
      {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq -", {24, 576, 13518}, true},
      {"2rk1r2/pppppppp/8/8/8/8/PPPPPPPP/2RK1R2 w KQkq -", {24, 576, 13494}, true},
      {"4k3/8/8/8/8/8/8/qR1K3R w KQ -", {18, 308, 6403}, true},
      {"rr2k2r/8/8/8/8/8/8/RR2K2R w KBkb -", {32, 867, 26826}, true},
  };
  for (const auto& c : cases) {
    testing_support::chess960_setting chess960(c.chess960);
    for (size_t d = 0; d < c.counts.size(); ++d) {
      SCOPED_TRACE(std::string(c.fen) + " depth " + std::to_string(d + 1));
      setup(c.fen);
      EXPECT_EQ(count(static_cast<int>(d + 1)), c.counts[d]);
    }
  }
}

}  // namespace
}  // namespace orvane
