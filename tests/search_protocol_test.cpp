// Searches driven over pipes the way a GUI drives them: the "info" and "bestmove" lines,
// the limits of "go", "stop", "ponderhit", several threads, commands sent during a search,
// "quit" while searching, and the bench signature.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/bitboard.h"
#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "movegen/gen.h"
#include "support/engine_process.h"
#include "support/record.h"
#include "support/search_lines.h"

namespace orvane {
namespace {

using testing_support::engine_process;
using namespace ::testing_support;

// Node count of "bench 7 6": the first six bench positions to depth 7, one thread. It is
// the same on every build; a change to the search or the evaluation changes it, and then
// this number is updated with the new count (and the commit says why).
constexpr unsigned long long BENCH_7_6_NODES = 39321;

struct search_output {
  std::vector<std::string> lines;
  std::string best;
  std::string ponder;
  bool finished = false;
};

class SearchProtocol : public ::testing::Test {
 protected:
  void SetUp() override { start(engine); }

  static void start(engine_process& e) {
    ASSERT_TRUE(e.started());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(e.read_line().has_value());  // banner, echoes
  }

  // Everything up to the "bestmove" line, each line checked against the formats.
  static search_output read_search(engine_process& e, int timeout_ms = 20000) {
    search_output out;
    out.lines = e.read_until("bestmove", timeout_ms);
    for (const auto& line : out.lines) {
      std::smatch m;
      if (std::regex_match(line, m, best_move_line)) {
        out.finished = true;
        out.best = m[1];
        out.ponder = m[2];
      } else {
        EXPECT_TRUE(std::regex_match(line, info_line) || std::regex_match(line, current_move_line) ||
                    std::regex_match(line, no_move_line))
            << line;
      }
    }
    return out;
  }

  static int count_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) n += starts(l, prefix);
    return n;
  }

  // Waits for the first "info" line, so that the search is known to be running.
  static void wait_for_info(engine_process& e) {
    auto line = e.read_line(20000);
    ASSERT_TRUE(line.has_value());
    ASSERT_TRUE(starts(*line, "info depth")) << *line;
  }

  static std::optional<unsigned long long> bench_nodes(const std::vector<std::string>& lines) {
    std::smatch m;
    const std::regex bench_line(R"(bench: (\d+) nodes (\d+) nps)");
    if (lines.empty() || !std::regex_match(lines.back(), m, bench_line)) return std::nullopt;
    return std::stoull(m[1]);
  }

  engine_process engine{ORVANE_EXE};
};

TEST_F(SearchProtocol, GoDepthReportsEveryIterationAndPlaysALegalMove) {
  const std::string fen = std::string(initial_fen) + " moves e2e4 c7c5 g1f3";
  engine.send_line("position fen " + fen);
  engine.send_line("go depth 6");
  auto out = read_search(engine);
  ASSERT_TRUE(out.finished);

  int last_depth = 0;
  unsigned long long last_nodes = 0;
  std::vector<std::string> last_pv;
  for (const auto& line : out.lines) {
    std::smatch m;
    if (!std::regex_match(line, m, info_line)) continue;
    const int depth = std::stoi(m[1]);
    const unsigned long long nodes = std::stoull(m[6]);
    EXPECT_TRUE(depth == last_depth + 1 || depth == last_depth) << line;
    EXPECT_GE(nodes, last_nodes) << line;
    EXPECT_EQ(m[9], "0");
    last_depth = depth;
    last_nodes = nodes;
    last_pv = words(m[11]);
    EXPECT_FALSE(last_pv.empty()) << line;
    EXPECT_TRUE(legal_sequence(fen, last_pv)) << line;
  }
  EXPECT_EQ(last_depth, 6);
  // Six iterations, the last not repeated; a loaded machine may add the lines that only
  // a long search prints.
  const auto iterations = std::count_if(out.lines.begin(), out.lines.end(), [](const auto& l) {
    return starts(l, "info depth") && !follows_the_clock(l);
  });
  EXPECT_EQ(iterations, 6);
  ASSERT_FALSE(last_pv.empty());
  EXPECT_EQ(out.best, last_pv[0]);
  if (last_pv.size() > 1) {
    EXPECT_EQ(out.ponder, last_pv[1]);
  }
  EXPECT_TRUE(legal_sequence(fen, {out.best}));
  if (!out.ponder.empty()) {
    EXPECT_TRUE(legal_sequence(fen, {out.best, out.ponder}));
  }
}

