// The position as the interface gives it, over pipes: the FEN's halfmove clock in the
// search and at the tablebase root, and a refused "position" that leaves nothing to play.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/search_lines.h"

namespace orvane {
namespace {

using testing_support::engine_process;
using ::testing_support::parse_info;

class FenRulesProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.read_line().has_value());  // banner, echoes
  }

  std::vector<std::string> reply_to(const std::string& line) {
    engine.send_line(line);
    return engine.until_ready();
  }

  // Everything the search printed, its "bestmove" line last.
  std::vector<std::string> search(const std::string& go) {
    engine.send_line(go);
    return engine.read_until("bestmove", 60000);
  }

  engine_process engine{ORVANE_EXE};
};

enum class score_kind { exact, winning };

struct clock_case {
  std::vector<std::string> options;  // setoption lines sent first
  const char* fen;
  const char* go;
  score_kind kind;
  const char* score;                   // for exact: the final report's score
  std::vector<std::string> best_moves;  // the moves allowed; empty: any
};

// A clock near the rule makes every quiet move that does not reset it a draw, unless it
// mates; the same position with a fresh clock is an ordinary win.
TEST_F(FenRulesProtocol, HalfmoveClockOfTheFenDecidesTheScore) {
  const std::string tables = std::string("setoption name SyzygyPath value ") + ORVANE_TEST_SYZYGY_DIR;
  const std::string rule_off = "setoption name Syzygy50MoveRule value false";
  const clock_case cases[] = {
      // the queen mates in a few, but its first move would draw: only the pawn resets
      {{}, "6k1/7p/8/8/8/8/P7/3Q2K1 w - - 99 80", "go depth 12", score_kind::winning, "",
       {"a2a3", "a2a4"}},
      {{}, "6k1/7p/8/8/8/8/P7/3Q2K1 w - - 0 80", "go depth 8", score_kind::winning, "", {}},
      // no pawn, nothing to take: every move draws
      {{}, "8/8/8/4k3/8/8/8/R3K3 w - - 99 80", "go depth 12", score_kind::exact, "cp 0", {}},
      {{}, "8/8/8/4k3/8/8/8/R3K3 w - - 250 80", "go depth 12", score_kind::exact, "cp 0", {}},
      {{}, "8/8/8/4k3/8/8/8/R3K3 w - - 0 80", "go depth 12", score_kind::winning, "", {}},
      // a mate on the last reversible ply, or past it, still mates
      {{}, "6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 70", "go depth 5", score_kind::exact, "mate 1",
       {"a1a8"}},
      {{}, "6k1/5ppp/8/8/8/8/8/R5K1 w - - 150 70", "go depth 5", score_kind::exact, "mate 1",
       {"a1a8"}},
      // the tablebase root ranks its moves with the clock given
      {{tables}, "8/8/8/4k3/8/8/8/R3K3 w - - 99 80", "go depth 8", score_kind::exact, "cp 0", {}},
      {{tables}, "8/8/8/4k3/8/8/8/R3K3 w - - 0 80", "go depth 8", score_kind::winning, "", {}},
      {{tables, rule_off}, "8/8/8/4k3/8/8/8/R3K3 w - - 99 80", "go depth 8", score_kind::winning,
       "", {}},
  };
  for (const clock_case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + ", " + c.go);
    ASSERT_TRUE(engine.started());
    for (const std::string& option : c.options) reply_to(option);
    EXPECT_TRUE(reply_to(std::string("position fen ") + c.fen).empty());
    const std::vector<std::string> out = search(c.go);
    ASSERT_GE(out.size(), 2u);
    const auto last = parse_info(out[out.size() - 2]);
    ASSERT_TRUE(last.has_value()) << out[out.size() - 2];
    if (c.kind == score_kind::exact) {
      EXPECT_EQ(last->score, c.score);
    } else {
      EXPECT_TRUE(last->mate() ? last->value() > 0 : last->value() >= 300) << last->score;
    }
    const std::vector<std::string> best = ::testing_support::words(out.back());
    ASSERT_GE(best.size(), 2u) << out.back();
    if (!c.best_moves.empty()) {
      EXPECT_NE(std::find(c.best_moves.begin(), c.best_moves.end(), best[1]), c.best_moves.end())
          << out.back();
    }
    // Options stay for the next case only where it gives them again.
    if (!c.options.empty()) {
      reply_to("setoption name SyzygyPath value <empty>");
      reply_to("setoption name Syzygy50MoveRule value true");
    }
  }
}

