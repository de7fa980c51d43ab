// Lifecycle of the search records: reset for a new game line, preparation of each worker
// before a search, the Threads option that sizes the worker array, and the two things
// every part of a search does with them: ask it to stop, and sum the workers' counts.
#include "search/records.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "board/make.h"
#include "eval/phash.h"

namespace orvane {

search_settings_t search_settings;
search_status_t search_status;

// Records are cleared with memset and allocated zeroed; both need a plain byte layout.
static_assert(std::is_trivially_copyable_v<search_data_t>);

void clear_search_status() {
  search_status_t& s = search_status;
  constexpr auto relaxed = std::memory_order_relaxed;
  s.max_depth = 0;
  s.stop.store(0, relaxed);
  s.done.store(0, relaxed);
  s.score = 0;
  s.score_bound = 0;
  s.depth = 0;
  s.instability = 0;
  s.start_time = 0;
  s.max_time = 0;
  s.cutoff_time = 0;
  std::fill(std::begin(s.soft_time), std::end(s.soft_time), u64{0});
  s.infinite.store(0, relaxed);
  s.pondering.store(0, relaxed);
  s.time_left = 0;
  s.inc = 0;
  s.movestogo = 0;
  s.go_depth = 0;
  s.movetime = 0;
  s.max_nodes = 0;
  s.mate_moves = 0;
  s.searchmoves_count = 0;
}

void request_stop(bool release) {
  constexpr auto relaxed = std::memory_order_relaxed;
  std::lock_guard<std::mutex> lock(search_settings.mutex);
  search_status.stop.store(1, relaxed);
  if (release) {
    search_status.infinite.store(0, relaxed);
    search_status.pondering.store(0, relaxed);
  }
  search_settings.stop_signal.notify_all();
}

u64 total_nodes() {
  u64 total = 0;
  for (int i = 0; i < search_settings.max_threads; ++i)
    total += std::atomic_ref<u64>(search_settings.threads_data[i].nodes).load(std::memory_order_relaxed);
  return total;
}

u64 total_tbhits() {
  u64 total = 0;
  for (int i = 0; i < search_settings.max_threads; ++i)
    total += std::atomic_ref<u64>(search_settings.threads_data[i].tbhits).load(std::memory_order_relaxed);
  return total;
}

// What key_history[0] holds survives the reset, as both key and key_history[0]: right
// after new keys are drawn that is the base key alone, after a position set-up the set-up
// position's key (the base key itself is shared_z_keys.base). So the record leaves the
// reset with key == key_history[key_history_top], and the set-up that follows a reset
// writes its own position's key there.
void reset_search_data(search_data_t* sd) {
  u64 base_key = sd->key_history[0];
  std::memset(static_cast<void*>(sd), 0, sizeof(search_data_t));
  sd->pos = &sd->pos_list[0];
  sd->node_check = NO_NODE_CHECK;
  sd->key = base_key;
  sd->key_history[0] = base_key;
  for (auto& piece : sd->counter_move_history)
    for (auto& to : piece) std::fill(std::begin(to), std::end(to), i16{-1});
}

void reset_threads_search_data() {
  if (search_settings.threads_data == nullptr) return;
  for (int i = 0; i < search_settings.max_threads; ++i)
    reset_search_data(&search_settings.threads_data[i]);
}

void full_reset_search_data() {
  reset_search_data(search_settings.root_data);
  reset_hash_key(search_settings.root_data);
  reset_threads_search_data();
}

// The move-ordering tables are left alone on purpose: they carry over from one search to
// the next within a game.
void init_search_data(search_data_t* sd, const search_data_t* root, u32 thread_index) {
  sd->thread_id = thread_index;
  sd->pos = &sd->pos_list[0];
  position_cpy(sd->pos, root->pos);
  sd->key = root->key;
  sd->key_history_top = root->key_history_top;
  std::memcpy(sd->key_history, root->key_history, sizeof(sd->key_history));
  sd->nodes = 0;
  sd->tbhits = 0;
  sd->node_check = NO_NODE_CHECK;
  sd->seldepth = 0;
  sd->root_line = 0;
  nnue_mark_root(sd);
}

// The new array is allocated before the old one is released, so a count the machine
// cannot hold leaves the engine exactly as it was.
int set_max_threads(int count) {
  if (search_settings.threads_data == nullptr || count != search_settings.max_threads) {
    search_data_t* records = new (std::nothrow) search_data_t[count]();
    if (records == nullptr) return 0;
    delete[] search_settings.threads_data;
    search_settings.threads_data = records;
    search_settings.max_threads = count;
  }

  // The pawn hash grows with the thread count; a failed resize keeps the old table.
  init_phash(search_settings.max_threads);
  reset_threads_search_data();
  return 1;
}

}  // namespace orvane