TEST_F(SearchProtocol, MoveTimeAndClockSearchesEndOnTheirOwn) {
  for (const char* go : {"go movetime 200", "go wtime 3000 btime 3000", "go"}) {
    engine.send_line("position fen r1bq1rk1/2p1bppp/p1np1n2/1p2p3/4P3/1BP2N2/PP1P1PPP/RNBQR1K1 w - - 1 9");
    engine.send_line(go);
    auto out = read_search(engine, 10000);
    EXPECT_TRUE(out.finished) << go;
    // A fixed move time ends when it is spent, at whatever depth.
    if (std::string(go) == "go movetime 200") continue;
    // A clock that can afford it, or no clock at all, never stops a search before
    // iteration 4 has reported.
    std::smatch m;
    ASSERT_GE(out.lines.size(), 2u) << go;
    const std::string& final_info = out.lines[out.lines.size() - 2];
    ASSERT_TRUE(std::regex_match(final_info, m, info_line)) << final_info;
    EXPECT_GE(std::stoi(m[1]), 4) << go;
  }
}

// "time" of the last info line before "bestmove".
std::optional<int> last_reported_time(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::smatch m;
    if (std::regex_match(*it, m, info_line)) return std::stoi(m[10]);
  }
  return std::nullopt;
}

// A fixed move time is spent, less the Move Overhead, before the answer: not cut short once
// a few iterations are done. The upper bound only says that the answer comes.
TEST_F(SearchProtocol, MoveTimeIsSpent) {
  const std::string fen = "r1bq1rk1/2p1bppp/p1np1n2/1p2p3/4P3/1BP2N2/PP1P1PPP/RNBQR1K1 w - - 1 9";
  for (const char* overhead : {"10", "0"}) {
    engine.send_line(std::string("setoption name Move Overhead value ") + overhead);
    EXPECT_EQ(engine.read_line().value_or(""), std::string("move_overhead=") + overhead);
    engine.send_line("position fen " + fen);
    engine.send_line("go movetime 100");
    const auto out = read_search(engine, 10000);
    ASSERT_TRUE(out.finished) << overhead;
    EXPECT_TRUE(legal_sequence(fen, {out.best})) << overhead;
    const auto time = last_reported_time(out.lines);
    ASSERT_TRUE(time.has_value()) << overhead;
    EXPECT_GE(*time, 50) << overhead;
  }
}

// A clock too short for the minimum depth, or one the overhead eats up, still gets a legal
// move at once; "at once" here only means within a bound that shows the search ended.
TEST_F(SearchProtocol, TinyClocksAnswerWithALegalMove) {
  struct tiny_case {
    const char* threads;
    const char* overhead;
    const char* fen;
    const char* go;
  };
  const char* middlegame = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";
  const char* endgame = "8/5pk1/6p1/3Q4/7P/6P1/q4PK1/8 b - - 0 1";
  const tiny_case cases[] = {
      {"1", "10", middlegame, "go wtime 20 btime 20"},
      {"1", "10", endgame, "go wtime 20 btime 20"},
      {"1", "10", middlegame, "go wtime 1 btime 1"},
      {"1", "10", middlegame, "go wtime 20 btime 20 winc 10 binc 10"},
      {"1", "10", middlegame, "go wtime 30 btime 30 movestogo 1"},
      {"1", "10", middlegame, "go movetime 5"},
      {"1", "5000", middlegame, "go wtime 1000 btime 1000"},
      {"4", "10", middlegame, "go wtime 20 btime 20"},
      {"4", "10", endgame, "go wtime 50 btime 50"},
  };
  for (const auto& c : cases) {
    engine.send_line(std::string("setoption name Threads value ") + c.threads);
    engine.send_line(std::string("setoption name Move Overhead value ") + c.overhead);
    engine.until_ready();
    engine.send_line(std::string("position fen ") + c.fen);
    engine.send_line(c.go);
    const auto out = read_search(engine, 10000);
    ASSERT_TRUE(out.finished) << c.go << " on " << c.fen;
    EXPECT_TRUE(legal_sequence(c.fen, {out.best})) << c.go << " on " << c.fen;
  }
}

