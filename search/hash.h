// The transposition table, shared by every search thread without a lock.
#pragma once

#include <atomic>

#include "search/records.h"

namespace orvane {

// Each word is read and written whole; a pair from two different stores fails the
// check-word test and reads as a miss.
struct tt_entry_t {
  std::atomic<u64> check;  // key ^ data
  std::atomic<u64> data;
};

struct hash_store_t {
  tt_entry_t* table;
  u64 size;  // bytes
  u64 mask;  // entries - 1
  i32 iteration;
};

extern hash_store_t hash_store;

constexpr int HASH_MAX_MB = 65536;

u64 init_hash(int megabytes);  // 0 when the table could not be allocated (old table kept)
void set_hash_size(int megabytes);
void clear_hash();
void set_hash_iteration();
u64 get_hash_data(const search_data_t* sd);
void set_hash_data(const search_data_t* sd, move_t move, int score, int eval, int depth, int ply,
                   int bound);
int to_hash_score(int score, int ply);
int adjust_hash_score(int score, int ply);

}  // namespace orvane
