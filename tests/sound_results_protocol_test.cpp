// What a GUI reads off a search must be true: a mate score is a mate that exists, a depth
// cap does not switch the clock off, a tablebase win inside the tree reaches the root, a
// later MultiPV line is scored for its best play, and the last report is not printed twice.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/search_lines.h"

namespace orvane {
namespace {

using testing_support::engine_process;
using namespace ::testing_support;

// Black mates in three (b1g6 first); no mate is shorter. Pruning that gave up on White's
// replies once the first one was mated made depth 4 claim a mate in two.
constexpr const char* MATE_IN_THREE = "2r3k1/p4p2/3Rp2p/1p2P1pK/8/1P4P1/P3Q2P/1q6 b - - 0 1";
constexpr int TRUE_MATE = 3;

class SoundResults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.read_line().has_value());  // banner, echoes
  }

  // The "info" lines of one search, and whether it ended with "bestmove".
  std::vector<std::string> search(const std::string& go, bool* finished, int timeout_ms = 20000) {
    engine.send_line(go);
    auto lines = engine.read_until("bestmove", timeout_ms);
    *finished = !lines.empty() && starts(lines.back(), "bestmove");
    if (*finished) lines.pop_back();
    return lines;
  }

  std::optional<info_t> last_info(const std::vector<std::string>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (auto info = parse_info(*it)) return info;
    return std::nullopt;
  }

  engine_process engine{ORVANE_EXE};
};

TEST_F(SoundResults, NoDepthClaimsAMateShorterThanTheTrueOne) {
  for (int depth = 1; depth <= 8; ++depth) {
    engine.send_line("ucinewgame");
    engine.send_line(std::string("position fen ") + MATE_IN_THREE);
    bool finished = false;
    const auto lines = search("go depth " + std::to_string(depth), &finished);
    ASSERT_TRUE(finished) << depth;
    for (const auto& line : lines) {
      const auto info = parse_info(line);
      if (!info || !info->mate()) continue;
      EXPECT_GE(info->value(), TRUE_MATE) << "depth " << depth << ": " << line;
    }
    if (depth == 8) {
      const auto info = last_info(lines);
      ASSERT_TRUE(info.has_value());
      EXPECT_EQ(info->score, "mate 3");
    }
  }
}

// Either limit ends the search, whichever comes first. The bounds are generous: the point
// is that the search does not run on to the depth, which takes far longer.
TEST_F(SoundResults, ADepthCapKeepsTheClock) {
  struct go_case {
    const char* go;
    int within_ms;
  };
  const go_case cases[] = {
      {"go depth 30 wtime 2000 btime 2000", 2500},
      {"go depth 1000 movetime 300", 1500},
  };
  for (const auto& c : cases) {
    engine.send_line("ucinewgame");
    engine.send_line("position startpos moves e2e4 e7e5 g1f3 b8c6");
    const auto began = std::chrono::steady_clock::now();
    bool finished = false;
    const auto lines = search(c.go, &finished, 10000);
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - began)
                           .count();
    EXPECT_TRUE(finished) << c.go;
    EXPECT_LT(spent, c.within_ms) << c.go;
    const auto info = last_info(lines);
    ASSERT_TRUE(info.has_value()) << c.go;
    EXPECT_LT(info->depth, 30) << c.go;
  }
}

// White takes the pawn on d5 into a won queen-against-pawn ending of the four-piece tables;
// the root has five pieces, so only the search can find it.
TEST_F(SoundResults, ATablebaseWinOneCaptureAwayReachesTheRoot) {
  engine.send_line(std::string("setoption name SyzygyPath value ") + ORVANE_TEST_SYZYGY_DIR);
  engine.until_ready();
  engine.send_line("position fen 8/7k/8/3p4/3Q4/p7/8/6K1 w - - 0 1");
  bool finished = false;
  const auto lines = search("go depth 8", &finished);
  ASSERT_TRUE(finished);
  const auto info = last_info(lines);
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->mate());
  EXPECT_GT(info->value(), 20000) << "not reported as a tablebase win: " << info->score;
  EXPECT_GT(info->tbhits, 0u);
}

// Black's queen on d4 hangs to the knight: every White move but f3d4 leaves a queen against
// a knight. A later line's score is exact like the first's and the weak levels choose by it,
// so none may come out above 0. History pruning on the principal variation once scored
// h2h3 d4d1 g1h2 d1h1 at depth 4 as if Black's only reply were the check that drops the
// queen.
TEST_F(SoundResults, EveryLineButTheQueenCaptureScoresAsLosingIt) {
  constexpr const char* HANGING_QUEEN = "6k1/5ppp/8/8/3q4/5N2/5PPP/6K1 w - - 0 1";
  engine.send_line("setoption name MultiPV value 4");
  for (const char* nnue : {"false", "true"}) {
    engine.send_line(std::string("setoption name Use NNUE value ") + nnue);
    engine.until_ready();
    for (int depth = 1; depth <= 8; ++depth) {
      engine.send_line("ucinewgame");
      engine.send_line(std::string("position fen ") + HANGING_QUEEN);
      bool finished = false;
      const auto lines = search("go depth " + std::to_string(depth), &finished);
      ASSERT_TRUE(finished) << "nnue " << nnue << " depth " << depth;
      int other_lines = 0;
      for (const auto& line : lines) {
        const auto info = parse_info(line);
        if (!info || info->pv.empty() || info->pv[0] == "f3d4") continue;
        other_lines += 1;
        EXPECT_LE(info->value(), 0) << "nnue " << nnue << ": " << line;
      }
      EXPECT_GE(other_lines, 3) << "nnue " << nnue << " depth " << depth;
    }
  }
}

TEST_F(SoundResults, TheLastReportIsNotPrintedTwice) {
  for (const char* go : {"go depth 6", "go depth 3"}) {
    engine.send_line("position startpos moves d2d4");
    bool finished = false;
    const auto lines = search(go, &finished);
    ASSERT_TRUE(finished) << go;
    ASSERT_GE(lines.size(), 2u) << go;
    EXPECT_NE(lines[lines.size() - 1], lines[lines.size() - 2]) << go;
  }
}

}  // namespace
}  // namespace orvane