TEST_F(SearchProtocol, MateScoresAndPositionsWithoutAMove) {
  struct mate_case {
    const char* fen;
    const char* score;  // of the final report
    bool has_move;
  };
  const mate_case cases[] = {
      {"k7/8/2K5/8/8/8/8/7R w - - 0 1", "mate 2", true},  // Kb6 Kb8 Rh8
      {"k7/8/1K6/8/8/8/8/7R b - - 0 1", "mate -1", true},
      {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", "mate 0", false},  // mated on the board
      {"k7/8/1Q6/8/8/8/8/K7 b - - 0 1", "cp 0", false},     // stalemate
  };
  for (const auto& c : cases) {
    engine.send_line(std::string("position fen ") + c.fen);
    engine.send_line("go depth 5");
    auto out = read_search(engine);
    ASSERT_TRUE(out.finished) << c.fen;
    if (c.has_move) {
      std::smatch m;
      const std::string& final_info = out.lines[out.lines.size() - 2];
      ASSERT_TRUE(std::regex_match(final_info, m, info_line)) << final_info;
      EXPECT_EQ(m[4], c.score) << c.fen;
      EXPECT_TRUE(legal_sequence(c.fen, {out.best})) << c.fen;
    } else {
      // Nothing to search: one line that says why, and no move to play.
      const std::vector<std::string> expected{std::string("info depth 0 score ") + c.score,
                                              "bestmove (none)"};
      EXPECT_EQ(out.lines, expected) << c.fen;
    }
  }
}

TEST_F(SearchProtocol, InfiniteSearchAnswersIsreadyAndStopsOnStop) {
  engine.send_line("go infinite");
  wait_for_info(engine);
  EXPECT_EQ(count_starting(engine.until_ready(), "bestmove"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count_starting(engine.until_ready(), "bestmove"), 0);
  // "bestmove" is out before the loop reads the next line.
  engine.send_line("stop");
  auto lines = engine.until_ready();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines.back(), best_move_line)) << lines.back();
  EXPECT_EQ(count_starting(lines, "bestmove"), 1);
  // A second "stop" finds nothing to stop.
  engine.send_line("stop");
  EXPECT_TRUE(engine.until_ready().empty());
}

TEST_F(SearchProtocol, PonderSearchWaitsForPonderhitOrStop) {
  for (const char* ending : {"ponderhit", "stop"}) {
    engine.send_line("position startpos moves d2d4 d7d5");
    // Depth-limited: the main worker finishes at once, then the search waits.
    engine.send_line("go ponder depth 3");
    auto lines = engine.read_until("info depth 3", 10000);
    ASSERT_FALSE(lines.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count_starting(engine.until_ready(), "bestmove"), 0) << ending;
    engine.send_line(ending);
    lines = engine.until_ready();
    ASSERT_EQ(lines.size(), 1u) << ending;
    EXPECT_TRUE(legal_sequence(std::string(initial_fen) + " moves d2d4 d7d5", {words(lines[0])[1]}))
        << lines[0];
  }
}

TEST_F(SearchProtocol, PonderhitDuringTheSearchHandsItToTheClock) {
  engine.send_line("position startpos");
  engine.send_line("go ponder wtime 600 btime 600");
  wait_for_info(engine);
  engine.send_line("ponderhit");
  // The loop goes on at once; the search ends by its own limits, maybe before "readyok".
  const auto lines = engine.until_ready();
  if (count_starting(lines, "bestmove") == 0) {
    EXPECT_TRUE(read_search(engine, 10000).finished);
  }
}

// A new "go" ends the running search at once, even one that would end by itself but only
// after hours: the loop must not sit waiting, deaf to "isready", "stop" and "quit".
TEST_F(SearchProtocol, GoDuringASearchStopsItFirst) {
  for (const char* first : {"go infinite", "go ponder", "go depth 99", "go movetime 100000000"}) {
    engine.send_line("position startpos");
    engine.send_line(first);
    wait_for_info(engine);
    engine.send_line("go depth 2");
    auto out = read_search(engine);  // the first search's answer
    EXPECT_TRUE(out.finished) << first;
    out = read_search(engine);       // the second search
    ASSERT_TRUE(out.finished) << first;
    EXPECT_EQ(count_starting(out.lines, "info depth 2"), 1) << first;
  }
}

