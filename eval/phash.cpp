// Allocation of the shared pawn hash.
#include "eval/phash.h"

#include <cstdio>
#include <new>

namespace orvane {

namespace {

// Until the Threads option first sizes the table, evaluation still works, with a cache of
// one entry. This slot is never freed.
phash_entry_t _first_entry[1] = {{{0}, {{0}, {0}}}};

}  // namespace

phash_store_t phash_store = {_first_entry, 0};

u64 init_phash(int threads) {
  u64 entries = phash_entries_for(threads);
  u64 old_entries = phash_store.mask + 1;
  if (entries == old_entries && phash_store.table != _first_entry) return entries;

  // The atomics start at 0; an all-zero slot answers only the key 0.
  phash_entry_t* table = new (std::nothrow) phash_entry_t[entries];
  if (table == nullptr) {
    std::printf("info string not enough memory for a pawn hash of %llu entries, keeping %llu\n",
                static_cast<unsigned long long>(entries),
                static_cast<unsigned long long>(old_entries));
    return 0;
  }

  // Keep what was cached. After growing, an entry whose key now maps elsewhere is simply
  // never asked for again; after shrinking, every kept entry is still at its key's index.
  u64 kept = entries < old_entries ? entries : old_entries;
  for (u64 i = 0; i < kept; ++i) {
    const phash_entry_t& from = phash_store.table[i];
    phash_entry_t& to = table[i];
    for (int w = 0; w < 2; ++w)
      to.data[w].store(from.data[w].load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.check.store(from.check.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }

  if (phash_store.table != _first_entry) delete[] phash_store.table;
  phash_store.table = table;
  phash_store.mask = entries - 1;
  return entries;
}

void clear_phash() {
  for (u64 i = 0; i <= phash_store.mask; ++i) {
    phash_entry_t& e = phash_store.table[i];
    for (auto& word : e.data) word.store(0, std::memory_order_relaxed);
    e.check.store(0, std::memory_order_relaxed);
  }
}

}  // namespace orvane
