// What analysts, puzzle solvers and testers ask of a search, driven over pipes the way a
// GUI drives it: several lines, node and mate limits, a choice of root moves, the bound
// tags, depths, table use and current move in the reports, and answers that wait for
// "stop" or "ponderhit".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/position.h"
#include "support/engine_process.h"
#include "support/search_lines.h"

namespace orvane {
namespace {

using testing_support::engine_process;
using namespace ::testing_support;

constexpr const char* MIDDLEGAME = "r1bq1rk1/2p1bppp/p1np1n2/1p2p3/4P3/1BP2N2/PP1P1PPP/RNBQR1K1 w - - 1 9";
constexpr const char* FREE_QUEEN = "4k3/8/8/3q4/4P3/8/8/R3K3 w - - 0 1";  // exd5 wins it
constexpr const char* TWO_MOVES = "k7/8/8/8/8/8/8/K6r w - - 0 1";  // Ka2 or Kb2, nothing else
constexpr const char* MATED = "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1";
constexpr const char* STALEMATED = "k7/8/1Q6/8/8/8/8/K7 b - - 0 1";

struct search_t {
  std::vector<info_t> infos;           // the lines with a score, in order
  std::vector<info_t> currmoves;       // depth, pv = {move}, multipv = move number
  std::vector<std::string> strings;    // "info string" texts
  std::vector<std::string> lines;      // everything, "bestmove" last
  std::string best, ponder;
  bool finished = false;

  const info_t& last() const { return infos.back(); }
  // The iterations' reports: the lines with an exact score, and the final report of an
  // abandoned iteration when there is one. (A search that has run a second also reports its
  // failed windows as they come.)
  std::vector<info_t> iterations() const {
    std::vector<info_t> exact;
    for (const auto& info : infos)
      if (info.bound.empty()) exact.push_back(info);
    return exact;
  }
};

class Analysis : public testing::Test {
 protected:
  void SetUp() override { start(engine); }

  static void start(engine_process& e) {
    ASSERT_TRUE(e.started());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(e.read_line().has_value());  // banner, echoes
  }

  // Everything up to "bestmove", each line one of the forms a search prints; earlier lines
  // of the same search, when some have been read already.
  static search_t read_search(engine_process& e, int timeout_ms = 30000,
                              std::vector<std::string> read = {}) {
    search_t out;
    out.lines = std::move(read);
    for (auto& line : e.read_until("bestmove", timeout_ms)) out.lines.push_back(line);
    for (const auto& line : out.lines) {
      std::smatch m;
      if (const auto info = parse_info(line)) {
        out.infos.push_back(*info);
      } else if (std::regex_match(line, m, current_move_line)) {
        info_t c;
        c.depth = std::stoi(m[1]);
        c.pv = {m[2]};
        c.multipv = std::stoi(m[3]);
        out.currmoves.push_back(c);
      } else if (starts(line, "info string ")) {
        out.strings.push_back(line.substr(12));
      } else if (std::regex_match(line, m, best_move_line)) {
        out.finished = true;
        out.best = m[1];
        out.ponder = m[2];
      } else {
        EXPECT_TRUE(std::regex_match(line, no_move_line)) << line;
      }
    }
    return out;
  }

  search_t search(const std::string& fen, const std::string& go, engine_process* e = nullptr) {
    engine_process& to = e != nullptr ? *e : engine;
    to.send_line("position fen " + fen);
    to.send_line(go);
    search_t out = read_search(to);
    EXPECT_TRUE(out.finished) << fen << " " << go;
    return out;
  }

  void set_option(const std::string& name, const std::string& value, const std::string& echo) {
    engine.send_line("setoption name " + name + " value " + value);
    EXPECT_EQ(engine.read_line().value_or("(nothing)"), echo);
  }

  // The reports of several lines grouped, consecutive lines numbered 1, 2, ..., the final
  // report included; the reports of failed windows left out.
  static std::vector<std::vector<info_t>> reports(const std::vector<info_t>& infos) {
    std::vector<std::vector<info_t>> groups;
    for (const auto& info : infos) {
      if (!info.bound.empty()) continue;
      if (info.multipv <= 1) groups.emplace_back();
      if (!groups.empty()) groups.back().push_back(info);
    }
    return groups;
  }

