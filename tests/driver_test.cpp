// The search's pieces that can be taken apart from a running search: which iterations a
// secondary worker leaves out, the lines it reports through the seam and the protocol
// prints, the best move with its ponder move, and the bench's silent receiver.
#include "search/driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "search/bench.h"
#include "search/hash.h"
#include "search/iterate.h"
#include "search/report.h"
#include "search/root_lines.h"
#include "search/search.h"
#include "support/output.h"
#include "support/record.h"
#include "uci/report.h"
#include "uci/util.h"

namespace orvane {
namespace {

using testing_support::new_record;
using testing_support::output_of;
using testing_support::record_ptr;

TEST(DepthSkipping, SecondaryWorkersShareOutTheIterations) {
  struct skip_case {
    u32 thread_id;
    int depth;
    int max_depth;
    int threads;
    int started;  // workers that have begun the depth, this one included
    int skipped;
  };
  const skip_case cases[] = {
      // with 4 threads at most 2 workers search a depth
      {1, 5, 99, 4, 2, 0},
      {3, 5, 99, 4, 3, 1},
      // 7 threads: 4
      {2, 9, 99, 7, 4, 0},
      {6, 9, 99, 7, 5, 1},
      // 2 or 3 threads: 2
      {1, 5, 99, 2, 2, 0},
      {1, 5, 99, 2, 3, 1},
      {2, 5, 99, 3, 3, 1},
      // the main worker, the first and the last depth are never left out
      {0, 5, 99, 4, 9, 0},
      {1, 1, 99, 4, 9, 0},
      {1, 12, 12, 4, 9, 0},
      {1, 11, 12, 4, 9, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(skip_depth(c.thread_id, c.depth, c.max_depth, c.threads, c.started), c.skipped)
        << "thread " << c.thread_id << " depth " << c.depth << "/" << c.max_depth << " of "
        << c.threads << " threads, started " << c.started;
}

// The reports read the worker records and the root record of search_settings; each test
// owns its own and gives back what was there.
class Reports : public testing::Test {
 protected:
  void SetUp() override {
    saved_root = search_settings.root_data;
    saved_threads = search_settings.threads_data;
    saved_count = search_settings.max_threads;
    search_settings.root_data = root.get();
    search_settings.threads_data = workers.get();
    search_settings.max_threads = 2;
    saved_reports = set_search_reports(&uci_reports);
    clear_search_status();
    std::memset(pv, 0, sizeof pv);
    ASSERT_NE(init_hash(1), 0u);
    reset_hash_key(root.get());
    read_fen(root.get(), initial_fen);
  }
  void TearDown() override {
    search_settings.root_data = saved_root;
    search_settings.threads_data = saved_threads;
    search_settings.max_threads = saved_count;
    set_search_reports(saved_reports);
  }

  static void set_line(std::initializer_list<const char*> moves) {
    int i = 0;
    for (const char* m : moves) pv[0][i++] = str_to_m(m);
    pv[0][i] = 0;
  }

  // Stores a table entry with this move for the position after the root move.
  void store_reply(const char* root_move, const char* reply) {
    make_move(root.get(), str_to_m(root_move));
    set_hash_data(root.get(), str_to_m(reply), 0, 0, 5, 1, 3);
    undo_move(root.get());
  }

  record_ptr root = new_record();
  std::unique_ptr<search_data_t[]> workers{new search_data_t[2]()};
  search_data_t* saved_root = nullptr;
  search_data_t* saved_threads = nullptr;
  int saved_count = 0;
  const search_reports_t* saved_reports = nullptr;
};

TEST_F(Reports, InfoLineCarriesTheScoreTheSumsAndTheLine) {
  workers[0].nodes = 1500;
  workers[1].nodes = 500;
  workers[0].tbhits = 3;
  workers[1].tbhits = 4;
  workers[0].seldepth = 12;
  workers[1].seldepth = 30;  // a helper's depth is not the main worker's
  search_status.depth = 7;
  search_status.score = -35;
  search_status.start_time = time_in_ms();
  set_line({"e2e4", "e7e5", "g1f3"});
  const std::string line = output_of([] { report_published_line(pv[0]); });
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(
      "info depth 7 seldepth 12 score cp -35 nodes 2000 nps (\\d+) hashfull 0 tbhits 7 time (\\d+) pv e2e4 e7e5 g1f3\n")))
      << line;
  EXPECT_EQ(std::stoull(m[1]), 2000 * 1000 / (std::stoull(m[2]) + 1));
}

TEST_F(Reports, MateScoresArePrintedInMoves) {
  const std::pair<int, const char*> cases[] = {
      {MATE_SCORE - 1, "mate 1"},      {MATE_SCORE - 5, "mate 3"},
      {MATE_SCORE - 6, "mate 3"},      {-MATE_SCORE + 4, "mate -2"},
      {-MATE_SCORE, "mate 0"},         {MATE_BOUND, "cp 29863"},  // a tablebase win
      {MATE_BOUND + 1, "mate 68"},     {MATED_BOUND, "cp -29879"},
      {MATED_BOUND - 1, "mate -60"},   {0, "cp 0"},
  };
  set_line({"a2a3"});
  for (const auto& [score, text] : cases) {
    search_status.score = score;
    const std::string line = output_of([] { report_published_line(pv[0]); });
    EXPECT_NE(line.find(std::string(" score ") + text + " nodes "), std::string::npos)
        << score << ": " << line;
  }
}

TEST_F(Reports, EmptyAndFullLines) {
  // Without a move there is no "pv" at all: a GUI would read the empty line as a move.
  const std::string empty = output_of([] { report_published_line(pv[0]); });
  EXPECT_TRUE(std::regex_match(empty, std::regex("info depth 0 seldepth 0 score cp 0 nodes 0 nps 0 hashfull 0 tbhits 0 time \\d+\n")))
      << empty;

  // A row without its terminating 0 is printed to its end and no further.
  for (int i = 0; i < MAX_PLY; ++i) pv[0][i] = str_to_m(i % 2 ? "g8f6" : "g1f3");
  const std::string full = output_of([] { report_published_line(pv[0]); });
  const auto moves = full.substr(full.find(" pv ") + 4);
  EXPECT_EQ(moves.size(), size_t(MAX_PLY) * 5);
  EXPECT_EQ(moves.back(), '\n');
}

// A search stopped before its first root move has no line; the interface still gets a
// legal move when there is one, and "(none)" only when there is none.
TEST_F(Reports, AnEmptyLineAnswersWithALegalMoveWhenThereIsOne) {
  read_fen(root.get(), "4k3/4n3/8/8/8/8/8/K6R w - - 0 1");
  clear_hash();
  set_line({});
  const std::string printed = output_of([this] { answer_best_move(root.get()); });
  ASSERT_EQ(printed.rfind("bestmove ", 0), 0u) << printed;
  const move_t m = str_to_m(printed.c_str() + 9);
  EXPECT_NE(printed, "bestmove (none)\n");
  EXPECT_TRUE(is_pseudo_legal(root->pos, m) && legal_move(root->pos, m)) << printed;

  read_fen(root.get(), "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");  // mated
  set_line({});
  EXPECT_EQ(output_of([this] { answer_best_move(root.get()); }), "bestmove (none)\n");
}

TEST_F(Reports, BestMoveTakesThePonderMoveFromTheLineOrTheTable) {
  // Black's knight is pinned once the rook reaches the e-file.
  read_fen(root.get(), "4k3/4n3/8/8/8/8/8/K6R w - - 0 1");
  struct ponder_case {
    std::initializer_list<const char*> line;
    const char* stored_reply;  // nullptr: no entry
    const char* printed;
  };
  const ponder_case cases[] = {
      {{"h1e1", "e8d7"}, nullptr, "bestmove h1e1 ponder e8d7\n"},
      {{"h1e1"}, "e8d8", "bestmove h1e1 ponder e8d8\n"},
      {{"h1e1"}, "e7c6", "bestmove h1e1\n"},  // pseudo-legal, but the knight is pinned
      {{"h1e1"}, nullptr, "bestmove h1e1\n"},
      {{"h1e1", "e8d7"}, "e8d8", "bestmove h1e1 ponder e8d7\n"},  // the line comes first
  };
  for (const auto& c : cases) {
    clear_hash();
    if (c.stored_reply != nullptr) store_reply("h1e1", c.stored_reply);
    set_line(c.line);
    const u64 key = root->key;
    EXPECT_EQ(output_of([this] { answer_best_move(root.get()); }), c.printed);
    EXPECT_EQ(root->key, key);  // the root is as it was
    EXPECT_EQ(root->pos, &root->pos_list[0]);
  }
}

// Every field a GUI reads, in the one order, the line last; the line numbers and bound
// tags only where they apply.
TEST(ReportLines, FieldsInTheirOrder) {
  const move_t line[] = {str_to_m("e2e4"), str_to_m("e7e5"), 0};
  const move_t empty[] = {0};
  struct line_case {
    search_info_t info;
    const char* printed;
  };
  const line_case cases[] = {
      {{9, 14, 0, 31, BOUND_EXACT, 5000, 2, 999, 17, line},
       "info depth 9 seldepth 14 score cp 31 nodes 5000 nps 5000 hashfull 17 tbhits 2 time 999 pv e2e4 e7e5\n"},
      {{9, 14, 2, -40, BOUND_LOWER, 5000, 0, 4999, 1000, line},
       "info depth 9 seldepth 14 multipv 2 score cp -40 lowerbound nodes 5000 nps 1000 hashfull 1000 tbhits 0 time 4999 pv e2e4 e7e5\n"},
      {{12, 20, 1, MATE_SCORE - 3, BOUND_UPPER, 10, 0, 0, 0, line},
       "info depth 12 seldepth 20 multipv 1 score mate 2 upperbound nodes 10 nps 10000 hashfull 0 tbhits 0 time 0 pv e2e4 e7e5\n"},
      {{0, 0, 0, 0, BOUND_NONE, 0, 0, 3, 0, empty},
       "info depth 0 seldepth 0 score cp 0 nodes 0 nps 0 hashfull 0 tbhits 0 time 3\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_of([&] { print_info(c.info); }), c.printed);
  EXPECT_EQ(output_of([&] { print_current_move(7, str_to_m("g1f3"), 3); }),
            "info depth 7 currmove g1f3 currmovenumber 3\n");
  EXPECT_EQ(output_of([] { print_no_move(1); }), "info depth 0 score mate 0\n");
  EXPECT_EQ(output_of([] { print_no_move(0); }), "info depth 0 score cp 0\n");
}

TEST_F(Reports, WithoutAReceiverNothingIsPrinted) {
  set_line({"e2e4"});
  set_search_reports(nullptr);
  const std::string quiet = output_of([this] {
    report_published_line(pv[0]);
    report_current_move(3, str_to_m("e2e4"), 1);
    answer_best_move(root.get());
  });
  EXPECT_EQ(quiet, "");
}

// The bench reports to its own receiver, which counts an answer for every search, and
// gives the one it found back.
TEST_F(Reports, BenchSearchesPrintNothingAndCountTheirAnswers) {
  bench_result_t result{};
  const std::string quiet = output_of([&] { result = run_bench(2, 3, 1); });
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(result.answers, 3);
  EXPECT_GT(result.nodes, 0u);
  EXPECT_EQ(set_search_reports(&uci_reports), &uci_reports);
}

}  // namespace
}  // namespace orvane
