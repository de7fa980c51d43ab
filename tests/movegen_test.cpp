// The generators' contracts: what each one lists, in which form, and that the staged and
// specialised generators agree with the full one at every node of the perft positions' trees.
#include "movegen/gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "board/castling.h"
#include "board/make.h"
#include "movegen/move_eval.h"
#include "movegen/perft.h"
#include "support/chess960.h"
#include "support/generated.h"
#include "support/perft_data.h"
#include "support/record.h"
#include "support/squares.h"

namespace orvane {
namespace {

using testing_support::as_moves;
using testing_support::generated;
using testing_support::generated_material;
using testing_support::generator_fn;
using testing_support::load_all_perft_cases;
using testing_support::mv;
using testing_support::sq;

std::set<move_t> legal_of(const position_t* pos, const std::vector<move_t>& entries) {
  std::set<move_t> s;
  for (move_t e : entries)
    if (legal_move(pos, e)) s.insert(e & MOVE_MASK);
  return s;
}

bool contains(const std::vector<move_t>& entries, move_t move) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](move_t e) { return same_move(e, move); });
}

class Generators : public testing_support::record_test {};

TEST_F(Generators, InitialPosition) {
  const position_t* pos = setup(initial_fen);
  EXPECT_EQ(generated(quiet_moves, pos).size(), 20u);
  EXPECT_TRUE(generated_material(pos, 1).empty());
  EXPECT_EQ(as_moves(generated(get_all_moves, pos)), as_moves(generated(quiet_moves, pos)));
  EXPECT_EQ(count_non_king_moves(pos), 20);
  for (move_t e : generated(get_all_moves, pos)) EXPECT_EQ(e >> 12, 0) << "no flag or key bits";
}

TEST_F(Generators, PromotionsComeQueenFirstWithTheirOrderKeys) {
  const position_t* pos = setup("4k3/1P6/8/8/8/8/8/4K3 w - -");
  const u32 code = static_cast<u32>(mv("b7", "b8"));
  std::vector<move_t> expected = {
      static_cast<move_t>(0xFFF48000u | code), static_cast<move_t>(0xFFF36000u | code),
      static_cast<move_t>(0xFFF24000u | code), static_cast<move_t>(0xFFF12000u | code)};
  EXPECT_EQ(generated_material(pos, 1), expected);
  EXPECT_EQ(generated_material(pos, 0), std::vector<move_t>{expected[0]});
  // Negative as whole entries, so unscored promotions sort after every capture.
  for (move_t e : expected) EXPECT_LT(e, 0);
}

TEST_F(Generators, CapturePromotionsFollowTheFlagToo) {
  const position_t* pos = setup("r1n1k3/1P6/8/8/8/8/8/4K3 w - -");
  std::vector<move_t> expected;
  for (const char* to : {"a8", "c8", "b8"})  // captures by square, then the push
    for (int piece : {QUEEN, ROOK, BISHOP, KNIGHT}) expected.push_back(mv("b7", to, piece));
  EXPECT_EQ(as_moves(generated_material(pos, 1)), as_moves(expected));
  std::vector<move_t> order;
  for (move_t e : generated_material(pos, 1)) order.push_back(e & MOVE_MASK);
  EXPECT_EQ(order, expected);
  std::vector<move_t> queens;
  for (move_t e : generated_material(pos, 0)) queens.push_back(e & MOVE_MASK);
  EXPECT_EQ(queens, (std::vector<move_t>{mv("b7", "a8", QUEEN), mv("b7", "c8", QUEEN),
                                         mv("b7", "b8", QUEEN)}));
}

TEST_F(Generators, CastlingIsListedWheneverTheWayIsEmpty) {
  // In check and through attacked squares alike: legality is judged later.
  const position_t* pos = setup("r3k2r/8/8/8/8/8/4q3/R3K2R w KQkq -");
  for (generator_fn gen : {quiet_moves, king_moves}) {
    const std::vector<move_t> moves = generated(gen, pos);
    EXPECT_TRUE(contains(moves, mv("e1", "g1")));
    EXPECT_TRUE(contains(moves, mv("e1", "c1")));
  }
  EXPECT_EQ(mv("e1", "g1"), 3902);
  EXPECT_EQ(mv("e1", "c1"), 3898);
  pos = setup("rn2k1nr/8/8/8/8/8/8/4K3 b kq -");
  EXPECT_FALSE(contains(generated(quiet_moves, pos), mv("e8", "g8")));
  EXPECT_FALSE(contains(generated(quiet_moves, pos), mv("e8", "c8")));
  pos = setup("r3k2r/8/8/8/8/8/8/4K3 b k -");
  EXPECT_TRUE(contains(generated(king_moves, pos), mv("e8", "g8")));
  EXPECT_FALSE(contains(generated(king_moves, pos), mv("e8", "c8")));
}

