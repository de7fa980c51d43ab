// The search records: resets, preparation of a worker from the root, and the Threads option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "search/records.h"
#include "uci/options.h"

namespace orvane {
namespace {

// Every test here owns search_settings' records for its duration and hands back what was
// there before, so the rest of the suite sees no difference.
class Records : public ::testing::Test {
 protected:
  // The null pointer and zero count make the first Threads option of a test start from no array at
  // all.
  void SetUp() override {
    saved_threads = search_settings.threads_data;
    saved_count = search_settings.max_threads;
    search_settings.threads_data = nullptr;
    search_settings.max_threads = 0;
  }
  // Deletes the array the test left before the saved pointer goes back; in the other order this
  // would free the suite's records and leak the test's. A test that never sets Threads leaves null
  // here, which delete[] accepts.
  void TearDown() override {
    delete[] search_settings.threads_data;
    search_settings.threads_data = saved_threads;
    search_settings.max_threads = saved_count;
  }

  // On the heap because a record is large: counter_move_history alone is indexed up to
  // [15][63][1023], over a million entries.
  static std::unique_ptr<search_data_t> fresh() { return std::make_unique<search_data_t>(); }

  // Leaves a record as a finished search would: every table written, nothing zero.
  static void scribble(search_data_t* sd) { std::memset(static_cast<void*>(sd), 0x5a, sizeof *sd); }

  // Sends the count as text through apply_option and captures what it prints, so the caller can
  // check both the echo and the count really stored, which is returned.
  static int threads_option(int count, std::string* echo) {
    testing::internal::CaptureStdout();
    apply_option("Threads", std::to_string(count).c_str());
    *echo = testing::internal::GetCapturedStdout();
    return search_settings.max_threads;
  }

  // The base key in key_history[0] survives a reset, so the caller says which one to expect, and
  // key must match it. The continuation table counter_move_history is the exception among the
  // tables: its cleared value is -1, not 0.
  static void expect_reset(const search_data_t* sd, u64 base_key) {
    EXPECT_EQ(sd->pos, &sd->pos_list[0]);
    EXPECT_EQ(sd->key, base_key);
    EXPECT_EQ(sd->key_history[0], base_key);
    EXPECT_EQ(sd->key_history[1], 0u);
    EXPECT_EQ(sd->key_history_top, 0);
    EXPECT_EQ(sd->nodes, 0u);
    EXPECT_EQ(sd->tbhits, 0u);
    EXPECT_EQ(sd->thread_id, 0u);
    EXPECT_TRUE(all_equal(sd->killer_moves, 0));
    EXPECT_TRUE(all_equal(sd->counter_moves, 0));
    EXPECT_TRUE(all_equal(sd->history, 0));
    EXPECT_TRUE(all_equal(sd->counter_move_history, -1));
    EXPECT_TRUE(all_equal(sd->pawn_correction, 0));
    EXPECT_TRUE(all_equal(sd->non_pawn_correction, 0));
  }

  // Whether every element of a (multi-dimensional) array holds the value.
  template <typename T>
  static bool all_equal(const T& x, int value) {
    // Each call peels off one dimension. The lambda takes elements by reference, so an inner array
    // keeps its array type and recurses until single values are compared.
    if constexpr (std::is_array_v<T>) {
      return std::all_of(std::begin(x), std::end(x),
                         [value](const auto& e) { return all_equal(e, value); });
    } else {
      return x == value;
    }
  }

