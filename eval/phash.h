// The pawn hash: the result of the pawn-structure evaluation, cached by pawns and kings
// and shared by every search thread without a lock.
#pragma once

#include <atomic>

#include "board/bitboard.h"
#include "board/position.h"

namespace orvane {

// What pawn_eval computes, and the payload of a table entry. As two 64-bit words:
// word 0 = pawn_mid in bits 0-15, pawn_end in bits 16-31, nothing above; word 1 =
// passer_stops.
struct pawn_data_t {
  i16 pawn_mid;      // white minus black
  i16 pawn_end;
  u32 unused;        // always 0
  u64 passer_stops;  // the square in front of every passed pawn of either colour
};

// Writers store the two payload words and then the check word, each as one relaxed
// atomic store; readers load them the same way. Two threads writing the same slot, or a
// read overlapping a write, can leave words of different payloads side by side. The
// check word (key ^ word 0 ^ word 1) does not match such a mixture, so it reads as a
// miss and the reader recomputes. The same test rejects the entries of other keys and
// whatever a freshly allocated slot holds.
struct phash_entry_t {
  std::atomic<u64> check;
  std::atomic<u64> data[2];
};

static_assert(sizeof(pawn_data_t) == 16 && sizeof(phash_entry_t) == 24);
static_assert(std::atomic<u64>::is_always_lock_free);

struct phash_store_t {
  phash_entry_t* table;
  u64 mask;  // entries - 1; the entry count is a power of two
};

extern phash_store_t phash_store;

// Entries for a thread count: the largest power of two not above (2 * threads - 1) * 2^16,
// so 2^16 for one thread up to 2^24 for 129..256.
constexpr u64 phash_entries_for(int threads) {
  if (threads < 1) threads = 1;
  u64 x = (2 * u64(threads) - 1) << 16;
  u64 entries = 1;
  while (entries <= x / 2) entries <<= 1;
  return entries;
}

// Sizes the table for the given number of search threads. Entries that survive at the
// same index are kept (the check word decides whether each still answers its key).
// Returns the new entry count, or 0 when the memory is not there (the old table stays).
// Must not run while a search does.
u64 init_phash(int threads);
// Empties every entry; only while no search runs.
void clear_phash();

// The table key of a position: its pawn key, the Zobrist sum over pawns and kings, which
// set-up computes from the board and every move updates, so equal pawn structures with
// equal king squares meet in the table whatever game they came from.
inline u64 pawn_hash_key(const position_t* pos) { return pos->pawn_key; }

inline u64 _pawn_data_word0(const pawn_data_t* data) {
  return u64(u16(data->pawn_mid)) | u64(u16(data->pawn_end)) << 16;
}

inline u64 xor_data(const pawn_data_t* data) {
  return _pawn_data_word0(data) ^ data->passer_stops;
}

// Copies the entry for the key into out; 1 when it is a whole entry written for this key.
// By key rather than by position, so that tests can aim several keys at one slot; the
// evaluation goes through get_phash_data and set_phash_data below.
inline int probe_phash(u64 key, pawn_data_t* out) {
  const phash_entry_t& e = phash_store.table[key & phash_store.mask];
  u64 w0 = e.data[0].load(std::memory_order_relaxed);
  u64 w1 = e.data[1].load(std::memory_order_relaxed);
  u64 check = e.check.load(std::memory_order_relaxed);
  out->pawn_mid = i16(u16(w0));
  out->pawn_end = i16(u16(w0 >> 16));
  out->unused = 0;
  out->passer_stops = w1;
  return (check ^ key) == (w0 ^ w1);
}

// Overwrites the entry for the key (there is no replacement rule) and copies the payload
// into out. mid and end are cut to 16 bits.
inline void store_phash(u64 key, pawn_data_t* out, u64 passer_stops, int mid, int end) {
  out->pawn_mid = i16(mid);
  out->pawn_end = i16(end);
  out->unused = 0;
  out->passer_stops = passer_stops;
  u64 w0 = _pawn_data_word0(out);
  phash_entry_t& e = phash_store.table[key & phash_store.mask];
  e.data[0].store(w0, std::memory_order_relaxed);
  e.data[1].store(passer_stops, std::memory_order_relaxed);
  e.check.store(key ^ w0 ^ passer_stops, std::memory_order_relaxed);
}

// The entry of the position's pawns and kings: what pawn_eval reads and writes.
inline int get_phash_data(const position_t* pos, pawn_data_t* out) {
  return probe_phash(pawn_hash_key(pos), out);
}

inline void set_phash_data(pawn_data_t* out, const position_t* pos, u64 passer_stops, int mid,
                           int end) {
  store_phash(pawn_hash_key(pos), out, passer_stops, mid, end);
}

}  // namespace orvane