TEST_F(Generators, EvasionsInDoubleCheckAreKingMovesOnly) {
  const position_t* pos = setup("4k3/8/8/8/1b6/3n4/8/R3K2R w KQ -");
  ASSERT_TRUE(pos->in_check);
  const std::vector<move_t> moves = generated(check_evasion_moves, pos);
  EXPECT_FALSE(moves.empty());
  for (move_t e : moves) EXPECT_EQ(move_from(e), sq("e1"));
  EXPECT_FALSE(contains(moves, mv("e1", "g1")));
}

TEST_F(Generators, EvasionsListAnEnPassantCaptureThatDoesNotHelp) {
  const position_t* pos = setup("8/8/8/8/k2Pp3/8/8/R2K4 b - d3");
  ASSERT_TRUE(pos->in_check);
  const std::vector<move_t> moves = generated(check_evasion_moves, pos);
  EXPECT_TRUE(contains(moves, mv("e4", "d3")));
  EXPECT_FALSE(legal_move(pos, mv("e4", "d3")));
}

TEST_F(Generators, QuiescenceListIsEmptyInCheck) {
  const position_t* pos = setup("4k3/8/8/8/4r3/8/3P4/4K3 w - -");
  ASSERT_TRUE(pos->in_check);
  EXPECT_TRUE(generated(checks_and_material_moves, pos).empty());
}

TEST_F(Generators, QuiescenceListHasDiscoveredAndPawnChecks) {
  // The knight on e4 stands between the rook and the king: every knight move checks.
  const position_t* pos = setup("4k3/8/8/8/4N3/8/8/4RK2 w - -");
  const std::vector<move_t> list = generated(checks_and_material_moves, pos);
  int knight_moves = 0;
  for (move_t e : list) knight_moves += move_from(e) == sq("e4");
  EXPECT_EQ(knight_moves, 8);
  // A push onto a square from which the pawn attacks the king, double pushes included.
  pos = setup("8/8/8/3k4/8/8/4P3/4K3 w - -");
  EXPECT_TRUE(contains(generated(checks_and_material_moves, pos), mv("e2", "e4")));
  EXPECT_FALSE(contains(generated(checks_and_material_moves, pos), mv("e2", "e3")));
  pos = setup("8/8/8/8/5k2/8/4P3/4K3 w - -");
  EXPECT_TRUE(contains(generated(checks_and_material_moves, pos), mv("e2", "e3")));
}

// One blocker of each kind between an own slider and the enemy king.
TEST_F(Generators, QuiescenceListHasEveryDiscoveredCheck) {
  struct discovery_case {
    const char* fen;
    bool gives_check;
  };
  const discovery_case cases[] = {
      {"8/8/8/8/8/8/8/R2K2k1 w - -", true},    // the king itself
      {"7k/8/8/8/8/2R5/8/B3K3 w - -", true},   // a rook in front of a bishop
      {"4k3/8/8/8/4B3/8/8/4RK2 w - -", true},  // a bishop in front of a rook
      {"7k/8/8/8/8/2P5/8/B3K3 w - -", true},   // a pawn leaving a diagonal
      {"8/8/8/8/R1P4k/8/8/4K3 w - -", true},   // a pawn leaving a rank
      {"4k3/8/8/8/8/4P3/8/4RK2 w - -", false}, // a pawn that cannot leave its file
      {"7K/8/8/8/8/2n5/8/b3k3 b - -", true},    // a knight, black to move
  };
  for (const discovery_case& c : cases) {
    const position_t* pos = setup(c.fen);
    ASSERT_FALSE(pos->in_check) << c.fen;
    std::vector<move_t> all = generated(get_all_moves, pos);
    const std::vector<move_t> list = generated(checks_and_material_moves, pos);
    int checks = 0;
    for (move_t e : all) {
      if (!legal_move(pos, e)) continue;
      make_move(sd.get(), e);
      const bool check = sd->pos->in_check;
      undo_move(sd.get());
      checks += check;
      EXPECT_TRUE(!check || contains(list, e)) << c.fen << " " << std::hex << e;
    }
    EXPECT_EQ(test_checks_and_material_moves(sd.get(), all.data(), static_cast<int>(all.size())),
              1)
        << c.fen;
    EXPECT_EQ(checks > 0, c.gives_check) << c.fen;
  }
}

TEST_F(Generators, QuiescenceListNeverHasCastling) {
  const position_t* pos = setup("5k2/8/8/8/8/8/8/4K2R w K -");
  EXPECT_FALSE(contains(generated(checks_and_material_moves, pos), mv("e1", "g1")));
  // So the self-test's comparison fails on a node where castling gives check.
  move_t all[MAX_MOVES];
  int count = 0;
  get_all_moves(pos, all, &count);
  EXPECT_EQ(test_checks_and_material_moves(sd.get(), all, count), 0);
}

