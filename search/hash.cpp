// The transposition table: one slot per position, no buckets, no lock.
#include "search/hash.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/make.h"
#include "board/position.h"

namespace orvane {

namespace {

// Stands in for a table until the first sizing succeeds, so that a probe or a store never
// meets a null table even when the machine could not give the start-up size.
tt_entry_t fallback_entry;

// The mapping the table lives in: larger than the table by a huge page, so that the table
// can start on a huge page's boundary.
struct table_block_t {
  void* base;
  std::size_t length;
};
table_block_t table_block = {nullptr, 0};
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

constexpr u64 age_mask = 63;  // the age field keeps iteration modulo 64

// Set while the block is known to hold only zeros, so that the clear after a fresh
// allocation (the start-up one among them) costs nothing. Any store ends it.
std::atomic<bool> table_is_zero{false};

static_assert(std::atomic_ref<u64>::is_always_lock_free);
static_assert(alignof(tt_entry_t) >= std::atomic_ref<u64>::required_alignment);

u64 _load(u64* word) { return std::atomic_ref<u64>(*word).load(std::memory_order_relaxed); }
void _store(u64* word, u64 value) {
  std::atomic_ref<u64>(*word).store(value, std::memory_order_relaxed);
}

u64 _memory_limit() {
  if (hash_memory_limit != 0) return hash_memory_limit;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return ~u64{0};
  return u64(pages) * u64(page_size);
}

// A zeroed table and the mapping that holds it, or null; never throws. The kernel is asked
// for 2 MB pages: probes at random keys then rarely miss the address cache (the TLB), which
// with 4 KB pages costs most probes of a large table a page walk. The advice may be turned
// down; the table works the same either way. Fresh anonymous pages read as zeros.
tt_entry_t* _allocate_table(u64 entries, table_block_t* block) {
  if (entries > _memory_limit() / sizeof(tt_entry_t)) return nullptr;
  const std::size_t bytes = std::size_t(entries) * sizeof(tt_entry_t);
  const std::size_t length = bytes + HUGE_PAGE_BYTES;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(base) + HUGE_PAGE_BYTES - 1) &
                               ~std::uintptr_t(HUGE_PAGE_BYTES - 1);
  void* table = reinterpret_cast<void*>(start);
  madvise(table, bytes, MADV_HUGEPAGE);
  *block = {base, length};
  return static_cast<tt_entry_t*>(table);
}

}  // namespace

hash_store_t hash_store = {&fallback_entry, sizeof(tt_entry_t), 0, 0};
u64 hash_memory_limit = 0;

u64 init_hash(int megabytes) {
  // The largest power of two not above megabytes * 2^20 / 16 entries, and at least one.
  u64 n = megabytes > 0 ? u64(megabytes) << 16 : 0;
  u64 entries = 1;
  for (n >>= 1; n != 0; n >>= 1) entries <<= 1;

  if (table_block.base != nullptr && entries == hash_store.mask + 1) {
    return hash_store.size;  // same size: the block is reused, the caller clears it
  }
  // The new block is taken before the old one is given back, so that a size the machine
  // cannot give leaves the engine with the table it had.
  table_block_t block;
  tt_entry_t* table = _allocate_table(entries, &block);
  if (table == nullptr) return 0;
  if (table_block.base != nullptr) munmap(table_block.base, table_block.length);
  table_block = block;
  hash_store.table = table;
  hash_store.size = entries * sizeof(tt_entry_t);
  hash_store.mask = entries - 1;
  table_is_zero.store(true, std::memory_order_relaxed);
  return hash_store.size;
}

u64 set_hash_size(int megabytes) {
  if (init_hash(megabytes) == 0) return 0;
  reset_hash_key(search_settings.root_data);
  return hash_store.size;
}

// Only while no search runs, so the plain memset races with nothing.
void clear_hash() {
  if (!table_is_zero.load(std::memory_order_relaxed)) {
    std::memset(static_cast<void*>(hash_store.table), 0, std::size_t(hash_store.size));
    table_is_zero.store(true, std::memory_order_relaxed);
  }
  hash_store.iteration = 0;
}

// The age field keeps iteration modulo 64; wrapping the counter at 2^31, a multiple of 64,
// leaves every age as it was.
void set_hash_iteration() {
  hash_store.iteration = i32((u32(hash_store.iteration) + 1) & 0x7fffffffu);
}

// A fixed sample is enough: the keys spread positions evenly over the table. An empty slot
// reads as age 0 and is not counted, whatever the current age.
int hash_full() {
  const u64 entries = hash_store.mask + 1;
  const u64 sample = entries < u64(HASHFULL_SAMPLE) ? entries : u64(HASHFULL_SAMPLE);
  const u64 age = u64(hash_store.iteration) & age_mask;
  u64 written = 0;
  for (u64 i = 0; i < sample; ++i) {
    const u64 data = _load(&hash_store.table[i].data);
    written += data != 0 && hash_entry_age(data) == age;
  }
  return int(written * 1000 / sample);
}

// Mates are counted from the root by the search and from the node in the table; tablebase
// scores lie just inside the mate range and are never converted.
int to_hash_score(int score, int ply) {
  if (score > MATE_BOUND) return score + ply;
  if (score < MATED_BOUND) return score - ply;
  return score;
}

int adjust_hash_score(int score, int ply) {
  if (score > MATE_BOUND) return score - ply;
  if (score < MATED_BOUND) return score + ply;
  return score;
}

u64 get_hash_data(const search_data_t* sd) {
  tt_entry_t* entry = hash_slot(sd->key);
  const u64 data = _load(&entry->data);
  if ((_load(&entry->check) ^ sd->key) != data) return 0;
  // A key collision, or two halves of different stores that happen to agree, can still
  // bring a move from another position: it must not reach the caller.
  const move_t move = move_t(u32(data));
  if (!is_no_move(move) && !is_pseudo_legal(sd->pos, move)) return 0;
  return data;
}

void set_hash_data(const search_data_t* sd, move_t move, int score, int eval, int depth, int ply,
                   int bound) {
  if (table_is_zero.load(std::memory_order_relaxed)) {
    table_is_zero.store(false, std::memory_order_relaxed);
  }
  tt_entry_t* entry = hash_slot(sd->key);
  const u64 old = _load(&entry->data);
  const bool same_position = (_load(&entry->check) ^ sd->key) == old;
  const u64 age = u64(hash_store.iteration) & age_mask;

  // Another position written in this search keeps its slot against a shallower result;
  // entries from earlier searches give way to anything. An empty slot reads as depth 0 of
  // age 0, which would turn away quiescence and evaluation-only entries in the first search
  // after a clear and in every 64th, so it is always taken.
  if (!same_position && old != 0 && i8(depth) < hash_entry_depth(old) && hash_entry_age(old) == age)
    return;

  const u64 data = u64(u16(move)) | u64(u16(to_hash_score(score, ply))) << 16 |
                   u64(u16(eval)) << 32 | u64(u8(depth)) << 48 | u64(bound & 3) << 56 |
                   age << 58;
  _store(&entry->data, data);
  _store(&entry->check, sd->key ^ data);
}

}  // namespace orvane
