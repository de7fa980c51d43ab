#include "search/hash.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/bitboard.h"
#include "board/make.h"
#include "support/output.h"
#include "support/squares.h"
#include "uci/options.h"

namespace orvane {
namespace {

using testing_support::mv;
using testing_support::output_of;
using testing_support::sq;

// Decoding as the search does it.
int stored_move(u64 d) { return int(d & 0xffff); }
int stored_score(u64 d) { return i16(u16(d >> 16)); }
int stored_eval(u64 d) { return i16(u16(d >> 32)); }
int stored_depth(u64 d) { return i8(u8(d >> 48)); }
int stored_bound(u64 d) { return int((d >> 56) & 3); }
int stored_age(u64 d) { return int(d >> 58); }

class HashTable : public testing::Test {
 protected:
  void SetUp() override {
    if (search_settings.root_data == nullptr) search_settings.root_data = new search_data_t();
    hash_memory_limit = 0;
    ASSERT_EQ(output_of([] { apply_option("Hash", "1"); }), "hash=1MB\n");
    sd = std::make_unique<search_data_t>();
    sd->pos = &sd->pos_list[0];
    set_up_position(sd->pos);
    sd->key = 0x0123456789abcdefULL;
  }
  void TearDown() override { hash_memory_limit = 0; }

  // White: king e1, knight b1. Black: king e8. White to move.
  static void set_up_position(position_t* pos) {
    *pos = position_t{};
    for (u8& piece : pos->board) piece = EMPTY;
    pos->side = WHITE;
    pos->ep_square = NO_SQUARE;
    pos->board[sq("e1")] = u8(piece_code(WHITE, KING));
    pos->board[sq("b1")] = u8(piece_code(WHITE, KNIGHT));
    pos->board[sq("e8")] = u8(piece_code(BLACK, KING));
    pos->k_sq[WHITE] = u8(sq("e1"));
    pos->k_sq[BLACK] = u8(sq("e8"));
    pos->occ[WHITE] = bit(sq("e1")) | bit(sq("b1"));
    pos->occ[BLACK] = bit(sq("e8"));
    pos->piece_occ[KNIGHT] = bit(sq("b1"));
  }

  // A key with the same slot as sd->key but another position.
  u64 other_key() const { return sd->key + hash_store.mask + 1; }

  void store(u64 key, int depth, move_t move = 0, int score = 0, int bound = 3) {
    const u64 saved = sd->key;
    sd->key = key;
    set_hash_data(sd.get(), move, score, 0, depth, 0, bound);
    sd->key = saved;
  }
  u64 probe(u64 key) {
    const u64 saved = sd->key;
    sd->key = key;
    const u64 d = get_hash_data(sd.get());
    sd->key = saved;
    return d;
  }

