// Perft against the referee counts of tests/data/perft.epd, the self-test report and the
// "perft" command's replies.
#include "movegen/perft.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board/make.h"
#include "support/chess960.h"
#include "support/perft_data.h"
#include "uci/perft_job.h"

namespace orvane {
namespace {

using testing_support::load_chess960_perft_cases;
using testing_support::load_perft_cases;
using testing_support::perft_case;

// Depths whose counts stay below this are run by default; the deeper referee counts in the
// file are there for the self-test table and for runs by hand.
constexpr u64 NODE_BUDGET = 5'000'000;

class Perft : public testing_support::record_test {
 protected:
  static void SetUpTestSuite() { cases = new std::vector<perft_case>(load_perft_cases()); }
  static void TearDownTestSuite() {
    delete cases;
    cases = nullptr;
  }
  static std::vector<perft_case>* cases;
};
std::vector<perft_case>* Perft::cases = nullptr;

TEST_F(Perft, DataFileCoversTheTable) {
  ASSERT_GE(cases->size(), 20u);
  for (const perft_case& c : *cases) EXPECT_FALSE(c.counts.empty()) << c.fen;
}

TEST_F(Perft, CountsMatchTheReferee) {
  for (const perft_case& c : *cases) {
    for (const auto& [depth, nodes] : c.counts) {
      if (nodes > NODE_BUDGET) continue;
      setup(c.fen.c_str());
      SCOPED_TRACE(c.fen + " depth " + std::to_string(depth));
      EXPECT_EQ(perft(sd.get(), depth, 0), nodes);
    }
  }
}

// Chess960 positions, with castling in every form the rules allow, against the same kind
// of referee; the file keeps each depth cheap, so all of it runs.
TEST_F(Perft, Chess960CountsMatchTheReferee) {
  const std::vector<perft_case> chess960 = load_chess960_perft_cases();
  ASSERT_GE(chess960.size(), 30u);
  testing_support::chess960_setting on(true);
  for (const perft_case& c : chess960) {
    ASSERT_GE(c.counts.size(), 4u) << c.fen;
    for (const auto& [depth, nodes] : c.counts) {
      setup(c.fen.c_str());
      SCOPED_TRACE(c.fen + " depth " + std::to_string(depth));
      EXPECT_EQ(perft(sd.get(), depth, 0), nodes);
    }
  }
}

// The self-test must not change a count that is right: the scoring it writes into the move
// entries is ignored by legality and by making moves.
TEST_F(Perft, SelfTestFlagKeepsTheCounts) {
  for (int row = 0; row < SELF_TEST_ROWS; row++) {
    const perft_case& c = (*cases)[row];
    setup(c.fen.c_str());
    for (const auto& [depth, nodes] : c.counts) {
      if (depth > 3) break;
      SCOPED_TRACE(c.fen + " depth " + std::to_string(depth));
      EXPECT_EQ(perft(sd.get(), depth, 1), nodes);
    }
  }
}

TEST_F(Perft, LeavesTheRecordAsItFoundIt) {
  setup((*cases)[1].fen.c_str());
  make_move(sd.get(), make_move_code(48, 32));  // a2a4, an en-passant chance for b4
  position_t before;
  std::memcpy(&before, sd->pos, sizeof before);
  const u64 key = sd->key;
  const int top = sd->key_history_top;
  const position_t* pos = sd->pos;
  perft(sd.get(), 3, 1);
  EXPECT_EQ(sd->pos, pos);
  EXPECT_EQ(sd->key, key);
  EXPECT_EQ(sd->key_history_top, top);
  EXPECT_EQ(std::memcmp(&before, sd->pos, sizeof before), 0);
}

// The built-in table must carry the referee's counts, or "test" reports errors on a good build.
TEST_F(Perft, SelfTestTableAgreesWithTheReferee) {
  for (int row = 0; row < SELF_TEST_ROWS; row++) {
    const perft_row_t& t = self_test_rows[row];
    const perft_case& c = (*cases)[row];
    EXPECT_EQ(c.fen, t.fen);
    bool found = false;
    for (const auto& [depth, nodes] : c.counts) {
      if (depth != t.depth) continue;
      found = true;
      EXPECT_EQ(nodes, t.nodes) << t.fen;
    }
    EXPECT_TRUE(found) << t.fen;
  }
  EXPECT_STREQ(self_test_rows[SELF_TEST_ROWS - 1].fen, initial_fen);
}

std::string report_of(const std::vector<perft_row_t>& rows) {
  testing::internal::CaptureStdout();
  run_perft_rows(rows.data(), static_cast<int>(rows.size()));
  return testing::internal::GetCapturedStdout();
}

// The six self-test positions at a depth that runs quickly, counts from the data file.
std::vector<perft_row_t> shallow_self_test_rows(const std::vector<perft_case>& cases) {
  std::vector<perft_row_t> rows;
  for (int row = 0; row < SELF_TEST_ROWS; row++) {
    const perft_case& c = cases[row];
    rows.push_back({self_test_rows[row].fen, c.counts[2].first, c.counts[2].second});
  }
  return rows;
}

TEST_F(Perft, SelfTestReportsDotsAndNoErrors) {
  EXPECT_EQ(report_of(shallow_self_test_rows(*cases)), "......\nerrors: 0\n");
}

TEST_F(Perft, SelfTestReportsEachMiss) {
  std::vector<perft_row_t> rows = shallow_self_test_rows(*cases);
  rows[1].nodes += 1;
  // Castling with check is never in the quiescence list, so the check of it fails at the
  // root and the row counts 0.
  rows.push_back({"5k2/8/8/8/8/8/8/4K2R w K -", 2, 66});
  EXPECT_EQ(report_of(rows), ".E....E\nerrors: 2\n");
}

class PerftCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The command counts on the game record, which the command loop would have created.
    if (!search_settings.root_data) search_settings.root_data = new search_data_t();
  }
  void SetUp() override {
    reset_search_data(search_settings.root_data);
    read_fen(search_settings.root_data, initial_fen);
  }
  // The count runs on a thread of its own; this waits for it to end by itself.
  static std::string reply(const char* text) {
    testing::internal::CaptureStdout();
    start_perft(text, false);
    while (perft_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop_perft();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(PerftCommand, ReportsCountTimeAndSpeed) {
  const std::string out = reply("1");
  std::smatch m;
  const std::regex line(
      R"(perft\(1\)=20, time: (\d+)ms, nps: (\d+) \(no hashing, bulk counting\)\n)");
  ASSERT_TRUE(std::regex_match(out, m, line)) << out;
  // The speed divides by elapsed + 1, so it is finite even for a run under a millisecond.
  EXPECT_EQ(std::stoull(m[2]), 20 * 1000 / (std::stoull(m[1]) + 1));
}

TEST_F(PerftCommand, ReadsTheLeadingNumber) {
  EXPECT_EQ(reply("  +2").substr(0, 14), "perft(2)=400, ");
  EXPECT_EQ(reply("3 and more").substr(0, 15), "perft(3)=8902, ");
}

TEST_F(PerftCommand, RefusesMissingAndNonPositiveDepths) {
  for (const char* text : {"", "   ", "0", "-3", "abc", "x5", "-"})
    EXPECT_EQ(reply(text), "specify depth\n") << '"' << text << '"';
}

TEST_F(PerftCommand, RefusesDepthsPastThePositionStack) {
  // From the root slot, depth n makes n - 1 moves, so the stack holds a depth of MAX_PLY.
  ASSERT_EQ(perft_depth_limit(search_settings.root_data), MAX_PLY);
  const std::string expected = "info string perft depth " + std::to_string(MAX_PLY + 1) +
                               " is too deep, the limit is " + std::to_string(MAX_PLY) + "\n";
  EXPECT_EQ(reply(std::to_string(MAX_PLY + 1).c_str()), expected);
  EXPECT_EQ(reply("99999999999999999999").substr(0, 24), "info string perft depth ");
}

TEST_F(PerftCommand, DoesNotChangeTheGamePosition) {
  search_data_t* root = search_settings.root_data;
  read_fen(root, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - moves e1g1");
  position_t before;
  std::memcpy(&before, root->pos, sizeof before);
  const int top = root->key_history_top;
  reply("3");
  EXPECT_EQ(root->key_history_top, top);
  EXPECT_EQ(std::memcmp(&before, root->pos, sizeof before), 0);
}

class PerftLimit : public testing_support::record_test {
 protected:
  void SetUp() override { setup(initial_fen); }
};

// A line deep in the stack: the limit shrinks with the slot, and counting at the limit stays
// inside the stack (the killer table that follows it in the record is left alone).
TEST_F(PerftLimit, CountingAtTheLimitStaysInsideTheStack) {
  const int slot = MAX_PLY - 3;
  sd->pos_list[slot] = sd->pos_list[0];
  sd->pos = &sd->pos_list[slot];
  sd->key_history_top = slot;
  sd->key_history[slot] = sd->key;
  ASSERT_EQ(perft_depth_limit(sd.get()), 3);
  std::memset(sd->killer_moves, 0x5a, sizeof sd->killer_moves);
  EXPECT_EQ(perft(sd.get(), 3, 0), 8902u);
  for (const auto& ply : sd->killer_moves)
    for (move_t k : ply) ASSERT_EQ(static_cast<u32>(k), 0x5a5a5a5au);
}

TEST_F(PerftLimit, KeyHistoryLimitsALongGame) {
  sd->key_history_top = KEY_HISTORY - 10;
  sd->key_history[sd->key_history_top] = sd->key;
  EXPECT_EQ(perft_depth_limit(sd.get()), 10);
}

}  // namespace
}  // namespace orvane
