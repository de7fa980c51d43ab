// The evaluation tables: the derived piece-square and distance tables, and the phase and
// piece-square sums computed from a board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "board/bitboard.h"
#include "eval/tables.h"

namespace orvane {
namespace {

// Fills only the board from the placement field of a FEN; the tables read nothing else.
position_t board_from(const char* placement) {
  position_t pos;
  std::memset(&pos, 0, sizeof pos);
  std::fill(std::begin(pos.board), std::end(pos.board), u8(EMPTY));
  const char* letters = "pnbrqk";
  int sq = 0;
  for (const char* c = placement; *c != '\0' && *c != ' '; ++c) {
    if (*c == '/') continue;
    if (std::isdigit(static_cast<unsigned char>(*c))) {
      sq += *c - '0';
      continue;
    }
    int lower = std::tolower(static_cast<unsigned char>(*c));
    int type = int(std::strchr(letters, lower) - letters);
    pos.board[sq++] = u8(piece_code(lower == *c ? BLACK : WHITE, type));
  }
  return pos;
}

// The colour-flipped vertical mirror: every piece changes colour and rank.
position_t flipped(const position_t& pos) {
  position_t out = pos;
  for (int sq = 0; sq < 64; ++sq) {
    int code = pos.board[sq];
    out.board[sq ^ 56] = u8(code == EMPTY ? EMPTY : code ^ 8);
  }
  return out;
}

const char* const start_placement = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";

TEST(PieceSquareTables, BlackReadsTheVerticalMirrorOfWhite) {
  for (int type = PAWN; type <= KING; ++type) {
    for (int sq = 0; sq < 64; ++sq) {
      SCOPED_TRACE(testing::Message() << "type " << type << " square " << sq);
      EXPECT_EQ(pst_mid[type][sq], piece_value[type] + pst_mid_base[type][sq]);
      EXPECT_EQ(pst_end[type][sq], piece_value[type] + pst_end_base[type][sq]);
      EXPECT_EQ(pst_mid[type | 8][sq ^ 56], pst_mid[type][sq]);
      EXPECT_EQ(pst_end[type | 8][sq ^ 56], pst_end[type][sq]);
    }
  }
}

TEST(PieceSquareTables, EveryPieceIsWorthSomethingAndNonPiecesNothing) {
  for (int code = 0; code < 16; ++code) {
    bool piece = type_of(code) <= KING;
    for (int sq = 0; sq < 64; ++sq) {
      SCOPED_TRACE(testing::Message() << "code " << code << " square " << sq);
      if (piece) {
        EXPECT_GT(pst_mid[code][sq], 0);
        EXPECT_GT(pst_end[code][sq], 0);
      } else {
        EXPECT_EQ(pst_mid[code][sq], 0);
        EXPECT_EQ(pst_end[code][sq], 0);
      }
    }
  }
}

TEST(PieceSquareTables, BasesStayInsideTheirBounds) {
  struct bounds {
    int type;
    const i32 (*table)[64];
    int low, high;
  };
  const bounds cases[] = {
      {PAWN, pst_mid_base, -41, 67},     {PAWN, pst_end_base, -23, 37},
      {KNIGHT, pst_mid_base, -136, 90},  {KNIGHT, pst_end_base, -70, 20},
      {BISHOP, pst_mid_base, -84, 62},   {BISHOP, pst_end_base, -29, 13},
      {ROOK, pst_mid_base, -46, 40},     {ROOK, pst_end_base, 8, 40},
      {QUEEN, pst_mid_base, -54, 42},    {QUEEN, pst_end_base, -13, 68},
      {KING, pst_mid_base, -162, 163},   {KING, pst_end_base, -48, 32},
  };
  for (const bounds& c : cases) {
    for (int sq = 0; sq < 64; ++sq) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " square " << sq);
      EXPECT_GE(c.table[c.type][sq], c.low);
      EXPECT_LE(c.table[c.type][sq], c.high);
    }
  }
  // A pawn never stands on either back rank.
  for (int file = 0; file < 8; ++file) {
    EXPECT_EQ(pst_mid_base[PAWN][file], 0);
    EXPECT_EQ(pst_mid_base[PAWN][56 + file], 0);
    EXPECT_EQ(pst_end_base[PAWN][file], 0);
    EXPECT_EQ(pst_end_base[PAWN][56 + file], 0);
  }
}

// Rows upside down or files reversed would pass the mirror test; known squares do not.
TEST(PieceSquareTables, OrientationFollowsTheSquareNumbering) {
  struct entry {
    int code, sq;
    i32 mid;
  };
  const entry cases[] = {
      {piece_code(WHITE, PAWN), 12, 136},       // e7
      {piece_code(BLACK, PAWN), 52, 136},       // e2, the same square from Black's side
      {piece_code(WHITE, KNIGHT), 0, 174},      // a8
      {piece_code(BLACK, KNIGHT), 56, 174},     // a1
      {piece_code(WHITE, KNIGHT), 60, 355},     // e1
      {piece_code(WHITE, KING), 62, 20025},     // g1
      {piece_code(BLACK, KING), 6, 20025},      // g8
      {piece_code(WHITE, BISHOP), 5, 246},      // f8
  };
  for (const entry& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " square " << c.sq);
    EXPECT_EQ(pst_mid[c.code][c.sq], c.mid);
  }
}

