// The limits "go" sets: parameters, depth, fixed move time and the clock rules with the
// Move Overhead, and the Ponder option.
#include "search/time.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/util.h"
#include "search/records.h"
#include "support/output.h"
#include "support/record.h"
#include "uci/go.h"
#include "uci/options.h"

namespace orvane {
namespace {

using testing_support::new_record;
using testing_support::output_of;
using testing_support::record_ptr;

// The Move Overhead option's default, which the engine starts with.
constexpr int DEFAULT_MOVE_OVERHEAD = 10;

constexpr const char* KINGS_AND_ROOK = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";  // past the opening
constexpr const char* KINGS_AND_ROOK_BLACK = "4k3/8/8/8/8/8/8/R3K3 b - - 0 1";

// The limits read the side to move and the pieces from the game record; each test owns
// one and puts back whatever record was there.
class GoLimits : public testing::Test {
 protected:
  void SetUp() override {
    saved_root = search_settings.root_data;
    saved_ponder = search_settings.ponder;
    saved_overhead = search_settings.move_overhead;
    search_settings.root_data = game.get();
    search_settings.ponder = 0;
    search_settings.move_overhead = DEFAULT_MOVE_OVERHEAD;
  }
  void TearDown() override {
    search_settings.root_data = saved_root;
    search_settings.ponder = saved_ponder;
    search_settings.move_overhead = saved_overhead;
  }

  void go(const char* fen, const std::string& words) {
    read_fen(game.get(), fen);
    std::vector<char> text(words.begin(), words.end());
    text.push_back('\n');
    text.push_back('\0');
    set_search_limits(parse_go(text.data(), game->pos));
  }

  // The limits parse_go reads, and what it printed while reading them.
  search_limits_t parsed(const char* fen, const std::string& words, std::string* printed) {
    read_fen(game.get(), fen);
    std::vector<char> text(words.begin(), words.end());
    text.push_back('\n');
    text.push_back('\0');
    search_limits_t limits;
    *printed = output_of([&] { limits = parse_go(text.data(), game->pos); });
    return limits;
  }

  static std::vector<u64> soft_times() {
    return std::vector<u64>(std::begin(search_status.soft_time), std::end(search_status.soft_time));
  }