  engine_process engine{ORVANE_EXE};
};

// ---------------------------------------------------------------------------------------
// Several lines

TEST_F(Analysis, SeveralLinesComeBestFirstWithDistinctMoves) {
  set_option("MultiPV", "3", "multipv=3");
  const search_t out = search(MIDDLEGAME, "go depth 9");
  const auto groups = reports(out.infos);
  ASSERT_EQ(groups.size(), 9u);  // nine iterations, the last not repeated
  for (std::size_t d = 0; d < groups.size(); ++d) {
    SCOPED_TRACE("report " + std::to_string(d + 1));
    const auto& lines = groups[d];
    ASSERT_EQ(lines.size(), 3u);
    std::set<std::string> first_moves;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(lines[k].multipv, int(k + 1));
      EXPECT_EQ(lines[k].depth, int(std::min<std::size_t>(d + 1, 9)));
      ASSERT_FALSE(lines[k].pv.empty());
      EXPECT_TRUE(legal_sequence(MIDDLEGAME, lines[k].pv)) << lines[k].pv[0];
      first_moves.insert(lines[k].pv[0]);
      if (k > 0) {
        EXPECT_LE(lines[k].value(), lines[k - 1].value());
      }
    }
    EXPECT_EQ(first_moves.size(), 3u);
  }
  const info_t& best = groups.back()[0];
  EXPECT_EQ(out.best, best.pv[0]);
  if (best.pv.size() > 1) {
    EXPECT_EQ(out.ponder, best.pv[1]);
  }

