// The proof that a move mates in so many moves: true mates, the search's false claims,
// stalemates that look like mates, and the node budget.
#include "search/mate.h"

#include <gtest/gtest.h>

#include <string>

#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "eval/phash.h"
#include "search/hash.h"
#include "support/record.h"

namespace orvane {
namespace {

using testing_support::new_record;
using testing_support::record_ptr;

class MateProof : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    init_phash(1);
    ASSERT_NE(init_hash(1), 0u);
  }
  void SetUp() override { clear_search_status(); }

  mate_proof_t prove(const char* fen, const char* move, int moves, u64 budget = u64{1} << 22) {
    reset_hash_key(sd.get());
    read_fen(sd.get(), fen);
    const u64 key = sd->key;
    const mate_proof_t proof = prove_mate(sd.get(), str_to_m(move), moves, budget);
    EXPECT_EQ(sd->pos, &sd->pos_list[0]);  // the root is as it was
    EXPECT_EQ(sd->key, key);
    return proof;
  }

  record_ptr sd = new_record();
};

TEST_F(MateProof, MatesAreProvenAndClaimsTooShortRefuted) {
  struct proof_case {
    const char* fen;
    const char* move;
    int moves;
    mate_proof_t expected;
  };
  const proof_case cases[] = {
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "h1h8", 1, MATE_PROVEN},
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "h1h8", 3, MATE_PROVEN},  // or fewer
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "h1h7", 1, MATE_REFUTED},
      // The search claims a mate in 2 here at depths 2 to 4: after Kd6 the king's way
      // back to c8 is a defence it leaves out.
      {"3k4/8/R1K5/8/2B5/8/8/8 w - - 0 1", "c6d6", 2, MATE_REFUTED},
      {"3k4/8/R1K5/8/2B5/8/8/8 w - - 0 1", "c6d6", 3, MATE_PROVEN},
      {"1k6/R7/8/8/K7/B7/8/8 w - - 0 1", "a7g7", 5, MATE_PROVEN},
      {"1k6/R7/8/8/K7/B7/8/8 w - - 0 1", "a7g7", 4, MATE_REFUTED},
      {"k7/8/2K5/8/8/8/8/7R w - - 0 1", "c6b6", 2, MATE_PROVEN},
      {"k7/8/2K5/8/8/8/8/7R w - - 0 1", "c6b6", 1, MATE_REFUTED},
      // A stalemate ends the game without a mate.
      {"k7/8/1K6/8/8/8/8/2Q5 w - - 0 1", "c1c7", 2, MATE_REFUTED},
      {"k7/8/1K6/8/8/8/8/2Q5 w - - 0 1", "c1c8", 1, MATE_PROVEN},
      // Not a legal move, or no mate length at all.
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "h1a1", 1, MATE_REFUTED},
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "h1h8", 0, MATE_REFUTED},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prove(c.fen, c.move, c.moves), c.expected) << c.fen << " " << c.move << " " << c.moves;
}

TEST_F(MateProof, OutOfNodesOrStoppedIsUndecided) {
  EXPECT_EQ(prove("1k6/R7/8/8/K7/B7/8/8 w - - 0 1", "a7g7", 5, 50), MATE_UNDECIDED);
  search_status.stop = 1;
  EXPECT_EQ(prove("3k4/8/R1K5/8/2B5/8/8/8 w - - 0 1", "c6d6", 3), MATE_UNDECIDED);
  search_status.stop = 0;
}

}  // namespace
}  // namespace orvane