  search_data_t* saved_threads = nullptr;
  int saved_count = 0;
};

TEST_F(Records, ResetClearsTheLineButKeepsTheBaseKey) {
  auto sd = fresh();
  scribble(sd.get());
  const u64 base_key = 0x0123456789abcdefULL;
  // Set after scribble, which would overwrite it.
  sd->key_history[0] = base_key;
  reset_search_data(sd.get());
  expect_reset(sd.get(), base_key);
  // The last position of the list shows that the clearing reaches its end, not only the entry pos
  // points to.
  EXPECT_TRUE(all_equal(sd->pos_list[MAX_PLY - 1].board, 0));
}

TEST_F(Records, InitSearchDataCopiesTheRootLineAndKeepsTheWorkerTables) {
  auto root = fresh();
  reset_search_data(root.get());
  for (int i = 0; i <= 7; ++i) root->key_history[i] = 1000 + u64(i);
  root->key_history_top = 7;
  root->key = root->key_history[7];
  // The root stands at entry 3 of its own list, while the worker must start at entry 0 of its own:
  // the position is copied, not the index or the pointer.
  root->pos = &root->pos_list[3];
  root->pos->side = BLACK;
  root->pos->fifty_cnt = 5;
  root->pos->move = make_move_code(12, 28);
  root->pos->board[28] = u8(piece_code(BLACK, PAWN));
  root->nodes = 99;

  auto worker = fresh();
  // The filled tables differ from the root's freshly reset ones, so copying or clearing them would
  // show in the entries sampled below.
  scribble(worker.get());
  const move_t killer = worker->killer_moves[10][1];
  const i16 history = worker->history[1][3][4000];
  const i16 continuation = worker->counter_move_history[15][63][1023];
  const i16 correction = worker->non_pawn_correction[1][0][CORRECTION_ENTRIES - 1];

  init_search_data(worker.get(), root.get(), 3);
  EXPECT_EQ(worker->thread_id, 3u);
  EXPECT_EQ(worker->pos, &worker->pos_list[0]);
  EXPECT_EQ(std::memcmp(worker->pos, root->pos, sizeof(position_t)), 0);
  EXPECT_EQ(worker->key, root->key);
  EXPECT_EQ(worker->key_history_top, 7);
  // Compares the whole array, so keys left from the scribble beyond entry 7 would fail too.
  EXPECT_EQ(std::memcmp(worker->key_history, root->key_history, sizeof root->key_history), 0);
  EXPECT_EQ(worker->nodes, 0u);
  EXPECT_EQ(worker->tbhits, 0u);
  // Move ordering and correction history learnt in the previous search of the game are kept.
  EXPECT_EQ(worker->killer_moves[10][1], killer);
  EXPECT_EQ(worker->history[1][3][4000], history);
  EXPECT_EQ(worker->counter_move_history[15][63][1023], continuation);
  EXPECT_EQ(worker->non_pawn_correction[1][0][CORRECTION_ENTRIES - 1], correction);
}

TEST_F(Records, ThreadsOptionClampsTheCountAndEchoesIt) {
  struct threads_case {
    int asked, granted;
  };
  // In this order the array grows, shrinks and is kept, from no array at all.
  const threads_case cases[] = {
      {1, 1}, {0, 1}, {-7, 1}, {3, 3}, {300, 256}, {256, 256}, {2, 2},
  };
  for (const threads_case& c : cases) {
    std::string echo;
    EXPECT_EQ(threads_option(c.asked, &echo), c.granted) << c.asked;
    EXPECT_EQ(echo, "threads=" + std::to_string(c.granted) + "\n");
    ASSERT_NE(search_settings.threads_data, nullptr);
    // The last granted record exists only if the array really has that many.
    expect_reset(&search_settings.threads_data[c.granted - 1], 0);
  }
}

TEST_F(Records, ThreadsSettingClearsWhatTheWorkersLearnt) {
  std::string echo;
  ASSERT_EQ(threads_option(2, &echo), 2);
  // With 2 the count stays as it is, so an unchanged setting must clear as well; with 4 the array
  // grows, and the two new workers must start out reset like the old ones.
  for (int count : {2, 4}) {
    for (int i = 0; i < search_settings.max_threads; ++i) {
      search_data_t* sd = &search_settings.threads_data[i];
      sd->killer_moves[0][0] = make_move_code(52, 36);
      sd->history[WHITE][3][make_move_code(52, 36)] = 400;
      sd->counter_move_history[1][21][17] = 50;
      sd->nodes = 12345;
    }
    ASSERT_EQ(threads_option(count, &echo), count);
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(testing::Message() << count << " threads, worker " << i);
      expect_reset(&search_settings.threads_data[i], 0);
    }
  }
}

TEST_F(Records, ResetOfAllWorkersLeavesTheBaseKeysAlone) {
  std::string echo;
  ASSERT_EQ(threads_option(3, &echo), 3);
  for (int i = 0; i < 3; ++i) {
    scribble(&search_settings.threads_data[i]);
    // A different key for each worker, 77 to 79, shows that every record keeps its own.
    search_settings.threads_data[i].key_history[0] = 77 + u64(i);
  }
  reset_threads_search_data();
  for (int i = 0; i < 3; ++i) expect_reset(&search_settings.threads_data[i], 77 + u64(i));
}

}  // namespace
}  // namespace orvane
