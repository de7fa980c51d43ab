// A book line extended by random plies: the line a seed gives is pinned, so that a match or
// a data run can be played again from its seed on any machine and standard library.
#include "tools/match/random_opening.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/match/rules.h"

namespace orvane::match {
namespace {

std::string moves_text(const opening_t& o) {
  std::string text;
  for (move_t m : o.moves) {
    if (!text.empty()) text += ' ';
    text.append(uci_text(m));
  }
  return text;
}

TEST(RandomOpening, TheSeedGivesTheLine) {
  game_board board;
  const opening_t e4{"", {board.parse_uci("e2e4")}};
  struct case_t {
    opening_t opening;
    int plies;
    u64 seed;
    std::string moves;
  };
  const case_t cases[] = {
      {{}, 6, 1, "f2f3 g8h6 g2g4 e7e5 c2c3 b7b5"},
      {{}, 6, 2, "c2c4 b7b6 a2a3 g8f6 b2b4 e7e5"},
      {e4, 5, 3, "e2e4 c7c5 g1f3 a7a5 f1e2 a5a4"},  // after the book's own move
      {e4, 0, 3, "e2e4"},
      // The third ply would end the game by the fifty-move rule: every try stops after two,
      // and the longest is kept.
      {{"4k3/8/8/8/8/8/8/R3K3 w - - 97 80", {}}, 4, 5, "a1a5 e8f7"},
      {{"4k3/8/8/8/8/8/8/R3K3 w - - 99 80", {}}, 4, 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opening.fen + " " + moves_text(c.opening) + " seed " + std::to_string(c.seed));
    const opening_t line = extend_randomly(c.opening, c.plies, c.seed);
    EXPECT_EQ(line.fen, c.opening.fen);
    EXPECT_EQ(moves_text(line), c.moves);
  }
}

}  // namespace
}  // namespace orvane::match