// A mated side stays mated whatever the clock; a clock past the rule otherwise needs no
// search to be a draw of the moves that keep it running.
TEST_F(FenRulesProtocol, MatedOnTheBoardWithTheClockRunOut) {
  EXPECT_TRUE(reply_to("position fen k7/1Q6/1K6/8/8/8/8/8 b - - 120 90").empty());
  EXPECT_EQ(search("go depth 5"),
            (std::vector<std::string>{"info depth 0 score mate 0", "bestmove (none)"}));
}

struct refusal_case {
  const char* position;
  const char* reason;
};

// After a refused position, "go" plays no move of the game before it, however it is asked
// to search, until a position is set up again.
TEST_F(FenRulesProtocol, RefusedPositionPlaysNoMove) {
  const refusal_case cases[] = {
      {"position fen 4k3/8/8/8/8/8/8/P3K3 w - - 0 1", "a pawn stands on the first or last rank"},
      {"position fen 4k3/8/9/8/8/8/8/4K3 w - - 0 1", "rank 6 has more than 8 squares"},
      {"position fen 4k3/8/8/8/8/8/4K3 w - - 0 1", "the board has 7 ranks, not 8"},
      {"position fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1", "the side to move is x, not w or b"},
      {"position fen 4k3/8/8/8/8/8/8/4K3 w - - fifty 1", "the halfmove clock fifty is not a number"},
      {"position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 one moves e1e2",
       "the move number one is not a number"},
      {"position fen 4k3/8/8/8/8/8/8/8 w - -", "white has 0 kings"},
      {"position fen", "the position is empty"},
      {"position", "it takes startpos or fen"},
      {"position start moves e2e4", "it takes startpos or fen"},
  };
  const std::vector<std::string> no_position{
      "info string no valid position to search: the last one was refused", "bestmove 0000"};
  int n = 0;
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_TRUE(reply_to("position startpos moves e2e4").empty());
    EXPECT_EQ(reply_to(c.position),
              std::vector<std::string>{std::string("info string invalid position: ") + c.reason});
    EXPECT_EQ(search("go depth 3"), no_position);
    // A search that waits for "stop" or "ponderhit" waits for it here too.
    const struct {
      const char* go;
      const char* release;
    } waiting[] = {{"go infinite", "stop"},
                   {"go ponder wtime 1000 btime 1000", "ponderhit"},
                   {"go ponder wtime 1000 btime 1000", "stop"}};
    for (const auto& w : waiting) {
      EXPECT_EQ(reply_to(w.go), std::vector<std::string>{no_position[0]}) << w.go;
      EXPECT_EQ(search(w.release), std::vector<std::string>{no_position[1]}) << w.release;
    }
    // A count answers with no move, so none is printed for it either.
    EXPECT_EQ(reply_to("go perft 2"),
              std::vector<std::string>{
                  "info string no valid position to count: the last one was refused"});
    // Either way of setting up a game again is a position to search.
    EXPECT_TRUE(reply_to(n++ % 2 == 0 ? "ucinewgame" : "position startpos moves e2e4 e7e5").empty());
    const std::vector<std::string> out = search("go depth 2");
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(std::regex_match(out.back(), ::testing_support::best_move_line)) << out.back();
    EXPECT_NE(out.back(), "bestmove (none)");
  }
}

}  // namespace
}  // namespace orvane