TEST_F(SearchProtocol, CommandsThatChangeTheEngineStopTheSearchFirst) {
  struct command_case {
    const char* line;
    std::string first_reply;  // prefix of the first line after "bestmove", "" = none
  };
  const command_case cases[] = {
      {"position startpos moves e2e4", ""},
      {"position fen 4k3/8/8/8/8/8/8/R3K3 w - - 0 1", ""},
      {"ucinewgame", ""},
      {"setoption name Hash value 2", "hash=2MB"},
      {"setoption name Threads value 3", "threads=3"},
      {"setoption name Ponder value true", "ponder=1"},
      {"perft 2", "perft(2)=400"},
      {"print", ""},
      {"bench 1 2", "bench time"},
  };
  for (const auto& c : cases) {
    engine.send_line("position startpos");
    engine.send_line("go infinite");
    wait_for_info(engine);
    engine.send_line(c.line);
    auto lines = engine.until_ready(20000);
    // A count answers from its own thread, maybe after "readyok".
    if (starts(c.line, "perft") &&
        std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return starts(l, c.first_reply); })) {
      const auto count = engine.read_until(c.first_reply);
      lines.insert(lines.end(), count.begin(), count.end());
    }
    size_t i = 0;
    while (i < lines.size() && starts(lines[i], "info depth")) ++i;
    ASSERT_LT(i, lines.size()) << c.line;
    EXPECT_TRUE(std::regex_match(lines[i], best_move_line)) << c.line << ": " << lines[i];
    ++i;
    if (c.first_reply.empty()) {
      const size_t board_lines = std::string(c.line) == "print" ? 14 : 0;
      EXPECT_EQ(lines.size() - i, board_lines) << c.line;
    } else {
      ASSERT_LT(i, lines.size()) << c.line;
      EXPECT_TRUE(starts(lines[i], c.first_reply)) << c.line << ": " << lines[i];
    }
  }
  // The engine is whole afterwards, on three threads.
  engine.send_line("position startpos moves e2e4");
  engine.send_line("go depth 5");
  auto out = read_search(engine);
  ASSERT_TRUE(out.finished);
  EXPECT_TRUE(legal_sequence(std::string(initial_fen) + " moves e2e4", {out.best}));
}

TEST_F(SearchProtocol, FourThreadsSearch) {
  engine.send_line("setoption name Threads value 4");
  EXPECT_EQ(engine.read_line().value_or(""), "threads=4");
  const std::string fen = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";
  engine.send_line("position fen " + fen);
  for (const char* go : {"go depth 8", "go movetime 150"}) {
    engine.send_line(go);
    auto out = read_search(engine);
    ASSERT_TRUE(out.finished) << go;
    EXPECT_TRUE(legal_sequence(fen, {out.best})) << go;
  }
  engine.send_line("go infinite");
  wait_for_info(engine);
  engine.send_line("stop");
  EXPECT_TRUE(read_search(engine).finished);
}

// A script that sends "go" and "quit" at once still reads the answer.
TEST_F(SearchProtocol, QuitDuringASearchStopsItWithABestMove) {
  for (const char* threads : {"1", "4"}) {
    engine_process e{ORVANE_EXE};
    start(e);
    e.send_line(std::string("setoption name Threads value ") + threads);
    e.send_line("go infinite");
    e.read_line();  // the echo
    wait_for_info(e);
    e.send_line("quit");
    const auto lines = e.read_until("bestmove");
    ASSERT_FALSE(lines.empty()) << threads;
    EXPECT_TRUE(std::regex_match(lines.back(), best_move_line)) << threads << ": " << lines.back();
    EXPECT_EQ(e.wait_exit(), 0) << threads;
  }
}

// Start-up, iterations and bench of a signature: the same nodes on every build.
TEST_F(SearchProtocol, BenchFromTheCommandLineGivesTheSignature) {
  engine_process bench{ORVANE_EXE, {"bench", "7", "6"}};
  auto lines = bench.read_until("bench:", 60000);
  const auto nodes = bench_nodes(lines);
  ASSERT_TRUE(nodes.has_value());
  EXPECT_EQ(*nodes, BENCH_7_6_NODES);
  EXPECT_EQ(bench.wait_exit(), 0);
}

TEST_F(SearchProtocol, BenchIsReproducibleAcrossSearchesAndNewGames) {
  engine.send_line("bench 5 3");
  const auto first = bench_nodes(engine.read_until("bench:", 60000));
  ASSERT_TRUE(first.has_value());
  // Another search leaves its table, killers and histories behind...
  engine.send_line("position fen 2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 0 12");
  engine.send_line("go depth 7");
  ASSERT_TRUE(read_search(engine).finished);
  // ...which a new game clears.
  engine.send_line("ucinewgame");
  engine.send_line("bench 5 3");
  const auto second = bench_nodes(engine.read_until("bench:", 60000));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The workers bring their own stack: a small default one (here 64 KB) does not hold the
// deeper lines of a search, and the engine would crash without it.
TEST_F(SearchProtocol, WorkersDoNotDependOnTheDefaultStackSize) {
  engine_process small{"/bin/sh", {"-c", "ulimit -s 64 && exec \"$0\"", ORVANE_EXE}};
  start(small);
  small.send_line("position fen 8/6k1/6p1/3Q4/7P/6P1/q4PK1/8 b - - 0 1");
  small.send_line("go depth 13");
  EXPECT_TRUE(read_search(small).finished);
  small.send_line("quit");
  EXPECT_EQ(small.wait_exit(), 0);
}
#endif

}  // namespace
}  // namespace orvane