  std::unique_ptr<search_data_t> sd;
};

TEST_F(HashTable, SizesRoundDownToAPowerOfTwoAndEchoTheSizeUsed) {
  struct size_case {
    int megabytes;
    u64 entries;
    const char* echo;
  };
  const size_case cases[] = {
      {1, u64{1} << 16, "hash=1MB\n"},
      {100, u64{1} << 22, "hash=64MB\n"},
      {128, u64{1} << 23, "hash=128MB\n"},
      {3, u64{1} << 17, "hash=2MB\n"},
      {1, u64{1} << 16, "hash=1MB\n"},
  };
  for (const size_case& c : cases) {
    EXPECT_EQ(output_of([&] { apply_option("Hash", std::to_string(c.megabytes).c_str()); }), c.echo) << c.megabytes;
    EXPECT_EQ(hash_store.mask + 1, c.entries) << c.megabytes;
    EXPECT_EQ(hash_store.size, c.entries * 16) << c.megabytes;
  }
  EXPECT_EQ(init_hash(0), 16u);  // never fewer than one entry
  EXPECT_EQ(hash_store.mask, 0u);
}

TEST_F(HashTable, ZeroOrNegativeSizeKeepsTheTableAndSaysSo) {
  store(sd->key, 4);
  const tt_entry_t* table = hash_store.table;
  for (int megabytes : {0, -1, INT_MIN}) {
    EXPECT_EQ(output_of([&] { apply_option("Hash", std::to_string(megabytes).c_str()); }),
              "info string Hash " + std::to_string(megabytes) + " is not a size in MB, keeping 1 MB\n")
        << megabytes;
    EXPECT_EQ(hash_store.table, table);
    EXPECT_EQ(hash_store.size, u64{1} << 20);
  }
  EXPECT_NE(probe(sd->key), 0u);
}

// The clear after a fresh allocation is skipped; any store must make the next clear real.
TEST_F(HashTable, EveryWayOfClearingEmptiesTheTable) {
  store(sd->key, 4);
  set_hash_iteration();
  clear_hash();
  EXPECT_EQ(probe(sd->key), 0u);
  EXPECT_EQ(hash_store.iteration, 0);

  store(sd->key, 4);
  EXPECT_EQ(output_of([] { apply_option("Hash", "1"); }), "hash=1MB\n");  // same size, block reused
  EXPECT_EQ(probe(sd->key), 0u);

  store(sd->key, 4);
  set_hash_iteration();
  reset_hash_key(search_settings.root_data);
  EXPECT_EQ(probe(sd->key), 0u);
  EXPECT_EQ(hash_store.iteration, 0);
}

TEST(HashScores, MateScoresAreStoredRelativeToTheNode) {
  struct score_case {
    int score, ply, stored;
  };
  const score_case cases[] = {
      {30000 - 10, 5, 30000 - 5},  // mate in 10 from the root is mate in 5 from the node
      {-30000 + 6, 5, -30000 + 1},
      {29863 - 5, 5, 29863 - 5},  // tablebase win: never converted
      {-29879 + 5, 9, -29879 + 5},
      {29863, 7, 29863},  // the thresholds are strict
      {29864, 7, 29871},
      {-29879, 7, -29879},
      {-29880, 7, -29887},
      {0, 40, 0},
      {-250, 40, -250},
  };
  for (const score_case& c : cases) {
    EXPECT_EQ(to_hash_score(c.score, c.ply), c.stored) << c.score << " at ply " << c.ply;
    EXPECT_EQ(adjust_hash_score(c.stored, c.ply), c.score) << c.score << " at ply " << c.ply;
  }
  EXPECT_EQ(adjust_hash_score(30000 - 5, 3), 30000 - 8);
  EXPECT_EQ(adjust_hash_score(-30000 + 1, 3), -30000 + 4);
}

TEST_F(HashTable, StoreAndProbeRoundTripEveryField) {
  const move_t move = mv("b1", "c3") | QUIET_FLAG;
  set_hash_iteration();
  set_hash_iteration();
  set_hash_data(sd.get(), move, 30000 - 10, -123, 7, 5, 1);
  const u64 d = get_hash_data(sd.get());
  ASSERT_NE(d, 0u);
  EXPECT_EQ(stored_move(d), move);
  EXPECT_EQ(move_t(u32(d)) & MOVE_MASK, mv("b1", "c3"));
  EXPECT_EQ(stored_score(d), 30000 - 5);
  EXPECT_EQ(adjust_hash_score(stored_score(d), 3), 30000 - 8);
  EXPECT_EQ(stored_eval(d), -123);
  EXPECT_EQ(stored_depth(d), 7);
  EXPECT_EQ(stored_bound(d), 1);
  EXPECT_EQ(stored_age(d), 2);

  // An evaluation-only entry: no move, no bound, only its evaluation is of use.
  set_hash_data(sd.get(), 0, 0, -4567, -2, 9, 0);
  const u64 e = get_hash_data(sd.get());
  ASSERT_NE(e, 0u);
  EXPECT_EQ(stored_move(e), 0);
  EXPECT_EQ(stored_eval(e), -4567);
  EXPECT_EQ(stored_depth(e), -2);
  EXPECT_EQ(stored_bound(e), 0);

  set_hash_data(sd.get(), 0, -30000 + 6, 0, 119, 5, 3);
  EXPECT_EQ(stored_score(get_hash_data(sd.get())), -30000 + 1);
  EXPECT_EQ(stored_depth(get_hash_data(sd.get())), 119);
}

TEST_F(HashTable, ReplacementRule) {
  struct step {
    const char* what;
    bool same_position;
    int depth;
    int later_searches;  // searches started before this store
    bool replaces;
  };
  // Each case starts from a slot holding the first store.
  const struct {
    int old_depth;
    step next;
  } cases[] = {
      {5, {"other, shallower, same search", false, 3, 0, false}},
      {5, {"other, equal depth", false, 5, 0, true}},
      {5, {"other, deeper", false, 6, 0, true}},
      {5, {"other, shallower, later search", false, 3, 1, true}},
      {12, {"same position, shallower", true, 1, 0, true}},
      {0, {"other, evaluation-only over quiescence", false, -2, 0, false}},
      {-2, {"other, quiescence over evaluation-only", false, -1, 0, true}},
      {119, {"other, tablebase result", false, 118, 0, false}},
  };
  for (const auto& c : cases) {
    clear_hash();
    store(sd->key, c.old_depth, 0, 11);
    for (int i = 0; i < c.next.later_searches; ++i) set_hash_iteration();
    const u64 key = c.next.same_position ? sd->key : other_key();
    store(key, c.next.depth, 0, 22);
    const u64 winner = c.next.replaces ? key : sd->key;
    const u64 loser = c.next.replaces ? sd->key : key;
    const u64 d = probe(winner);
    ASSERT_NE(d, 0u) << c.next.what;
    EXPECT_EQ(stored_score(d), c.next.replaces ? 22 : 11) << c.next.what;
    if (!c.next.same_position) {
      EXPECT_EQ(probe(loser), 0u) << c.next.what;
    }
  }
}

// A cleared slot reads as depth 0 written in search 0 (mod 64); it must still take the
// quiescence and evaluation-only entries that have lower depths.
TEST_F(HashTable, EmptySlotsTakeEveryStore) {
  for (int searches : {0, 1, 64}) {
    clear_hash();
    for (int i = 0; i < searches; ++i) set_hash_iteration();
    store(sd->key, -2, 0, 33, 0);
    EXPECT_NE(probe(sd->key), 0u) << searches;
  }
}

// The age field holds 6 bits: an entry 64 searches old looks current again.
TEST_F(HashTable, AgeWrapsAfterSixtyFourSearches) {
  for (i32 start : {0, 5, INT32_MAX - 10, INT32_MAX}) {
    for (int searches : {63, 64, 65, 128}) {
      clear_hash();
      hash_store.iteration = start;
      store(sd->key, 5, 0, 11);
      for (int i = 0; i < searches; ++i) set_hash_iteration();
      EXPECT_GE(hash_store.iteration, 0);
      store(other_key(), 3, 0, 22);
      const bool looks_current = searches % 64 == 0;
      EXPECT_EQ(probe(sd->key) != 0, looks_current) << start << " + " << searches;
      EXPECT_EQ(probe(other_key()) != 0, !looks_current) << start << " + " << searches;
    }
  }
}

// Slot i holds the keys equal to i modulo the table's size.
TEST_F(HashTable, HashfullCountsTheSampleWrittenInThisSearch) {
  clear_hash();
  set_hash_iteration();
  EXPECT_EQ(hash_full(), 0);
  for (u64 i = 0; i < 250; ++i) store(i, 4);
  EXPECT_EQ(hash_full(), 250);
  // Beyond the sample nothing counts; rewriting a slot counts it once.
  for (u64 i = HASHFULL_SAMPLE; i < 3 * HASHFULL_SAMPLE; ++i) store(i, 4);
  for (u64 i = 0; i < 100; ++i) store(i, 6);
  EXPECT_EQ(hash_full(), 250);
  // The next search has written nothing yet; what it writes counts alone.
  set_hash_iteration();
  EXPECT_EQ(hash_full(), 0);
  for (u64 i = 500; i < 510; ++i) store(i, -2, 0, 0, 0);  // evaluation-only entries too
  EXPECT_EQ(hash_full(), 10);
  for (u64 i = 0; i < HASHFULL_SAMPLE; ++i) store(i, 9);
  EXPECT_EQ(hash_full(), 1000);
  clear_hash();
  EXPECT_EQ(hash_full(), 0);
}

TEST_F(HashTable, ForeignTornAndImpossibleEntriesReadAsMisses) {
  EXPECT_EQ(probe(sd->key), 0u);  // a cleared slot matches no nonzero key

  store(sd->key, 4, mv("b1", "c3"));
  EXPECT_NE(probe(sd->key), 0u);
  EXPECT_EQ(probe(other_key()), 0u);

  // Half of another store in one of the two words.
  tt_entry_t* slot = &hash_store.table[sd->key & hash_store.mask];
  slot->data ^= u64{1} << 40;
  EXPECT_EQ(probe(sd->key), 0u);

  // The key check passes, but there is no pawn on e2 in this position.
  store(sd->key, 4, mv("e2", "e4"));
  EXPECT_EQ(probe(sd->key), 0u);
  store(sd->key, 4, mv("b1", "b3"));  // the knight cannot go there
  EXPECT_EQ(probe(sd->key), 0u);
  store(sd->key, 4, mv("e8", "e7"));  // a black king's move with white to move
  EXPECT_EQ(probe(sd->key), 0u);
  // QUIET_FLAG alone is not a move and needs no legality test.
  store(sd->key, 4, QUIET_FLAG);
  EXPECT_NE(probe(sd->key), 0u);
}

TEST_F(HashTable, SizesAboveTheMaximumAreClampedToIt) {
  hash_memory_limit = u64{1} << 30;  // whatever the machine, 64 GiB is then refused
  for (int megabytes : {65537, 100000, INT_MAX}) {
    EXPECT_EQ(output_of([&] { apply_option("Hash", std::to_string(megabytes).c_str()); }),
              "info string Hash 65536 MB could not be allocated, keeping 1 MB\n")
        << megabytes;
  }
}

TEST_F(HashTable, AFailedAllocationKeepsTheOldTableAndTheKeys) {
  store(sd->key, 4, mv("b1", "c3"));
  const tt_entry_t* table = hash_store.table;
  const u64 base_key = search_settings.root_data->key_history[0];
  hash_memory_limit = u64{4} << 20;

  EXPECT_EQ(output_of([] { apply_option("Hash", "8"); }),
            "info string Hash 8 MB could not be allocated, keeping 1 MB\n");
  EXPECT_EQ(init_hash(8), 0u);
  EXPECT_EQ(hash_store.table, table);
  EXPECT_EQ(hash_store.size, u64{1} << 20);
  EXPECT_EQ(hash_store.mask, (u64{1} << 16) - 1);
  EXPECT_EQ(search_settings.root_data->key_history[0], base_key);
  EXPECT_NE(probe(sd->key), 0u);

  // The engine carries on with the table it has, and a size that fits still works.
  store(other_key() + 1, 2, mv("e1", "d2"));
  EXPECT_NE(probe(other_key() + 1), 0u);
  EXPECT_EQ(output_of([] { apply_option("Hash", "4"); }), "hash=4MB\n");
  EXPECT_EQ(probe(sd->key), 0u);
}

// Threads storing and probing the same few slots at once: whatever a probe returns must be
// an entry that was written whole for that very key.
TEST_F(HashTable, ConcurrentStoresNeverYieldAForeignEntry) {
  constexpr int threads = 4, rounds = 20000, keys_per_thread = 8;
  std::vector<std::thread> workers;
  std::vector<int> bad(threads, 0);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto record = std::make_unique<search_data_t>();
      record->pos = &record->pos_list[0];
      set_up_position(record->pos);
      for (int r = 0; r < rounds; ++r) {
        const int k = r % keys_per_thread;
        // Slot k for every thread; the eval field names the key that owns the entry.
        record->key = u64(k) | u64(t * keys_per_thread + k + 1) << 32;
        const int owner = t * keys_per_thread + k + 1;
        if (r & 1) {
          const u64 d = get_hash_data(record.get());
          if (d != 0 && stored_eval(d) != owner) ++bad[t];
        } else {
          set_hash_data(record.get(), 0, r & 0x3fff, owner, r & 31, 0, 3);
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(bad[t], 0) << t;
}

}  // namespace
}  // namespace orvane
