// The transposition table, shared by every search thread without a lock.
#pragma once

#include "search/records.h"
#include "search/score.h"

namespace orvane {

// Two plain words, each read and written whole through a relaxed std::atomic_ref (so the
// lock-free sharing is not a data race). The words are not written together: a pair from
// two different stores fails the check-word test and reads as a miss. Plain u64 words, not
// std::atomic members, because a zeroed calloc block then already holds a valid empty table
// and a fresh table needs neither construction nor clearing.
struct tt_entry_t {
  u64 check;  // key ^ data
  u64 data;
};

struct hash_store_t {
  tt_entry_t* table;
  u64 size;  // bytes
  u64 mask;  // entries - 1
  i32 iteration;
};

extern hash_store_t hash_store;

// The one slot a key may occupy.
inline tt_entry_t* hash_slot(u64 key) { return &hash_store.table[key & hash_store.mask]; }

// Starts loading a key's slot, so that the probe after the move finds it in the cache
// rather than waiting on memory.
inline void prefetch_hash(u64 key) { __builtin_prefetch(hash_slot(key)); }

// Tables larger than this many bytes are refused as if the allocation had failed; 0 means
// the machine's physical memory. A table the machine cannot hold would be paged out, or
// the engine killed, once a long search fills it. Tests lower it to reach the failure path.
extern u64 hash_memory_limit;

u64 init_hash(int megabytes);  // 0 when the table could not be allocated (old table kept)
// The Hash option: a new table of the largest power of two of entries that fits in
// megabytes (within the option's range) and new keys for the game. Returns the table's
// size in bytes, or 0 when it could not be allocated (the old table is kept).
u64 set_hash_size(int megabytes);
void clear_hash();
void set_hash_iteration();
// Permille of the table written in the current search, judged from its first
// HASHFULL_SAMPLE entries (all of them in a smaller table). Safe while a search runs.
constexpr int HASHFULL_SAMPLE = 1000;
int hash_full();
u64 get_hash_data(const search_data_t* sd);
void set_hash_data(const search_data_t* sd, move_t move, int score, int eval, int depth, int ply,
                   int bound);
int to_hash_score(int score, int ply);
int adjust_hash_score(int score, int ply);

// The fields of a data word from get_hash_data: the move in bits 0-15 (with its QUIET_FLAG,
// which tells whether a cut-off by it rewards history), the score in 16-31 (mates counted
// from the node), the static evaluation in 32-47, the depth in 48-55, the bound in 56-57
// and the search's age in 58-63.
inline move_t hash_entry_move(u64 data) { return move_t(data & 0xffff); }
inline int hash_entry_score(u64 data, int ply) {
  return adjust_hash_score(i16(u16(data >> 16)), ply);
}
inline int hash_entry_eval(u64 data) { return i16(u16(data >> 32)); }
inline int hash_entry_depth(u64 data) { return i8(u8(data >> 48)); }
inline int hash_entry_bound(u64 data) { return int(data >> 56) & 3; }
inline u64 hash_entry_age(u64 data) { return data >> 58; }

}  // namespace orvane