  // Back to one line: no line numbers.
  set_option("MultiPV", "1", "multipv=1");
  for (const auto& info : search(MIDDLEGAME, "go depth 5").infos) EXPECT_EQ(info.multipv, 0);
}

// The second line is the best of the rest, not a near copy of the first.
TEST_F(Analysis, TheNextLineLeavesOutTheMovesAlreadyChosen) {
  set_option("MultiPV", "2", "multipv=2");
  const search_t out = search(FREE_QUEEN, "go depth 8");
  const auto groups = reports(out.infos);
  ASSERT_FALSE(groups.empty());
  const auto& final_lines = groups.back();
  ASSERT_EQ(final_lines.size(), 2u);
  EXPECT_EQ(final_lines[0].pv[0], "e4d5");
  EXPECT_EQ(out.best, "e4d5");
  EXPECT_GT(final_lines[0].value(), 400);  // a rook and a pawn up
  EXPECT_LT(final_lines[1].value(), final_lines[0].value() - 500);
}

TEST_F(Analysis, NoMoreLinesThanMovesToSearch) {
  struct lines_case {
    const char* fen;
    const char* go;
    std::set<std::string> moves;  // the first moves of the lines
  };
  const lines_case cases[] = {
      {TWO_MOVES, "go depth 6", {"a1a2", "a1b2"}},
      {initial_fen, "go depth 6 searchmoves e2e4 d2d4 g1f3", {"e2e4", "d2d4", "g1f3"}},
  };
  set_option("MultiPV", "5", "multipv=5");
  for (const char* threads : {"1", "3"}) {
    set_option("Threads", threads, std::string("threads=") + threads);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.fen) + " " + c.go + " on " + threads + " threads");
      const search_t out = search(c.fen, c.go);
      for (const auto& lines : reports(out.infos)) {
        std::set<std::string> first_moves;
        for (const auto& line : lines) first_moves.insert(line.pv.at(0));
        EXPECT_EQ(first_moves, c.moves);
        EXPECT_EQ(lines.size(), c.moves.size());
      }
      EXPECT_EQ(out.best, reports(out.infos).back().at(0).pv.at(0));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Node limits

// What a search's iterations found, without what depends on the clock (times, and the
// reports a search shows only once it has run a second).
std::vector<std::string> found(const search_t& out) {
  std::vector<std::string> done;
  for (const info_t& info : out.iterations()) {
    std::string line = std::to_string(info.depth) + " " + info.score + " " +
                       std::to_string(info.nodes);
    for (const auto& move : info.pv) line += " " + move;
    done.push_back(line);
  }
  return done;
}

TEST_F(Analysis, NodeLimitGivesTheSameAnswerEveryTime) {
  constexpr unsigned long long limit = 25000;
  const std::string go = "go nodes " + std::to_string(limit);
  engine.send_line("ucinewgame");
  const search_t first = search(MIDDLEGAME, go);
  ASSERT_FALSE(first.infos.empty());
  // Not cut short by the clock "go" does not give, and stopped near the count.
  EXPECT_GE(first.last().depth, 6);
  EXPECT_GE(first.last().nodes, limit);
  EXPECT_LT(first.last().nodes, limit + 2000);

  // Other searches leave a table and histories behind, which a new game clears.
  for (int round = 0; round < 2; ++round) {
    search("2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 0 12", "go depth 7");
    engine.send_line("ucinewgame");
    const search_t again = search(MIDDLEGAME, go);
    EXPECT_EQ(again.best, first.best);
    EXPECT_EQ(again.last().nodes, first.last().nodes);
    EXPECT_EQ(found(again), found(first));
  }
  // Another process searches the same tree.
  engine_process other{ORVANE_EXE};
  start(other);
  const search_t there = search(MIDDLEGAME, go, &other);
  EXPECT_EQ(there.best, first.best);
  EXPECT_EQ(there.last().nodes, first.last().nodes);
}

TEST_F(Analysis, NodeLimitCountsEveryWorkerAndGivesWayToTheClock) {
  set_option("Threads", "4", "threads=4");
  constexpr unsigned long long limit = 60000;
  const search_t out = search(MIDDLEGAME, "go nodes " + std::to_string(limit));
  EXPECT_GE(out.last().nodes, limit);
  EXPECT_LT(out.last().nodes, 2 * limit);  // the main worker alone would see a quarter
  // With a clock the first limit reached ends the search.
  EXPECT_TRUE(search(MIDDLEGAME, "go nodes 2000000000 wtime 300 btime 300").finished);
}

// What the engine has learnt (table, pawn table, move-ordering histories) goes with the
// button: the same search then walks the same tree as after "ucinewgame".
TEST_F(Analysis, ClearHashForgetsWhatEarlierSearchesLearnt) {
  engine.send_line("ucinewgame");
  const unsigned long long fresh = search(MIDDLEGAME, "go depth 9").last().nodes;
  const unsigned long long taught = search(MIDDLEGAME, "go depth 9").last().nodes;
  EXPECT_LT(taught, fresh);
  engine.send_line("setoption name Clear Hash");
  EXPECT_EQ(search(MIDDLEGAME, "go depth 9").last().nodes, fresh);
}

// ---------------------------------------------------------------------------------------
// Mate searches

// The shortest mates as a strong engine finds them at depth 26.
TEST_F(Analysis, MateSearchStopsOnceItsMateIsProven) {
  struct mate_case {
    const char* fen;
    int moves;
    const char* first_move;  // of the only mating line, "" when there are several
  };
  const mate_case cases[] = {
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", 1, "h1h8"},
      // Shallow iterations here claim a mate in 2 that a defence refutes.
      {"3k4/8/R1K5/8/2B5/8/8/8 w - - 0 1", 3, ""},
      {"1k6/R7/8/8/K7/B7/8/8 w - - 0 1", 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    const search_t out = search(c.fen, "go mate " + std::to_string(c.moves));
    ASSERT_FALSE(out.infos.empty());
    const std::string mate = "mate " + std::to_string(c.moves);
    EXPECT_EQ(out.last().score, mate);
    // It stopped at the iteration that found the mate, whose report is the last line.
    const auto iterations = out.iterations();
    EXPECT_EQ(iterations.back().score, mate);
    EXPECT_EQ(iterations.back().depth, out.last().depth);
    EXPECT_LT(out.last().depth, 30);
    EXPECT_EQ(out.best, out.last().pv[0]);
    if (*c.first_move) {
      EXPECT_EQ(out.best, c.first_move);
    }
    EXPECT_TRUE(legal_sequence(c.fen, out.last().pv));
  }
}

TEST_F(Analysis, MateSearchGoesOnWithoutItsMate) {
  struct go_on_case {
    const char* fen;
    const char* go;
    int depth;          // reached
    const char* score;  // at the end, "" for any, "mate>" for a mate longer than asked
  };
  const go_on_case cases[] = {
      // a mate in 3, which the pruned search finds at some depth below 16
      {"3k4/8/R1K5/8/2B5/8/8/8 w - - 0 1", "go mate 2 depth 12", 12, "mate>"},
      // the side to move is the one mated
      {"k7/8/1K6/8/8/8/8/7R b - - 0 1", "go mate 1 depth 6", 6, "mate -1"},
      {MIDDLEGAME, "go mate 4 depth 7", 7, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.go);
    const search_t out = search(c.fen, c.go);
    EXPECT_EQ(out.last().depth, c.depth);
    if (std::string(c.score) == "mate>") {
      const std::string score = out.last().score;
      ASSERT_EQ(score.rfind("mate ", 0), 0u) << score;
      EXPECT_GT(std::stoi(score.substr(5)), 2) << score;
    } else if (*c.score) {
      EXPECT_EQ(out.last().score, c.score);
    }
  }
  // With a clock, the clock ends it.
  EXPECT_TRUE(search(MIDDLEGAME, "go mate 3 movetime 300").finished);
}

// ---------------------------------------------------------------------------------------
// A choice of root moves

TEST_F(Analysis, OnlyTheMovesAskedForAreSearched) {
  struct choice_case {
    const char* fen;
    const char* go;
    std::set<std::string> allowed;  // empty: every move
    std::vector<std::string> strings;
  };
  const choice_case cases[] = {
      {initial_fen, "go depth 6 searchmoves a2a3 h2h3", {"a2a3", "h2h3"}, {}},
      // the capture that wins the queen is not among them
      {FREE_QUEEN, "go depth 6 searchmoves e1f2 e4e5", {"e1f2", "e4e5"}, {}},
      {initial_fen, "go searchmoves e2e4 d2d4 wtime 1000 btime 1000", {"e2e4", "d2d4"}, {}},
      {initial_fen, "go depth 5 searchmoves e2e4 e2e5 d2d4", {"e2e4"},
       {"searchmoves: e2e5 is not a legal move, the list ends there"}},
      {FREE_QUEEN, "go depth 5 searchmoves zz", {},
       {"searchmoves: zz is not a legal move, the list ends there",
        "searchmoves names no legal move, searching every move"}},
  };
  for (const char* threads : {"1", "3"}) {
    set_option("Threads", threads, std::string("threads=") + threads);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.go) + " on " + threads + " threads");
      const search_t out = search(c.fen, c.go);
      EXPECT_EQ(out.strings, c.strings);
      for (const auto& info : out.infos) {
        ASSERT_FALSE(info.pv.empty());
        if (!c.allowed.empty()) {
          EXPECT_EQ(c.allowed.count(info.pv[0]), 1u) << info.pv[0];
        }
      }
      EXPECT_TRUE(legal_sequence(c.fen, {out.best}));
      if (!c.allowed.empty()) {
        EXPECT_EQ(c.allowed.count(out.best), 1u) << out.best;
      }
      if (c.allowed.empty()) {
        EXPECT_EQ(out.best, "e4d5");
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// What the reports say

// A search stopped by its node count inside an iteration whose root window failed shows
// the bound it has. A fail low comes below the previous iteration's score, since the
// window's bottom edge never rises. A fail high comes above it, or, once the iteration
// has failed low, above that fail low's score: a fail low pulls the window's top edge down
// to no lower than its bottom edge was. One worker stops at the same node every time, so
// the searches with limits walk the same tree as the one to depth 11, up to their stop,
// and with limits in order they meet an iteration's failures in order. The steps grow with
// the limit, and the walk ends once it has seen every kind of report, since each step is a
// search of its own and the walk's cost grows with the square of its end.
TEST_F(Analysis, ScoresFromAFailedWindowCarryTheirBound) {
  engine.send_line("ucinewgame");
  const search_t full = search(MIDDLEGAME, "go depth 11");
  std::map<int, int> score_at;
  std::map<int, unsigned long long> nodes_at;
  for (const auto& info : full.iterations()) {
    score_at[info.depth] = info.value();
    nodes_at[info.depth] = info.nodes;
  }
  std::map<std::string, int> seen;
  std::map<int, int> failed_low_at;  // the last fail low seen in each iteration
  const auto seen_all = [&] { return seen["lowerbound"] && seen["upperbound"] && seen[""]; };
  for (unsigned long long limit = 200; limit < nodes_at[11] && !seen_all();
       limit += 331 + limit / 64) {
    engine.send_line("ucinewgame");
    const search_t out = search(MIDDLEGAME, "go nodes " + std::to_string(limit));
    const info_t& last = out.last();
    ++seen[last.bound];
    if (last.bound.empty()) continue;
    SCOPED_TRACE("go nodes " + std::to_string(limit) + ": " + out.lines[out.lines.size() - 2]);
    // The stop fell inside this iteration.
    EXPECT_LT(nodes_at[last.depth - 1], limit);
    EXPECT_LE(limit, nodes_at[last.depth]);
    if (last.bound == "lowerbound") {
      const auto low = failed_low_at.find(last.depth);
      EXPECT_GT(last.value(),
                low == failed_low_at.end() ? score_at[last.depth - 1] : low->second);
    } else {
      EXPECT_LT(last.value(), score_at[last.depth - 1]);
      failed_low_at[last.depth] = last.value();
    }
  }
  EXPECT_GT(seen["lowerbound"], 0);
  EXPECT_GT(seen["upperbound"], 0);
  EXPECT_GT(seen[""], 0);
}

TEST_F(Analysis, SelectiveDepthAndTableUse) {
  set_option("Hash", "1", "hash=1MB");
  const search_t out = search(MIDDLEGAME, "go depth 11");
  unsigned long long hashfull = 0;
  for (const auto& info : out.infos) {
    EXPECT_GE(info.seldepth, info.depth);
    EXPECT_LT(info.seldepth, 128);
    EXPECT_GE(info.hashfull, hashfull);  // this search's entries only accumulate
    EXPECT_LE(info.hashfull, 1000u);
    hashfull = info.hashfull;
  }
  EXPECT_GT(hashfull, 100u);
  // A new search starts with nothing written yet.
  EXPECT_LT(search(MIDDLEGAME, "go depth 1").last().hashfull, 5u);
}

// The root moves are shown once the search has run a second, each with its number in the
// iteration's (or re-search's) order.
TEST_F(Analysis, CurrentMoveAfterTheFirstSecond) {
  struct current_case {
    const char* go;
    std::size_t moves;  // at the root
  };
  for (const current_case c : {current_case{"go infinite", 20}, current_case{"go infinite searchmoves e2e4 d2d4", 2}}) {
    SCOPED_TRACE(c.go);
    engine.send_line("position startpos");
    const auto started = std::chrono::steady_clock::now();
    engine.send_line(c.go);
    std::chrono::steady_clock::duration first_seen{};
    std::vector<std::string> read;
    // A root move can take seconds to search on a loaded machine, and nothing is printed
    // meanwhile, so the wait for the first line is long.
    while (auto line = engine.read_line(60000)) {
      read.push_back(*line);
      if (line->find(" currmove ") != std::string::npos) {
        first_seen = std::chrono::steady_clock::now() - started;
        break;
      }
    }
    EXPECT_GE(first_seen, std::chrono::milliseconds(900));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    engine.send_line("stop");
    const search_t out = read_search(engine, 30000, read);
    ASSERT_FALSE(out.currmoves.empty());
    // A root search numbers its moves from 1: a new iteration, or a new window.
    int depth = 0, number = 0;
    for (const auto& current : out.currmoves) {
      EXPECT_TRUE(legal_sequence(initial_fen, current.pv)) << current.pv[0];
      EXPECT_LE(std::size_t(current.multipv), c.moves);
      if (depth != 0) {
        EXPECT_TRUE(current.multipv == 1 || (current.depth == depth && current.multipv == number + 1))
            << "depth " << current.depth << " move " << current.multipv << " after depth " << depth
            << " move " << number;
      }
      depth = current.depth;
      number = current.multipv;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Roots without a search, searches without a line, and answers that wait

TEST_F(Analysis, StoppedBeforeItsFirstMoveTheReportStillShowsTheMove) {
  engine.send_line("ucinewgame");
  // The stop comes at the first node below the root: no root move is searched.
  const search_t out = search(FREE_QUEEN, "go nodes 1");
  ASSERT_EQ(out.infos.size(), 1u);
  EXPECT_EQ(out.last().depth, 0);
  EXPECT_EQ(out.last().pv, std::vector<std::string>{"e4d5"});
  EXPECT_EQ(out.best, "e4d5");

  for (int i = 0; i < 5; ++i) {
    engine.send_line("position startpos");
    engine.send_line("go infinite");
    engine.send_line("stop");
    const search_t stopped = read_search(engine);
    ASSERT_FALSE(stopped.infos.empty());
    ASSERT_FALSE(stopped.last().pv.empty());
    EXPECT_EQ(stopped.best, stopped.last().pv[0]);
  }
}

TEST_F(Analysis, EveryAnswerWaitsForStopOrPonderhit) {
  struct wait_case {
    const char* fen;
    const char* go;
    const char* ending;
    const char* first_line;  // "" for any report
  };
  const wait_case cases[] = {
      {MATED, "go infinite", "stop", "info depth 0 score mate 0"},
      {STALEMATED, "go ponder", "ponderhit", "info depth 0 score cp 0"},
      {MATED, "go ponder", "stop", "info depth 0 score mate 0"},
      // searches that end before the interface ends them
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "go infinite", "stop", ""},
      {MIDDLEGAME, "go infinite nodes 3000", "stop", ""},
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "go ponder", "ponderhit", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.go);
    engine.send_line(std::string("position fen ") + c.fen);
    engine.send_line(c.go);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = engine.until_ready();
    ASSERT_FALSE(before.empty());
    if (*c.first_line) {
      EXPECT_EQ(before, std::vector<std::string>{c.first_line});
    }
    for (const auto& line : before) EXPECT_FALSE(starts(line, "bestmove")) << line;
    engine.send_line(c.ending);
    const auto after = engine.until_ready();  // "bestmove" comes before the loop reads on
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(starts(after.back(), "bestmove")) << after.back();
    if (*c.first_line) {
      EXPECT_EQ(after.back(), "bestmove (none)");
    }
  }
}

// "ponderhit" speaks to a pondering search only. An infinite search that has already
// finished (a root without moves, a reached limit) goes on waiting for "stop", and the
// engine must stay awake meanwhile.
TEST_F(Analysis, PonderhitLeavesAnInfiniteSearchWaiting) {
  struct held_case {
    const char* fen;
    const char* go;
  };
  const held_case cases[] = {
      {MATED, "go infinite"},
      {STALEMATED, "go infinite"},
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "go infinite"},  // mate found at once
      {MIDDLEGAME, "go infinite nodes 3000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.go);
    engine.send_line(std::string("position fen ") + c.fen);
    engine.send_line(c.go);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine.send_line("ponderhit");
    // until_ready fails the test when the engine no longer answers.
    for (const auto& line : engine.until_ready()) EXPECT_FALSE(starts(line, "bestmove")) << line;
    engine.send_line("stop");
    const auto after = engine.until_ready();
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(starts(after.back(), "bestmove")) << after.back();
  }
}

}  // namespace
}  // namespace orvane
