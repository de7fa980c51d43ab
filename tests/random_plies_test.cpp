// The random plies after an opening that "genfens" and the match tool's games share: what a
// line may hold, where it must stop, and that a seed replays it.
#include "openings/random_plies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/make.h"
#include "board/position.h"
#include "movegen/gen.h"
#include "support/record.h"

namespace orvane {
namespace {

using ::testing_support::new_record;

std::string fen_of(const search_data_t* sd) {
  char text[FEN_BYTES];
  write_fen(sd->pos, 1, text);
  return text;
}

TEST(GameOver, ByTheRulesOfAGame) {
  struct case_t {
    const char* position;
    bool over;
  };
  const case_t cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
      {"3R2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 1 1", true},  // checkmate
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", true},         // stalemate
      {"8/8/4k3/8/8/4K3/8/8 w - - 0 1", true},          // bare kings
      {"8/8/4k3/8/8/4K3/8/4N3 w - - 0 1", true},        // one knight
      {"8/2b5/4k3/8/8/4K3/8/2B1B3 w - - 0 1", true},    // bishops on one colour
      {"8/8/4k3/8/8/4K3/8/3BB3 w - - 0 1", false},      // bishops on both
      {"8/8/4k3/8/8/4K3/8/3NN3 w - - 0 1", false},      // two knights can mate
      {"4k3/8/8/8/8/8/8/R3K3 w - - 99 80", false},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 100 80", true},  // the fifty-move rule
      // The start position once more: seen twice before, a third time now.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves g1f3 g8f6 f3g1 f6g8 "
       "g1f3 g8f6 f3g1 f6g8",
       true},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves g1f3 g8f6 f3g1 f6g8",
       false},  // twice is not yet a draw
      // A pawn move between: the positions before it cannot come back.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves g1f3 g8f6 f3g1 f6g8 "
       "e2e3 e7e6 g1f3 g8f6 f3g1 f6g8",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    auto sd = new_record();
    ASSERT_TRUE(read_fen(sd.get(), c.position));
    EXPECT_EQ(game_over(sd.get()), c.over);
  }
}

// Over many seeds: each ply legal and not losing the moved piece by exchange, no line
// passing through or ending at a finished game, and the record left at the line's end.
TEST(RandomPlies, LinesAreLegalSafeAndNeverEndTheGame) {
  struct case_t {
    const char* position;
    int plies;
  };
  const case_t cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 12},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 8},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 30},
      {"7k/8/8/8/8/8/3n4/4K3 w - - 0 1", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    for (u64 seed = 0; seed < 100; ++seed) {
      auto sd = new_record();
      ASSERT_TRUE(read_fen(sd.get(), c.position));
      random_t random{seed};
      move_t line[32] = {};
      ASSERT_LE(c.plies, 32);
      const int played = play_random_plies(sd.get(), c.plies, &random, line);
      ASSERT_GE(played, 0);
      ASSERT_LE(played, c.plies);
      const std::string reached = fen_of(sd.get());

      auto replay = new_record();
      ASSERT_TRUE(read_fen(replay.get(), c.position));
      for (int i = 0; i < played; ++i) {
        position_t before = *replay->pos;
        move_t legal[MAX_MOVES];
        const int count = orvane::legal_moves(replay->pos, legal);
        ASSERT_NE(std::find(legal, legal + count, line[i]), legal + count)
            << "ply " << i << " seed " << seed;
        EXPECT_GE(SEE(&before, line[i], 1), 0) << "ply " << i << " seed " << seed;
        make_move_rev(replay.get(), line[i]);
        EXPECT_FALSE(game_over(replay.get())) << "ply " << i << " seed " << seed;
      }
      EXPECT_EQ(fen_of(replay.get()), reached) << "seed " << seed;
    }
  }
}

// A drawn move that would end the game is not played and ends the line there: never the
// first ply of a line, and some seed draws it first and plays nothing.
TEST(RandomPlies, AMoveThatWouldEndTheGameEndsTheLine) {
  struct case_t {
    const char* position;
    const char* ending;  // the move that finishes the game; "" where every move does
  };
  const case_t cases[] = {
      {"4k3/8/8/8/8/8/8/R3K3 w - - 99 80", ""},           // the fifty-move count runs out
      {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8"},  // mate
      {"7k/8/8/8/8/8/3n4/4K3 w - - 0 1", "e1d2"},          // bare kings
      // The start position a third time.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves g1f3 g8f6 f3g1 f6g8 "
       "g1f3 g8f6 f3g1",
       "f6g8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    auto start = new_record();
    ASSERT_TRUE(read_fen(start.get(), c.position));
    const move_t ending = *c.ending ? legal_move_named(start->pos, c.ending) : 0;
    ASSERT_TRUE(*c.ending == '\0' || ending != 0);
    int none_played = 0;
    for (u64 seed = 0; seed < 200; ++seed) {
      auto sd = new_record();
      read_fen(sd.get(), c.position);
      random_t random{seed};
      move_t line[4] = {};
      const int played = play_random_plies(sd.get(), 4, &random, line);
      if (ending == 0) {
        EXPECT_EQ(played, 0) << "seed " << seed;
      } else if (played > 0) {
        EXPECT_NE(line[0], ending) << "seed " << seed;
      }
      none_played += played == 0;
    }
    EXPECT_GT(none_played, 0);
  }
}

TEST(RandomPlies, TheSeedReplaysTheLine) {
  const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const auto line_of = [&](u64 seed) {
    auto sd = new_record();
    read_fen(sd.get(), start);
    random_t random{seed};
    move_t line[10] = {};
    const int played = play_random_plies(sd.get(), 10, &random, line);
    return std::vector<move_t>(line, line + played);
  };
  EXPECT_EQ(line_of(5), line_of(5));
  EXPECT_NE(line_of(5), line_of(6));
  EXPECT_EQ(line_of(5).size(), 10u);
  // Zero plies: nothing played, nothing drawn.
  auto sd = new_record();
  read_fen(sd.get(), start);
  random_t random{9};
  EXPECT_EQ(play_random_plies(sd.get(), 0, &random, nullptr), 0);
  EXPECT_EQ(random.state, 9u);
}

}  // namespace
}  // namespace orvane
