// The limits "go" sets: parameters, depth, fixed move time and the clock rules, and the
// Ponder option.
#include "search/time.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "board/position.h"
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

constexpr const char* KINGS_AND_ROOK = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";  // past the opening
constexpr const char* KINGS_AND_ROOK_BLACK = "4k3/8/8/8/8/8/8/R3K3 b - - 0 1";

// The limits read the side to move and the pieces from the game record; each test owns
// one and puts back whatever record was there.
class GoLimits : public testing::Test {
 protected:
  void SetUp() override {
    saved_root = search_settings.root_data;
    saved_ponder = search_settings.ponder;
    search_settings.root_data = game.get();
    search_settings.ponder = 0;
  }
  void TearDown() override {
    search_settings.root_data = saved_root;
    search_settings.ponder = saved_ponder;
  }

  void go(const char* fen, const std::string& words) {
    read_fen(game.get(), fen);
    std::vector<char> text(words.begin(), words.end());
    text.push_back('\n');
    text.push_back('\0');
    set_search_limits(parse_go(text.data(), game->pos));
  }

  static std::vector<u64> soft_times() {
    return std::vector<u64>(std::begin(search_status.soft_time), std::end(search_status.soft_time));
  }

  record_ptr game = new_record();
  search_data_t* saved_root = nullptr;
  int saved_ponder = 0;
};

TEST_F(GoLimits, ClockPlaySpreadsTheTimeOverTheMovesToGo) {
  struct clock_case {
    const char* fen;
    const char* words;
    int ponder;
    std::vector<u64> soft;
    u64 max_time;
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
  };
  for (const auto& c : cases) {
    search_settings.ponder = c.ponder;
    go(c.fen, c.words);
    EXPECT_EQ(soft_times(), c.soft) << c.words;
    EXPECT_EQ(search_status.max_time, c.max_time) << c.words;
    EXPECT_EQ(search_status.max_depth, MAX_SEARCH_DEPTH) << c.words;
  }
}

TEST_F(GoLimits, DepthMoveTimeAndInfiniteOverrideTheClock) {
  struct limit_case {
    const char* words;
    int max_depth;
    u64 max_time;
    int infinite;
    int pondering;
  };
  const std::vector<u64> none(SOFT_TIME_LEVELS, 0);
  const limit_case cases[] = {
      {"depth 7 wtime 900", 7, NO_TIME_LIMIT, 0, 0},
      {"depth 150", MAX_SEARCH_DEPTH, NO_TIME_LIMIT, 0, 0},
      {"movetime 1000", MAX_SEARCH_DEPTH, 850, 0, 0},
      {"movetime 100", MAX_SEARCH_DEPTH, 1, 0, 0},
      {"wtime 900 movetime 1000", MAX_SEARCH_DEPTH, 850, 0, 0},
      {"infinite", MAX_SEARCH_DEPTH, NO_TIME_LIMIT, 1, 0},
      {"infinite depth 5 movetime 300", MAX_SEARCH_DEPTH, NO_TIME_LIMIT, 1, 0},
      // "ponder" first: a later movetime is not read, the clock rules apply
      {"ponder movetime 1000", MAX_SEARCH_DEPTH, 0, 0, 1},
      {"ponder wtime 900", MAX_SEARCH_DEPTH, 235, 0, 1},
      {"ponder depth 3", 3, NO_TIME_LIMIT, 0, 1},
      // only as the first word
      {"depth 4 infinite", 4, NO_TIME_LIMIT, 0, 0},
      {"movetime 300 ponder", MAX_SEARCH_DEPTH, 150, 0, 0},
  };
  for (const auto& c : cases) {
    go(KINGS_AND_ROOK, c.words);
    EXPECT_EQ(search_status.max_depth, c.max_depth) << c.words;
    EXPECT_EQ(search_status.max_time, c.max_time) << c.words;
    EXPECT_EQ(search_status.infinite.load(), c.infinite) << c.words;
    EXPECT_EQ(search_status.pondering.load(), c.pondering) << c.words;
    if (std::string(c.words) != "ponder wtime 900") {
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
  EXPECT_EQ(search_status.max_time, (2147483647u - 1150) / 3);
}

TEST(PonderOption, EchoesTheValueSet) {
  const int saved = search_settings.ponder;
  const std::array<std::pair<const char*, const char*>, 4> cases{{
      {"true\n", "ponder=1\n"},
      {"false\n", "ponder=0\n"},
      {"yes\n", "ponder=0\n"},
      {"trueish\n", "ponder=1\n"},
  }};
  for (const auto& [value, echo] : cases) EXPECT_EQ(output_of([&] { apply_option("Ponder", value); }), echo) << value;
  search_settings.ponder = saved;
}

}  // namespace
}  // namespace orvane
