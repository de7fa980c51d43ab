/*
 * Checks the engine's bitboard tables and helpers against slow, plainly written counterparts and
 * against squares spelled out by hand. The slider tests feed the same occupancy to the table
 * lookup and to a ray walk and demand equal sets; the line tests reuse that walk, and the count
 * tests compare with a bit-by-bit loop. Hand-written sets tie both sides to real board squares, so
 * a mistake shared by table and reference would still show. Each random test seeds its own
 * generator, so its boards do not depend on which other tests ran.
 */
#include "board/bitboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/random.h"
#include "support/squares.h"

namespace orvane {
namespace {

using testing_support::sq;
using testing_support::squares;

// A reference slider written independently of the engine's tables: walk each ray square by
// square until the edge or the first occupied square.
u64 walk(u64 occupancy, int from, const int (*steps)[2], int count) {
  // The starting square is neither added nor tested, so a slider's own bit in the occupancy has no
  // effect. A blocker is added before the break, whatever its colour: a rook on a1 facing a4 gets
  // a2, a3 and a4, but not a5.
  u64 result = 0;
  for (int d = 0; d < count; ++d) {
    int row = row_of(from) + steps[d][0];
    int file = file_of(from) + steps[d][1];
    while (row >= 0 && row < 8 && file >= 0 && file < 8) {
      result |= bit(row * 8 + file);
      if (occupancy & bit(row * 8 + file)) break;
      row += steps[d][0];
      file += steps[d][1];
    }
  }
  return result;
}

// Each step is a row change and a file change. Their order does not matter, since walk merges the
// rays into one set.
constexpr int diagonal_steps[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int straight_steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

u64 slow_bishop(u64 occupancy, int from) { return walk(occupancy, from, diagonal_steps, 4); }
u64 slow_rook(u64 occupancy, int from) { return walk(occupancy, from, straight_steps, 4); }

int slow_count(u64 b) {
  int n = 0;
  for (int i = 0; i < 64; ++i) n += int((b >> i) & 1);
  return n;
}

// Boards from nearly empty to nearly full, so that short and long rays are both met; the
// seeded generator makes a failure reproduce.
u64 random_occupancy(random_t* r, int kind) {
  // With evenly random bits, ANDing three words leaves about 8 squares set, two about 16, a single
  // word about 32, and ORing two about 48. C++ does not fix which operand draws first, but & and |
  // give the same result either way.
  switch (kind % 4) {
    case 0: return random_u64(r) & random_u64(r) & random_u64(r);
    case 1: return random_u64(r) & random_u64(r);
    case 2: return random_u64(r);
    default: return random_u64(r) | random_u64(r);
  }
}

// Every subset of a square's relevant squares, each with random noise outside them: a
// multiplier that merges two subsets with different attacks, or a pext block filled at the
// wrong place, shows up as a mismatch on one of these.
TEST(BitboardSliders, EveryRelevantSubsetOfEverySquareMatchesRayWalk) {
  random_t rng{1};
  for (int s = 0; s < 64; ++s) {
    for (int rook = 0; rook < 2; ++rook) {
      const attack_lookup_t* r = rook ? &rook_attack_lookup[s] : &bishop_attack_lookup[s];
      const u64 mask = r->mask;
      // Enumerate subsets of mask with the carry-rippler.
      u64 subset = 0;
      // The empty subset is both the first case and the end mark, so the test has to come after
      // the body.
      do {
        // The noise is cut to squares outside the mask, so it cannot alter the subset being
        // tested. The lookup has to ignore it, as the ray walk's result does not depend on it
        // either.
        const u64 occupancy = subset | (random_occupancy(&rng, int(subset)) & ~mask);
        const u64 expected = rook ? slow_rook(occupancy, s) : slow_bishop(occupancy, s);
        const u64 got = rook ? rook_attack(occupancy, s) : bishop_attack(occupancy, s);
        ASSERT_EQ(got, expected) << (rook ? "rook" : "bishop") << " on square " << s
                                 << " occupancy 0x" << std::hex << occupancy;
        // Subtracting the mask carries through the gaps between its bits, which steps to the next
        // subset. With mask 1010 the values run 0000, 0010, 1000, 1010 and back to 0000, four
        // subsets for two bits.
        subset = (subset - mask) & mask;
      } while (subset != 0);
    }
  }
}

TEST(BitboardSliders, RandomBoardsMatchRayWalkForAllSliders) {
  random_t rng{2};
  for (int s = 0; s < 64; ++s) {
    for (int i = 0; i < 2000; ++i) {
      // The loop index picks the density, so each square gets 500 boards of each of the four
      // kinds.
      const u64 occupancy = random_occupancy(&rng, i);
      const u64 b = slow_bishop(occupancy, s);
      const u64 r = slow_rook(occupancy, s);
      ASSERT_EQ(bishop_attack(occupancy, s), b) << s;
      ASSERT_EQ(rook_attack(occupancy, s), r) << s;
      ASSERT_EQ(queen_attack(occupancy, s), b | r) << s;
    }
    // The extremes: an empty board, a full one, and both again with the slider's own square
    // flipped, which must change nothing.
    for (u64 occupancy : {u64{0}, ~u64{0}, bit(s), ~bit(s)}) {
      ASSERT_EQ(bishop_attack(occupancy, s), slow_bishop(occupancy, s)) << s;
      ASSERT_EQ(rook_attack(occupancy, s), slow_rook(occupancy, s)) << s;
    }
  }
}

TEST(BitboardSliders, KnownAttackSets) {
  EXPECT_EQ(rook_attack(0, sq("a1")), squares("a2 a3 a4 a5 a6 a7 a8 b1 c1 d1 e1 f1 g1 h1"));
  EXPECT_EQ(rook_attack(squares("a4 e1"), sq("a1")), squares("a2 a3 a4 b1 c1 d1 e1"));
  EXPECT_EQ(_popcnt(bishop_attack(0, sq("d4"))), 13);
  // The pieces on b2, f6 and c5 are themselves attacked but hide a1, g7, h8, b6 and a7; the ray to
  // g1 is open.
  EXPECT_EQ(bishop_attack(squares("b2 f6 c5"), sq("d4")), squares("c3 b2 e5 f6 c5 e3 f2 g1"));
  EXPECT_EQ(queen_attack(~u64{0}, sq("h8")), squares("g8 g7 h7"));
}

// Mask sizes fix the block sizes, and the blocks must tile the tables exactly.
TEST(BitboardSliders, MaskSizesAndBlockLayout) {
  // A mask leaves out the last square of each ray, because a piece there hides nothing. From a
  // corner the bishop's 7 squares become 6 and the rook's 14 become 12; from the centre, with four
  // rays, 13 become 9 and 14 become 10.
  for (int corner : {sq("a1"), sq("h1"), sq("a8"), sq("h8")}) {
    EXPECT_EQ(_popcnt(bishop_attack_lookup[corner].mask), 6) << corner;
    EXPECT_EQ(_popcnt(rook_attack_lookup[corner].mask), 12) << corner;
  }
  for (const char* centre : {"d4", "e4", "d5", "e5"}) {
    EXPECT_EQ(_popcnt(bishop_attack_lookup[sq(centre)].mask), 9) << centre;
    EXPECT_EQ(_popcnt(rook_attack_lookup[sq(centre)].mask), 10) << centre;
  }
  EXPECT_EQ(rook_attack_lookup[sq("a1")].mask, squares("a2 a3 a4 a5 a6 a7 b1 c1 d1 e1 f1 g1"));
  EXPECT_EQ(bishop_attack_lookup[sq("d4")].mask, squares("c3 b2 e5 f6 g7 c5 b6 e3 f2"));

  for (int rook = 0; rook < 2; ++rook) {
    const attack_lookup_t* lookup = rook ? rook_attack_lookup : bishop_attack_lookup;
    // The running offset is where the next block must begin: a mask of n squares has 2^n subsets
    // and takes that many entries, so a gap or an overlap fails at the first square after it.
    u64 offset = 0;
    for (int s = 0; s < 64; ++s) {
      const int n = _popcnt(lookup[s].mask);
      ASSERT_GE(n, rook ? 10 : 5) << s;
      ASSERT_LE(n, rook ? 12 : 9) << s;
      ASSERT_EQ(lookup[s].table, lookup[0].table + offset) << s;
      // Shifting a 64-bit product right by 64 - n leaves n bits, an index below 2^n: 52 for the
      // 12-square mask of a1. This function is no template, so the branch is compiled in pext
      // builds too and the shift field must exist there.
      if constexpr (!has_pext) {
        ASSERT_EQ(lookup[s].shift, 64 - n) << s;
      }
      offset += u64{1} << n;
    }
    // For rooks, 4 corners of 4096, 24 other edge squares of 2048 and 36 inner squares of 1024 add
    // up to 102400.
    EXPECT_EQ(offset, rook ? 102400u : 5248u);
  }
}

TEST(BitboardLeapers, PieceAreaRows) {
  EXPECT_EQ(_b_piece_area[piece_code(WHITE, PAWN)][sq("a2")], squares("b3"));
  EXPECT_EQ(_b_piece_area[piece_code(WHITE, PAWN)][sq("e4")], squares("d5 f5"));
  EXPECT_EQ(_b_piece_area[piece_code(BLACK, PAWN)][sq("e4")], squares("d3 f3"));
  EXPECT_EQ(_b_piece_area[piece_code(WHITE, PAWN)][sq("e8")], 0u);
  // A full and an empty board are used on purpose: occupancy does not limit a knight, and own
  // pieces are not removed from the set.
  EXPECT_EQ(knight_attack(~u64{0}, sq("a8")), squares("b6 c7"));
  EXPECT_EQ(knight_attack(0, sq("e4")), squares("d6 f6 c5 g5 c3 g3 d2 f2"));
  EXPECT_EQ(king_attack(0, sq("h1")), squares("g1 g2 h2"));
  EXPECT_EQ(_b_piece_area[piece_code(WHITE, QUEEN)][sq("d4")],
            slow_rook(0, sq("d4")) | slow_bishop(0, sq("d4")));
  for (int s = 0; s < 64; ++s) {
    // Pawns are left out because their rows depend on colour. For the other types the bare type
    // used as an index must give the same row as the black piece code.
    for (int type = KNIGHT; type <= KING; ++type) {
      ASSERT_EQ(_b_piece_area[piece_code(BLACK, type)][s], _b_piece_area[type][s]) << s;
    }
    for (int unused : {6, 7, 14, 15}) ASSERT_EQ(_b_piece_area[unused][s], 0u) << s;
  }
}

TEST(BitboardPawns, AttacksAndPushes) {
  EXPECT_EQ(pawn_attacks(squares("a2"), WHITE), squares("b3"));
  // Pawns on the a and h files catch a shift that wraps round to the opposite edge of the board.
  EXPECT_EQ(pawn_attacks(squares("h7"), BLACK), squares("g6"));
  EXPECT_EQ(pawn_attacks(squares("h2 a5"), WHITE), squares("g3 b6"));
  EXPECT_EQ(pawn_attacks(squares("a7 e4"), BLACK), squares("b6 d3 f3"));

  const u64 all_empty = ~u64{0};
  // The second argument holds the empty squares, not the occupied ones. A double push needs both
  // squares empty, so a piece on e3 stops everything while one on e4 still allows e3.
  EXPECT_EQ(pushed_pawns(squares("e2"), all_empty, WHITE), squares("e3 e4"));
  EXPECT_EQ(pushed_pawns(squares("e2"), ~squares("e3"), WHITE), 0u);
  EXPECT_EQ(pushed_pawns(squares("e2"), ~squares("e4"), WHITE), squares("e3"));
  EXPECT_EQ(pushed_pawns(squares("e3"), all_empty, WHITE), squares("e4"));
  EXPECT_EQ(pushed_pawns(squares("d7"), all_empty, BLACK), squares("d6 d5"));
  EXPECT_EQ(pushed_pawns(squares("d7"), ~squares("d6"), BLACK), 0u);
  EXPECT_EQ(pushed_pawns(squares("d6"), all_empty, BLACK), squares("d5"));
  // The leaper table and the set-wise form must agree on every square.
  for (int s = 0; s < 64; ++s) {
    ASSERT_EQ(pawn_attacks(bit(s), WHITE), _b_piece_area[piece_code(WHITE, PAWN)][s]) << s;
    ASSERT_EQ(pawn_attacks(bit(s), BLACK), _b_piece_area[piece_code(BLACK, PAWN)][s]) << s;
  }
}

TEST(BitboardAreas, PawnStructureAreas) {
  EXPECT_EQ(_b_passer_area[WHITE][sq("e4")],
            squares("d5 d6 d7 d8 e5 e6 e7 e8 f5 f6 f7 f8"));
  EXPECT_EQ(_b_passer_area[BLACK][sq("a5")], squares("a4 a3 a2 a1 b4 b3 b2 b1"));
  EXPECT_EQ(_b_passer_area[WHITE][sq("h8")], 0u);
  EXPECT_EQ(_b_doubled_pawn_area[WHITE][sq("e4")], squares("e5 e6 e7 e8"));
  EXPECT_EQ(_b_doubled_pawn_area[BLACK][sq("e4")], squares("e3 e2 e1"));
  // Neighbours count when beside the pawn or diagonally behind it, so the rear pair is on rank 3
  // for White and rank 5 for Black.
  EXPECT_EQ(_b_connected_pawn_area[WHITE][sq("e4")], squares("d4 f4 d3 f3"));
  EXPECT_EQ(_b_connected_pawn_area[BLACK][sq("e4")], squares("d4 f4 d5 f5"));
  EXPECT_EQ(_b_connected_pawn_area[WHITE][sq("a1")], squares("b1"));
  EXPECT_EQ(_b_connected_pawn_area[BLACK][sq("h8")], squares("g8"));
  EXPECT_EQ(_b_file[0], squares("a1 a2 a3 a4 a5 a6 a7 a8"));
  // The pawn's own file is part of the area, so masking a side's pawns with it also finds the pawn
  // being examined.
  EXPECT_EQ(_b_isolated_pawn_area[0], _b_file[0] | _b_file[1]);
  EXPECT_EQ(_b_isolated_pawn_area[4], _b_file[3] | _b_file[4] | _b_file[5]);
  EXPECT_EQ(_b_isolated_pawn_area[7], _b_file[6] | _b_file[7]);
}

TEST(BitboardAreas, KingZones) {
  const u64 a1_zone = squares("a1 b1 c1 a2 b2 c2 a3 b3 c3");
  EXPECT_EQ(_b_king_zone[sq("a1")], a1_zone);
  // A king on b1 shares the zone of a1, and one on e8 reaches down to rank 6: at these squares the
  // block moves inward to stay 3 by 3. On a4 it does not, and the zone keeps 6 squares.
  EXPECT_EQ(_b_king_zone[sq("b1")], a1_zone);
  EXPECT_EQ(_b_king_zone[sq("e4")], squares("d3 e3 f3 d4 e4 f4 d5 e5 f5"));
  EXPECT_EQ(_b_king_zone[sq("e8")], squares("d8 e8 f8 d7 e7 f7 d6 e6 f6"));
  EXPECT_EQ(_b_king_zone[sq("h8")], squares("f8 g8 h8 f7 g7 h7 f6 g6 h6"));
  EXPECT_EQ(_b_king_zone[sq("a4")], squares("a3 b3 a4 b4 a5 b5"));
}

TEST(BitboardLines, KnownLines) {
  EXPECT_EQ(_b_line[sq("a1")][sq("h8")], squares("b2 c3 d4 e5 f6 g7"));
  EXPECT_EQ(_b_line[sq("a8")][sq("a1")], squares("a2 a3 a4 a5 a6 a7"));
  EXPECT_EQ(_b_line[sq("h1")][sq("c6")], squares("g2 f3 e4 d5"));
  EXPECT_EQ(_b_line[sq("b4")][sq("g4")], squares("c4 d4 e4 f4"));
  // Zero covers unaligned squares, equal squares and direct neighbours alike, so an empty line
  // does not prove that two squares are unaligned.
  EXPECT_EQ(_b_line[sq("a1")][sq("b3")], 0u);
  EXPECT_EQ(_b_line[sq("e4")][sq("e4")], 0u);
  EXPECT_EQ(_b_line[sq("e4")][sq("e5")], 0u);
  EXPECT_EQ(_b_line[sq("e4")][sq("f5")], 0u);
  EXPECT_EQ(_b_line[sq("h8")][sq("a1")], squares("b2 c3 d4 e5 f6 g7"));
}

// Between two aligned squares lies what each one's slider sees when the other blocks it.
TEST(BitboardLines, EveryPairAgreesWithSliders) {
  for (int a = 0; a < 64; ++a) {
    for (int b = 0; b < 64; ++b) {
      const int df = file_of(a) - file_of(b), dr = row_of(a) - row_of(b);
      u64 expected = 0;
      // Equal squares also have df and dr of zero and would otherwise expect a full rook attack.
      // Unaligned pairs must stay out too, since their rays can cross: rooks on a1 and b3 both see
      // a3 and b1.
      if (a != b && (df == 0 || dr == 0)) {
        // For a1 and a4 the first sees a2, a3, a4 and rank 1, the second a1 to a3, a5 to a8 and
        // rank 4; what they share is a2 and a3.
        expected = slow_rook(bit(b), a) & slow_rook(bit(a), b);
      } else if (a != b && (df == dr || df == -dr)) {
        expected = slow_bishop(bit(b), a) & slow_bishop(bit(a), b);
      }
      ASSERT_EQ(_b_line[a][b], expected) << a << " " << b;
      ASSERT_EQ(_b_line[a][b], _b_line[b][a]) << a << " " << b;
    }
  }
}

TEST(BitboardCounts, PopcntMatchesPortableCount) {
  random_t rng{3};
  // The fixed words fill or touch the ends of the 16-bit quarters, where a count added up from
  // 16-bit pieces could drop or repeat a bit.
  std::vector<u64> values = {0, ~u64{0}, 1, u64{1} << 63, 0xffff, 0xffff000000000000ULL,
                             0x8000800080008000ULL, 0x5555555555555555ULL};
  for (int i = 0; i < 64; ++i) values.push_back(bit(i));
  for (int i = 0; i < 100000; ++i) values.push_back(random_occupancy(&rng, i));
  for (u64 v : values) ASSERT_EQ(_popcnt(v), slow_count(v)) << std::hex << v;
}

TEST(BitboardCounts, LookupTableCountsEverySixteenBitValue) {
  for (int v = 0; v < 65536; ++v) ASSERT_EQ(int(popcnt_lookup[v]), slow_count(u64(v))) << v;
}

TEST(BitboardCounts, LowestBit) {
  random_t rng{4};
  for (int s = 0; s < 64; ++s) {
    // Random bits above s must not affect the answer. For s = 63 the shift would be by 64, which
    // is undefined for a 64-bit value, so that case uses zero.
    const u64 above = s == 63 ? 0 : (random_u64(&rng) << (s + 1));
    ASSERT_EQ(_bsf(bit(s) | above), s);
  }
  // pop_lsb clears the bit it returns in the caller's variable. The order also shows the
  // numbering: a8 comes before c8, and h1 comes last.
  u64 b = squares("a8 c8 h1");
  EXPECT_EQ(pop_lsb(b), sq("a8"));
  EXPECT_EQ(pop_lsb(b), sq("c8"));
  EXPECT_EQ(pop_lsb(b), sq("h1"));
  EXPECT_EQ(b, 0u);
}

TEST(BitboardBuild, TagNamesTheVariant) {
  const std::string variant = ORVANE_VARIANT;
  const std::string expected = variant == "bmi2" ? "BMI2" : variant == "sse" ? "SSE" : "NO-POPCNT";
  EXPECT_EQ(std::string(build_tag), expected);
  // Of the three variants only bmi2 may use pext, while sse and bmi2 both count with popcnt.
  EXPECT_EQ(has_pext, variant == "bmi2");
  EXPECT_EQ(has_popcnt, variant != "no-popcnt");
}

}  // namespace
}  // namespace orvane
