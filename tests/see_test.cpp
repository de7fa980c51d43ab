// Static exchange evaluation and the material predicates.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/util.h"
#include "support/record.h"
#include "support/squares.h"

namespace orvane {
namespace {

using testing_support::remove_king;
using testing_support::sq;

// With the quick flag a capture of a piece worth at least the mover answers 0 at once;
// otherwise both columns agree.
struct see_case {
  const char* fen;
  const char* move;
  int exact;
  int quick;
};

class SeeTest : public testing_support::record_test {
 protected:
  void expect_see(std::span<const see_case> cases) {
    for (const see_case& c : cases) {
      SCOPED_TRACE(std::string(c.fen) + " " + c.move);
      position_t* pos = setup(c.fen);
      EXPECT_EQ(SEE(pos, str_to_m(c.move), 0), c.exact);
      pos = setup(c.fen);
      EXPECT_EQ(SEE(pos, str_to_m(c.move), 1), c.quick);
    }
  }
};

TEST_F(SeeTest, Exchanges) {
  const see_case cases[] = {
      // undefended and simply defended victims
      {"7k/8/8/3r4/8/4N3/8/K7 w - - 0 1", "e3d5", 500, 0},
      {"7k/8/4p3/3p4/4P3/8/8/K7 w - - 0 1", "e4d5", 0, 0},
      {"7k/8/4p3/3p4/8/8/8/K2Q4 w - - 0 1", "d1d5", -900, -900},
      {"7k/8/4p3/8/8/4N3/8/K7 w - - 0 1", "e3d5", -310, -310},
      {"7k/8/8/8/8/4N3/8/K7 w - - 0 1", "e3d5", 0, 0},
      {"7k/8/4p3/3b4/8/4N3/8/K7 w - - 0 1", "e3d5", 20, 0},
      {"7k/8/8/3n4/8/4N3/8/K7 w - - 0 1", "e3d5", 310, 0},
      {"7k/8/4p3/3n4/8/8/6B1/K7 w - - 0 1", "g2d5", -20, -20},
      // black to move sees the same exchanges from its side
      {"k7/8/8/8/3P4/8/2n5/7K b - - 0 1", "c2d4", 100, 100},
      {"k6q/8/8/8/3P4/4P3/8/6K1 b - - 0 1", "h8d4", -900, -900},
      // the mover's own rook or queen behind it on the line joins in
      {"4r2k/8/8/4n3/8/8/4R3/K3R3 w - - 0 1", "e2e5", 310, 310},
      {"4r2k/8/8/4n3/8/8/4R3/K3Q3 w - - 0 1", "e2e5", 310, 310},
      // x-rays behind a recapturing rook, of either colour
      {"4r2k/4r3/8/4n3/8/8/4R3/K3R3 w - - 0 1", "e2e5", -190, -190},
      {"4r2k/3n4/8/4p3/2N5/8/4R3/K3R3 w - - 0 1", "c4e5", 100, 100},
      // a rook behind a recapturing queen keeps the king from taking it
      {"8/4n3/4k3/3p4/8/2N5/3Q4/K2R4 w - - 0 1", "c3d5", 100, 100},
      // a queen behind a recapturing bishop
      {"7k/3n2b1/8/4p3/8/2B2N2/1Q6/K7 w - - 0 1", "f3e5", 100, 100},
      {"7k/6b1/8/4n3/8/2B5/1Q6/K7 w - - 0 1", "c3e5", 310, 310},
      // a pawn recapture opens the diagonal behind it
      {"2r4k/2r5/8/8/2N5/1P6/B7/K7 b - - 0 1", "c7c4", -190, -190},
  };
  expect_see(cases);
}

TEST_F(SeeTest, PromotionsAndEnPassant) {
  const see_case cases[] = {
      // promotions are valued as queens whatever they name
      {"7k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8q", 900, 900},
      {"7k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8n", 900, 900},
      {"3r3k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7d8q", 1400, 0},
      {"3rk3/4P3/8/8/8/8/8/K7 w - - 0 1", "e7d8q", 400, 0},
      {"8/4Pk2/8/8/8/8/8/K7 w - - 0 1", "e7e8q", -100, -100},
      // a pawn recapturing on the last rank promotes as well
      {"1r5k/P1Pn4/8/8/8/8/8/K7 w - - 0 1", "a7b8q", 1400, 0},
      {"1r5k/P1Pn4/8/8/8/8/8/K7 w - - 0 1", "a7b8n", 1400, 0},
      // en passant takes the pawn behind the destination
      {"7k/8/8/3pP3/8/8/8/K7 w - d6 0 1", "e5d6", 100, 100},
      {"7k/2p5/8/3pP3/8/8/8/K7 w - d6 0 1", "e5d6", 0, 0},
      {"7k/8/8/8/3Pp3/8/2P5/K7 b - d3 0 1", "e4d3", 0, 0},
      // ...and so opens the file it stood on
      {"7k/2p5/8/3pP3/8/8/8/K2R4 w - d6 0 1", "e5d6", 100, 100},
  };
  expect_see(cases);
}

TEST_F(SeeTest, PinsAndKings) {
  const see_case cases[] = {
      // a defender pinned against its king stays out; unpinned it recaptures
      {"7k/8/5n2/3p4/3B4/2N5/8/K7 w - - 0 1", "c3d5", 100, 100},
      {"6k1/8/5n2/3p4/3B4/2N5/8/K7 w - - 0 1", "c3d5", -210, -210},
      // a pinned piece of the side to move does not recapture either
      {"6k1/8/5n2/3p4/8/2N5/8/K2R3r w - - 0 1", "c3d5", -210, -210},
      {"6k1/8/5n2/3p4/8/2N5/8/K2R4 w - - 0 1", "c3d5", 100, 100},
      // once the pinner has left the board in this exchange the pinned piece joins:
      // as the mover itself, or later in the sequence
      {"k7/8/2r5/8/4B3/8/2p5/K7 w - - 0 1", "e4c2", -230, -230},
      {"k7/8/2r5/8/4B3/8/2p5/K3N3 w - - 0 1", "e1c2", 100, 100},
      {"k7/8/2r5/8/4B3/n7/2p5/K3N3 w - - 0 1", "e1c2", -210, -210},
      // a king recaptures only where the other side has nothing left
      {"8/8/4k3/3p4/8/2N5/8/K7 w - - 0 1", "c3d5", -210, -210},
      {"8/8/4k3/3p4/8/2N5/8/K2R4 w - - 0 1", "c3d5", 100, 100},
      // a king taking a defended piece loses itself
      {"6k1/8/8/8/8/1n6/3p4/4K3 w - - 0 1", "e1d2", -19900, -19900},
  };
  expect_see(cases);
}

TEST_F(SeeTest, OpponentPinsAreFilledOnceAndOnlyWhenNeeded) {
  position_t* pos = setup("7k/8/5n2/3p4/3B4/2N5/8/K7 w - - 0 1");
  const u64 white_pins = pos->pinned[WHITE];
  const u64 black_pinners = pos->pinners[BLACK];

  // Nobody can answer on a7: the pins are not worth computing.
  EXPECT_EQ(SEE(pos, str_to_m("d4a7"), 0), 0);
  EXPECT_EQ(pos->opp_pins_valid, 0);

  EXPECT_EQ(SEE(pos, str_to_m("c3d5"), 0), 100);
  EXPECT_EQ(pos->opp_pins_valid, 1);
  EXPECT_EQ(pos->pinned[BLACK], bit(sq("f6")));
  EXPECT_EQ(pos->pinners[WHITE], bit(sq("d4")));
  EXPECT_EQ(pos->pinned[WHITE], white_pins);
  EXPECT_EQ(pos->pinners[BLACK], black_pinners);

  // Later calls on the same position trust what is stored.
  pos->pinned[BLACK] = 0;
  EXPECT_EQ(SEE(pos, str_to_m("c3d5"), 0), -210);
}

TEST_F(SeeTest, NoEnemyKing) {
  // Set-up refuses such a position, but a line of pseudo-legal moves can capture a king.
  position_t* pos = setup("7k/8/4p3/3p4/8/2N5/8/K7 w - - 0 1");
  remove_king(pos, BLACK);
  EXPECT_EQ(SEE(pos, str_to_m("c3d5"), 0), -210);
  EXPECT_EQ(pos->pinned[BLACK], 0u);
  EXPECT_EQ(pos->pinners[WHITE], 0u);
}

TEST_F(SeeTest, ScoreBitsAndQuietFlagDoNotMatter) {
  position_t* pos = setup("7k/8/4p3/3p4/8/8/8/K2Q4 w - - 0 1");
  const move_t m = str_to_m("d1d5");
  EXPECT_EQ(SEE(pos, m | QUIET_FLAG, 0), -900);
  EXPECT_EQ(SEE(pos, m | static_cast<move_t>(-65536), 0), -900);
}

TEST_F(SeeTest, InsufficientMaterial) {
  const struct {
    const char* fen;
    int expected;
  } cases[] = {
      {"7k/8/8/8/8/8/8/KN6 w - - 0 1", 1},
      {"7k/8/8/8/8/8/8/KB6 w - - 0 1", 1},
      {"6nk/8/8/8/8/8/8/K7 w - - 0 1", 1},
      {"7k/8/8/8/8/8/8/K7 w - - 0 1", 0},
      {"7k/8/8/8/8/8/P7/K7 w - - 0 1", 0},
      {"7k/8/8/8/8/8/8/KR6 w - - 0 1", 0},
      {"7k/8/8/8/8/8/8/KQ6 w - - 0 1", 0},
      {"7k/8/8/8/8/8/8/KNN5 w - - 0 1", 0},
      {"6bk/8/8/8/8/8/8/KB6 w - - 0 1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    EXPECT_EQ(insufficient_material(setup(c.fen)), c.expected);
  }
}

TEST_F(SeeTest, NonPawnMaterial) {
  const struct {
    const char* fen;
    int expected;
  } cases[] = {
      {"7k/8/8/8/8/8/PPP5/K1B5 w - - 0 1", 1},
      {"7k/8/8/8/8/8/PPP5/KQB5 w - - 0 1", 2},
      {"7k/8/8/8/8/8/PPP5/KR6 w - - 0 1", 2},
      {"7k/8/8/8/8/8/PPP5/KN6 w - - 0 1", 1},
      {"7k/8/8/8/8/8/PPP5/K7 w - - 0 1", 0},
      // only the side to move counts
      {"q6k/8/8/8/8/8/PPP5/K7 w - - 0 1", 0},
      {"q6k/8/8/8/8/8/PPP5/K7 b - - 0 1", 2},
      {"7k/8/8/8/8/8/PPP5/KN6 b - - 0 1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    EXPECT_EQ(non_pawn_material(setup(c.fen)), c.expected);
  }
}

}  // namespace
}  // namespace orvane