TEST(Distance, IsASymmetricKingMetricCappedAtFive) {
  for (int a = 0; a < 64; ++a) {
    EXPECT_EQ(distance[a][a], 0);
    for (int b = 0; b < 64; ++b) {
      SCOPED_TRACE(testing::Message() << a << " to " << b);
      EXPECT_EQ(distance[a][b], distance[b][a]);
      EXPECT_GE(distance[a][b], 0);
      EXPECT_LE(distance[a][b], 5);
      // One king step away exactly when the king's attack table says so.
      EXPECT_EQ(distance[a][b] == 1, (king_attack(0, a) & bit(b)) != 0);
    }
  }
  struct pair {
    int a, b, d;
  };
  const pair cases[] = {
      {0, 63, 5},   // a8-h1, seven steps but capped
      {0, 17, 2},   // a8-b6
      {0, 32, 4},   // a8-a4
      {7, 47, 5},   // h8-h3
      {36, 12, 3},  // e4-e7
      {60, 4, 5},   // e1-e8
      {59, 42, 2},  // d1-c3
  };
  for (const pair& c : cases) EXPECT_EQ(distance[c.a][c.b], c.d) << c.a << " to " << c.b;
}

TEST(Phase, CountsTheMaterialThatHasLeftTheBoard) {
  struct phase_case {
    const char* placement;
    int phase;
  };
  const phase_case cases[] = {
      {start_placement, 0},
      {"4k3/8/8/8/8/8/8/4K3", PHASE_TOTAL},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R", 104},
      {"r3k3/8/8/8/8/8/8/4K3", PHASE_TOTAL - 13},
      {"4k3/8/8/8/8/2n5/8/4K2Q", PHASE_TOTAL - 28 - 6},
      // One promoted queen too many: the sum would go below zero and is held at 0.
      {"rnbqkbnr/pppppppp/8/8/3Q4/8/PPPPPPPP/RNBQKBNR", 0},
      {"rnbqkbnr/pppppppp/8/8/3QQ3/8/PPPPPPPP/RNBQKBNR", 0},
  };
  for (const phase_case& c : cases) {
    position_t pos = board_from(c.placement);
    set_phase(&pos);
    EXPECT_EQ(pos.phase, c.phase) << c.placement;
  }
}

TEST(Reevaluate, SymmetricPositionsSumToZero) {
  const char* const placements[] = {
      start_placement,
      "4k3/8/8/8/8/8/8/4K3",
      "r1bqk2r/pp3ppp/2n2n2/2bpp3/2BPP3/2N2N2/PP3PPP/R1BQK2R",
      "6k1/5ppp/8/8/8/8/5PPP/6K1",
  };
  for (const char* placement : placements) {
    position_t pos = board_from(placement);
    EXPECT_EQ(reevaluate_position(&pos), &pos);
    EXPECT_EQ(pos.score_mid, 0) << placement;
    EXPECT_EQ(pos.score_end, 0) << placement;
  }
}

TEST(Reevaluate, IsWhiteSumMinusBlackSum) {
  // The kings stand on mirrored squares and cancel; what remains is the knight on f3.
  position_t pos = board_from("4k3/8/8/8/8/5N2/8/4K3");
  reevaluate_position(&pos);
  EXPECT_EQ(pos.score_mid, piece_value[KNIGHT] + pst_mid_base[KNIGHT][45]);
  EXPECT_EQ(pos.score_end, piece_value[KNIGHT] + pst_end_base[KNIGHT][45]);

  // Black's extra material counts against White.
  pos = board_from("3qk3/8/8/8/8/8/8/4K3");
  reevaluate_position(&pos);
  EXPECT_EQ(pos.score_mid, -(piece_value[QUEEN] + pst_mid_base[QUEEN][59]));
  EXPECT_EQ(pos.score_end, -(piece_value[QUEEN] + pst_end_base[QUEEN][59]));

  // Far more than the starting material still fits the 16-bit sums.
  pos = board_from("4k3/8/8/8/QQQQQQQQ/QQQQQQQQ/8/4K3");
  reevaluate_position(&pos);
  i32 mid = 0;
  i32 end = 0;
  for (int sq = 32; sq < 48; ++sq) {
    mid += pst_mid[piece_code(WHITE, QUEEN)][sq];
    end += pst_end[piece_code(WHITE, QUEEN)][sq];
  }
  EXPECT_EQ(pos.score_mid, mid);
  EXPECT_EQ(pos.score_end, end);
}

TEST(Reevaluate, ColourFlipNegatesTheSums) {
  const char* const placements[] = {
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R",
      "8/5pk1/6p1/1P6/8/6P1/5PK1/3r4",
      "2kr3r/ppp2ppp/8/8/8/8/PP4PP/R4RK1",
  };
  for (const char* placement : placements) {
    position_t pos = board_from(placement);
    position_t mirror = flipped(pos);
    reevaluate_position(&pos);
    reevaluate_position(&mirror);
    EXPECT_NE(pos.score_mid, 0) << placement;
    EXPECT_EQ(mirror.score_mid, -pos.score_mid) << placement;
    EXPECT_EQ(mirror.score_end, -pos.score_end) << placement;
  }
}

}  // namespace
}  // namespace orvane