  record_ptr game = new_record();
  search_data_t* saved_root = nullptr;
  int saved_ponder = 0;
  int saved_overhead = 0;
};

// Without an overhead the clock is spent as it reads; with one, the overhead comes off it
// once for each of the moves it is spread over.
TEST_F(GoLimits, ClockPlaySpreadsTheTimeOverTheMovesToGo) {
  struct clock_case {
    const char* fen;
    const char* words;
    int ponder;
    std::vector<u64> soft;
    u64 max_time;
    int overhead = 0;
  };
  const clock_case cases[] = {
      // reserve 195, avail 705, base 705 / 25 = 28
      {KINGS_AND_ROOK, "wtime 900", 0, {14, 16, 18, 20, 22, 24, 27, 29, 31, 33}, 235},
      // the opening halves the base
      {initial_fen, "wtime 900", 0, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 235},
      {KINGS_AND_ROOK, "wtime 900 winc 100", 0, {64, 73, 83, 93, 103, 113, 123, 133, 143, 153}, 335},
      // one move to go may take all that is available, but never more
      {KINGS_AND_ROOK, "wtime 900 movestogo 1", 0, {352, 407, 462, 517, 571, 626, 681, 705, 705, 705}, 705},
      // beyond 19999 ms the reserve stays at 1150: avail 58850, base 2354
      {KINGS_AND_ROOK, "wtime 60000 movestogo 40", 0,
       {1177, 1360, 1543, 1726, 1909, 2092, 2275, 2458, 2641, 2824}, 19616},
      // Ponder on: every factor a quarter larger
      {KINGS_AND_ROOK, "wtime 900", 1, {17, 20, 22, 25, 28, 31, 33, 36, 39, 42}, 235},
      // the other side's clock is not ours
      {KINGS_AND_ROOK, "btime 900 binc 100", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {KINGS_AND_ROOK_BLACK, "wtime 5000 btime 900 winc 100 binc 0", 0,
       {14, 16, 18, 20, 22, 24, 27, 29, 31, 33}, 235},
      // no clock at all: one millisecond available, nothing to spend it on
      {KINGS_AND_ROOK, "", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      // depth 0 is no depth: the clock rules apply
      {KINGS_AND_ROOK, "depth 0 wtime 900", 0, {14, 16, 18, 20, 22, 24, 27, 29, 31, 33}, 235},
      // a negative increment can only mean "hurry"; it never wraps into a huge limit
      {KINGS_AND_ROOK, "wtime 900 winc -1000", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      // 10 ms of lag on each of 25 moves: 1150 ms on the clock are 900 without it
      {KINGS_AND_ROOK, "wtime 1150", 0, {14, 16, 18, 20, 22, 24, 27, 29, 31, 33}, 235, 10},
      // lag 250, reserve 182, avail 468, base 18
      {KINGS_AND_ROOK, "wtime 900", 0, {9, 10, 11, 13, 14, 16, 17, 18, 20, 21}, 156, 10},
      // the last move before the time control pays only its own lag
      {KINGS_AND_ROOK, "wtime 1000 movestogo 1", 0, {352, 407, 462, 517, 571, 626, 681, 705, 705, 705}, 705, 100},
      // the time is spread over 25 moves at most, and so is the lag
      {KINGS_AND_ROOK, "wtime 61000 movestogo 40", 0,
       {1177, 1360, 1543, 1726, 1909, 2092, 2275, 2458, 2641, 2824}, 19616, 40},
  };
  for (const auto& c : cases) {
    search_settings.ponder = c.ponder;
    search_settings.move_overhead = c.overhead;
    go(c.fen, c.words);
    EXPECT_EQ(soft_times(), c.soft) << c.words;
    EXPECT_EQ(search_status.max_time, c.max_time) << c.words;
    EXPECT_EQ(search_status.max_depth, MAX_SEARCH_DEPTH) << c.words;
  }
}

// With the default overhead of 10 ms. A fixed move time stops at its end even before the
// minimum depth (the cut-off is the hard limit itself).
TEST_F(GoLimits, DepthCapsTheClockMoveTimeAndInfiniteOverrideIt) {
  struct limit_case {
    const char* words;
    int max_depth;
    u64 max_time;
    int infinite;
    int pondering;
    u64 cutoff_time;
  };
  const std::vector<u64> none(SOFT_TIME_LEVELS, 0);
  const limit_case cases[] = {
      // a depth caps the search and leaves the clock in force
      {"depth 7 wtime 900", 7, 156, 0, 0, 468},
      {"depth 1000 movetime 300", MAX_SEARCH_DEPTH, 290, 0, 0, 290},
      {"depth 150", MAX_SEARCH_DEPTH, NO_TIME_LIMIT, 0, 0, NO_TIME_LIMIT},
      {"movetime 1000", MAX_SEARCH_DEPTH, 990, 0, 0, 990},
      {"movetime 100", MAX_SEARCH_DEPTH, 90, 0, 0, 90},
      {"wtime 900 movetime 1000", MAX_SEARCH_DEPTH, 990, 0, 0, 990},
      {"infinite", MAX_SEARCH_DEPTH, NO_TIME_LIMIT, 1, 0, NO_TIME_LIMIT},
      {"infinite depth 5 movetime 300", MAX_SEARCH_DEPTH, NO_TIME_LIMIT, 1, 0, NO_TIME_LIMIT},
      // "ponder" and "infinite" wherever they stand; a move time beside "ponder" counts
      // from the "ponderhit"
      {"ponder movetime 1000", MAX_SEARCH_DEPTH, 990, 0, 1, 990},
      {"ponder wtime 900", MAX_SEARCH_DEPTH, 156, 0, 1, 468},
      {"wtime 900 btime 900 ponder", MAX_SEARCH_DEPTH, 156, 0, 1, 468},
      {"ponder depth 3", 3, NO_TIME_LIMIT, 0, 1, NO_TIME_LIMIT},
      {"depth 4 infinite", MAX_SEARCH_DEPTH, NO_TIME_LIMIT, 1, 0, NO_TIME_LIMIT},
      {"movetime 300 ponder", MAX_SEARCH_DEPTH, 290, 0, 1, 290},
  };
  for (const auto& c : cases) {
    go(KINGS_AND_ROOK, c.words);
    EXPECT_EQ(search_status.max_depth, c.max_depth) << c.words;
    EXPECT_EQ(search_status.max_time, c.max_time) << c.words;
    EXPECT_EQ(search_status.cutoff_time, c.cutoff_time) << c.words;
    EXPECT_EQ(search_status.infinite.load(), c.infinite) << c.words;
    EXPECT_EQ(search_status.pondering.load(), c.pondering) << c.words;
    if (std::string(c.words).find("wtime 900") == std::string::npos ||
        std::string(c.words).find("movetime") != std::string::npos) {
      EXPECT_EQ(soft_times(), none) << c.words;
    }
  }
}

TEST_F(GoLimits, ParametersAreKeptAsGivenAndThePreviousSearchIsForgotten) {
  search_status.stop = 1;
  search_status.done = 1;
  search_status.score = 250;
  search_status.depth = 12;
  go(KINGS_AND_ROOK, "wtime 900 winc 30 movestogo 12 depth 9 movetime 77");
  EXPECT_EQ(search_status.time_left, 900);
  EXPECT_EQ(search_status.inc, 30);
  EXPECT_EQ(search_status.movestogo, 12);
  EXPECT_EQ(search_status.go_depth, 9);
  EXPECT_EQ(search_status.movetime, 77);
  EXPECT_EQ(search_status.stop.load(), 0);
  EXPECT_EQ(search_status.done.load(), 0);
  EXPECT_EQ(search_status.score, 0);
  EXPECT_EQ(search_status.depth, 0);

  // A keyword at the end of the line reads 0; a number beyond i32 saturates.
  go(KINGS_AND_ROOK, "wtime 99999999999 movestogo");
  EXPECT_EQ(search_status.time_left, 2147483647);
  EXPECT_EQ(search_status.movestogo, 0);
  EXPECT_EQ(search_status.max_time, (2147483647u - 25 * DEFAULT_MOVE_OVERHEAD - 1150) / 3);
}

// A fixed move time loses only the overhead, and always leaves at least a millisecond.
TEST_F(GoLimits, MoveTimeLessTheOverhead) {
  struct movetime_case {
    int movetime;
    int overhead;
    u64 max_time;
  };
  const movetime_case cases[] = {
      {1, 10, 1},     {5, 10, 1},     {100, 10, 90},  {1000, 10, 990}, {11, 10, 1},
      {12, 10, 2},    {1, 0, 1},      {5, 0, 5},      {100, 0, 100},   {1000, 5000, 1},
      {6000, 5000, 1000},
  };
  for (const auto& c : cases) {
    search_settings.move_overhead = c.overhead;
    go(KINGS_AND_ROOK, "movetime " + std::to_string(c.movetime));
    EXPECT_EQ(search_status.max_time, c.max_time) << c.movetime << " less " << c.overhead;
    EXPECT_EQ(search_status.cutoff_time, c.max_time) << c.movetime << " less " << c.overhead;
  }
}

// Tiny clocks with the default overhead. Inside the reserve there is nothing to spend: no
// soft limit, no hard limit, and the minimum depth may keep the search only for the
// millisecond that is left above the reserve. Without any clock it keeps it.
TEST_F(GoLimits, TinyClocksLetTheMinimumDepthGo) {
  struct tiny_case {
    const char* words;
    std::vector<u64> soft;
    u64 max_time;
    u64 cutoff_time;
  };
  const std::vector<u64> none(SOFT_TIME_LEVELS, 0);
  const tiny_case cases[] = {
      {"wtime 1", none, 0, 1},
      {"wtime 20", none, 0, 1},
      {"wtime 30", none, 0, 1},
      {"wtime 50", none, 0, 1},
      {"wtime 100", none, 0, 1},
      {"wtime 300", none, 0, 1},
      // lag 250, reserve 162, avail 88, base 3
      {"wtime 500", {1, 1, 1, 2, 2, 2, 2, 3, 3, 3}, 29, 88},
      {"wtime 300 movestogo 1", {63, 72, 82, 92, 102, 112, 121, 126, 126, 126}, 126, 126},
      {"wtime 50 movestogo 1", {0, 0, 0, 0, 0, 0, 0, 1, 1, 1}, 1, 1},
      // an increment does not lift the limits above what the clock holds beyond the reserve
      {"wtime 100 winc 10", std::vector<u64>(SOFT_TIME_LEVELS, 1), 1, 1},
      {"wtime -50", none, 0, 1},
      {"", none, 0, NO_TIME_LIMIT},
      {"btime 900 binc 100", none, 0, NO_TIME_LIMIT},
  };
  for (const auto& c : cases) {
    go(KINGS_AND_ROOK, c.words);
    EXPECT_EQ(soft_times(), c.soft) << c.words;
    EXPECT_EQ(search_status.max_time, c.max_time) << c.words;
    EXPECT_EQ(search_status.cutoff_time, c.cutoff_time) << c.words;
  }
}

// Whatever the clock, increment, moves to go and overhead, no limit reaches past the clock
// less the overhead: the soft limits and the hard limit stay within the cut-off, and the
// cut-off within what will be left.
TEST_F(GoLimits, NoLimitReachesPastTheClockLessTheOverhead) {
  for (const int overhead : {0, 10, 100, 1000, 5000})
    for (const int time_left : {1, 9, 10, 11, 12, 50, 160, 175, 300, 1000, 5000, 19999, 20010,
                                60000, 3600000, 2147483647})
      for (const int inc : {0, 10, 1000, 100000})
        for (const int moves_to_go : {0, 1, 2, 3, 40}) {
          search_settings.move_overhead = overhead;
          go(KINGS_AND_ROOK, "wtime " + std::to_string(time_left) + " winc " +
                                 std::to_string(inc) + " movestogo " + std::to_string(moves_to_go));
          const i64 left = i64{time_left} - overhead;
          const u64 cutoff = search_status.cutoff_time;
          const std::string what = std::to_string(time_left) + "+" + std::to_string(inc) + "/" +
                                   std::to_string(moves_to_go) + " less " +
                                   std::to_string(overhead);
          EXPECT_LE(search_status.max_time, cutoff) << what;
          for (const u64 soft : soft_times()) EXPECT_LE(soft, cutoff) << what;
          EXPECT_GE(cutoff, 1u) << what;
          if (left > 1) {
            EXPECT_LT(i64(cutoff), left) << what;
          } else {
            EXPECT_EQ(cutoff, 1u) << what;
          }
        }
}

TEST_F(GoLimits, NodesMateAndSearchmovesInAnyOrder) {
  constexpr const char* PROMOTION = "8/P6k/8/8/8/8/8/K7 w - - 0 1";
  struct go_case {
    const char* fen;
    const char* words;
    u64 nodes;
    int mate;
    std::vector<std::string> moves;  // searchmoves read
    const char* printed;
    int time_left, depth, ponder;
  };
  const char* none_legal = "info string searchmoves names no legal move, searching every move\n";
  const go_case cases[] = {
      {initial_fen, "nodes 5000", 5000, 0, {}, "", 0, 0, 0},
      {initial_fen, "nodes 99999999999", 99999999999ULL, 0, {}, "", 0, 0, 0},
      {initial_fen, "nodes -3", 0, 0, {}, "", 0, 0, 0},
      {initial_fen, "mate 3", 0, 3, {}, "", 0, 0, 0},
      {initial_fen, "mate -2", 0, 0, {}, "", 0, 0, 0},
      {initial_fen, "searchmoves e2e4 d2d4", 0, 0, {"e2e4", "d2d4"}, "", 0, 0, 0},
      // a go word ends the list silently, and is read as usual
      {initial_fen, "searchmoves e2e4 d2d4 wtime 1000 btime 1000", 0, 0, {"e2e4", "d2d4"}, "", 1000, 0, 0},
      {KINGS_AND_ROOK_BLACK, "searchmoves e8d7 wtime 1000 btime 700", 0, 0, {"e8d7"}, "", 700, 0, 0},
      {initial_fen, "depth 6 searchmoves g1f3 nodes 100 mate 2", 100, 2, {"g1f3"}, "", 0, 6, 0},
      // after "ponder" too
      {initial_fen, "ponder searchmoves e2e4 nodes 100", 100, 0, {"e2e4"}, "", 0, 0, 1},
      // any other word ends it and is named; what follows is read as usual
      {initial_fen, "searchmoves e2e4 e2e5 d2d4 depth 3", 0, 0, {"e2e4"},
       "info string searchmoves: e2e5 is not a legal move, the list ends there\n", 0, 3, 0},
      {initial_fen, "searchmoves e2e4 e2e4x", 0, 0, {"e2e4"},
       "info string searchmoves: e2e4x is not a legal move, the list ends there\n", 0, 0, 0},
      {initial_fen, "searchmoves e2e4 e2e4", 0, 0, {"e2e4"}, "", 0, 0, 0},  // once each
      {PROMOTION, "searchmoves a7a8n a7a8q", 0, 0, {"a7a8n", "a7a8q"}, "", 0, 0, 0},
      // nothing legal: every move is searched
      {initial_fen, "searchmoves e1g1", 0, 0, {},
       "info string searchmoves: e1g1 is not a legal move, the list ends there\n"
       "info string searchmoves names no legal move, searching every move\n", 0, 0, 0},
      {initial_fen, "searchmoves", 0, 0, {}, none_legal, 0, 0, 0},
      {initial_fen, "searchmoves depth 4", 0, 0, {}, none_legal, 0, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    std::string printed;
    const search_limits_t limits = parsed(c.fen, c.words, &printed);
    EXPECT_EQ(limits.nodes, c.nodes);
    EXPECT_EQ(limits.mate, c.mate);
    std::vector<std::string> moves;
    for (int i = 0; i < limits.searchmoves_count; ++i) moves.push_back(m_to_str(limits.searchmoves[i]));
    EXPECT_EQ(moves, c.moves);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(limits.time_left, c.time_left);
    EXPECT_EQ(limits.depth, c.depth);
    EXPECT_EQ(limits.ponder, c.ponder);
  }
}

TEST(PonderOption, EchoesTheValueSet) {
  const int saved = search_settings.ponder;
  const std::array<std::pair<const char*, const char*>, 4> cases{{
      {"true\n", "ponder=1\n"},
      {"false\n", "ponder=0\n"},
      {"TRUE\n", "ponder=1\n"},
      {"False\n", "ponder=0\n"},
  }};
  for (const auto& [value, echo] : cases) EXPECT_EQ(output_of([&] { apply_option("Ponder", value); }), echo) << value;
  search_settings.ponder = saved;
}

}  // namespace
}  // namespace orvane