// Walks every node of each data-file position's tree to a small depth and checks at each one
// how the generators relate to get_all_moves.
class GeneratorWalk : public Generators {
 protected:
  void walk(int depth, const std::function<void(const position_t*)>& check) {
    check(sd->pos);
    if (depth == 0 || HasFatalFailure()) return;
    const std::vector<move_t> moves = generated(get_all_moves, sd->pos);
    for (move_t e : moves) {
      if (!legal_move(sd->pos, e)) continue;
      make_move(sd.get(), e);
      walk(depth - 1, check);
      undo_move(sd.get());
    }
  }
  void walk_all(int depth, const std::function<void(const position_t*)>& check) {
    for (const auto& c : load_all_perft_cases()) {
      SCOPED_TRACE(c.fen);
      testing_support::chess960_setting chess960(c.chess960);
      setup(c.fen.c_str());
      walk(depth, check);
    }
  }
};

TEST_F(GeneratorWalk, FullListIsMaterialThenQuietAndWellFormed) {
  walk_all(2, [&](const position_t* pos) {
    const std::vector<move_t> all = generated(get_all_moves, pos);
    std::vector<move_t> parts = generated_material(pos, 1);
    const size_t material = parts.size();
    const std::vector<move_t> quiet = generated(quiet_moves, pos);
    parts.insert(parts.end(), quiet.begin(), quiet.end());
    ASSERT_EQ(all, parts);
    std::set<move_t> seen;
    for (size_t i = 0; i < all.size(); i++) {
      const move_t e = all[i];
      ASSERT_TRUE(is_pseudo_legal(pos, e)) << std::hex << e;
      ASSERT_TRUE(seen.insert(e & MOVE_MASK).second) << "repeated " << std::hex << e;
      ASSERT_EQ(move_is_quiet(pos, e), i >= material ? 1 : 0) << std::hex << e;
      ASSERT_EQ(e & QUIET_FLAG, 0);
      if (!move_promotion(e)) {
        ASSERT_EQ(e >> 16, 0);
      }
    }
  });
}

TEST_F(GeneratorWalk, BulkCountMatchesTheNonKingMoves) {
  walk_all(2, [&](const position_t* pos) {
    int non_king = 0;
    for (move_t e : generated(get_all_moves, pos)) non_king += move_from(e) != pos->k_sq[pos->side];
    ASSERT_EQ(count_non_king_moves(pos), non_king);
  });
}

TEST_F(GeneratorWalk, KingMovesAreTheKingsPartOfTheFullList) {
  walk_all(2, [&](const position_t* pos) {
    std::vector<move_t> kings;
    for (move_t e : generated(get_all_moves, pos))
      if (move_from(e) == pos->k_sq[pos->side]) kings.push_back(e);
    ASSERT_EQ(as_moves(generated(king_moves, pos)), as_moves(kings));
  });
}

TEST_F(GeneratorWalk, EvasionsLoseNoLegalMove) {
  int nodes_in_check = 0;
  walk_all(3, [&](const position_t* pos) {
    if (!pos->in_check) return;
    nodes_in_check++;
    const std::vector<move_t> evasions = generated(check_evasion_moves, pos);
    ASSERT_EQ(legal_of(pos, evasions), legal_of(pos, generated(get_all_moves, pos)));
    std::set<move_t> distinct;
    for (move_t e : evasions) ASSERT_TRUE(distinct.insert(e & MOVE_MASK).second);
  });
  EXPECT_GT(nodes_in_check, 100);
}

// The root, notation, the tables, the mate proof and the referee all take a position's
// moves from here: exactly the legal entries of the full list, in its order, as bare moves
// (no promotion order key), so that they compare and print as moves.
TEST_F(GeneratorWalk, LegalMovesAreTheLegalPartOfTheFullListAsBareMoves) {
  walk_all(2, [&](const position_t* pos) {
    std::vector<move_t> expected;
    for (move_t e : generated(get_all_moves, pos))
      if (legal_move(pos, e)) expected.push_back(e & MOVE_MASK);
    move_t moves[MAX_MOVES];
    const int count = legal_moves(pos, moves);
    ASSERT_EQ(std::vector<move_t>(moves, moves + count), expected);
  });
}

TEST_F(GeneratorWalk, QuiescenceListHoldsEveryCaptureAndCheck) {
  walk_all(2, [&](const position_t* pos) {
    // Castling is left out on purpose (the quiescence search never castles).
    std::vector<move_t> all;
    for (move_t e : generated(get_all_moves, pos)) {
      castling_squares_t castling;
      if (!castling_squares(pos, e, &castling)) all.push_back(e);
    }
    ASSERT_EQ(test_checks_and_material_moves(sd.get(), all.data(), static_cast<int>(all.size())),
              1);
  });
}

}  // namespace
}  // namespace orvane
