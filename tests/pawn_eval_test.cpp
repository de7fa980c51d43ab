// Pawn structure, king shelter and the shared pawn hash.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/random.h"
#include "eval/pawn_eval.h"
#include "eval/phash.h"
#include "search/records.h"

namespace orvane {
namespace {

constexpr int sq_of(const char* name) { return (name[0] - 'a') + 8 * ('8' - name[1]); }

u64 squares(std::initializer_list<const char*> names) {
  u64 b = 0;
  for (const char* n : names) b |= bit(sq_of(n));
  return b;
}

class PawnEvalTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { sd = new search_data_t(); }
  static void TearDownTestSuite() {
    delete sd;
    sd = nullptr;
  }
  const position_t* setup(const char* fen) {
    read_fen(sd, fen);
    return sd->pos;
  }
  static search_data_t* sd;
};

search_data_t* PawnEvalTest::sd = nullptr;

// ---------------------------------------------------------------------------------------
// Shelter and storm

struct shield_case {
  const char* what;
  int colour;
  const char* king;
  std::initializer_list<const char*> own;
  std::initializer_list<const char*> enemy;
  int expected;
};

TEST(PawnShield, EdgeKingsUseTheThreeNearestFiles) {
  const shield_case cases[] = {
      // no pawns: row 7 of the shield table on files a-c or f-h
      {"a-file king, no pawns", WHITE, "a1", {}, {}, -32 - 34 - 15},
      {"b-file king, no pawns", WHITE, "b1", {}, {}, -32 - 34 - 15},
      {"g-file king, no pawns", WHITE, "g1", {}, {}, -11 - 22 - 29},
      {"h-file king, no pawns", WHITE, "h1", {}, {}, -11 - 22 - 29},
      {"a-file king, full shelter", WHITE, "a1", {"a2", "b2", "c2"}, {}, 0 + 20 + 22},
      // the d-pawn is outside the a-file king's three files
      {"a-file king ignores the d-file", WHITE, "a1", {"d2"}, {}, -32 - 34 - 15},
      {"h-file king counts the f-file", WHITE, "h1", {"f2"}, {}, 22 - 22 - 29},
      // the least advanced pawn of a file counts
      {"rear pawn of a doubled pair", WHITE, "g1", {"f2", "g3", "g2", "h2"}, {}, 22 + 12 + 3},
      {"black king, mirrored ranks", BLACK, "g8", {"f7", "g7", "h7"}, {}, 22 + 12 + 3},
      {"black king on the a-file", BLACK, "a8", {"a6"}, {}, 11 - 34 - 15},
      // storm: g4 meets the g2 pawn (blocked, relative rank 3); h3 has a free run
      {"blocked storm", WHITE, "g1", {"f2", "g2", "h2"}, {"g4"}, 22 + 12 + 3 + 6},
      {"unblocked storm", WHITE, "g1", {"f2", "g2"}, {"h3"}, 22 + 12 - 29 - 28},
      {"storm outside the files", WHITE, "g1", {"f2", "g2", "h2"}, {"d4"}, 22 + 12 + 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval_pawn_shield(c.colour, sq_of(c.king), squares(c.own), squares(c.enemy)),
              c.expected)
        << c.what;
  }
}

// ---------------------------------------------------------------------------------------
// Pawn structure. The midgame sums below are worked out by hand from the weight tables;
// the endgame sums carry king distances and are left to the cross-build table.

struct structure_case {
  const char* what;
  const char* fen;
  int mid;
  u64 stops;
};

TEST_F(PawnEvalTest, MidgameStructureTerms) {
  const structure_case cases[] = {
      {"no pawns, kings on the same file: the shelters cancel", "6k1/8/8/8/8/8/8/6K1 w - -", 0,
       0},
      {"no pawns, a1 against h8", "7k/8/8/8/8/8/8/K7 w - -", (-32 - 34 - 15) - (-11 - 22 - 29), 0},
      // e2: passer 8, isolated -4
      {"lone passed pawn is isolated", "6k1/8/8/8/8/8/4P3/6K1 w - -", 8 - 4, squares({"e3"})},
      // e3 passer -18, e2 passer 8 and doubled -8; neither is isolated
      {"doubled rear pawn is not isolated", "6k1/8/8/8/8/4P3/4P3/6K1 w - -", -18 + 8 - 8,
       squares({"e4", "e3"})},
      // d4 and e4: passers -3 and -13, unopposed connected 31 and 32, no penalties
      {"connected passers", "6k1/8/8/8/3PP3/8/8/6K1 w - -", -3 - 13 + 31 + 32,
       squares({"d5", "e5"})},
      // white: d4 passed (-3) and connected through e3 (31); e3 backward (+2), not isolated;
      // storm f5 unblocked on relative rank 4 (-7) with an empty shelter (-62).
      // black: f5 backward (+2) and isolated (-4); shelter f5 (-5), g and h empty (-51).
      {"backward pawns", "6k1/8/8/5p2/3P4/4P3/8/6K1 w - -",
       (-3 + 31 + 2 - 62 - 7) - (2 - 4 - 5 - 22 - 29), squares({"d5"})},
      // black passer on a2 (relative rank 6 reads a7 of the table: 110), isolated -4;
      // its stop square is a1. The white king's a-file shelter meets a storm pawn on
      // relative rank 1 (57).
      {"black passer near promotion", "7k/8/8/8/8/8/p7/1K6 w - -",
       (-32 - 34 - 15 + 57) - (110 - 4 - 11 - 22 - 29), squares({"a1"})},
  };
  for (const auto& c : cases) {
    pawn_data_t pd;
    compute_pawn_eval(&pd, setup(c.fen));
    EXPECT_EQ(pd.pawn_mid, c.mid) << c.what;
    EXPECT_EQ(pd.passer_stops, c.stops) << c.what;
    EXPECT_EQ(pd.unused, 0u) << c.what;
  }
}

// Mirroring the board and swapping the colours negates the pawn score.
TEST_F(PawnEvalTest, ColourFlipNegatesTheScore) {
  const char* pairs[][2] = {
      {"6k1/8/8/5p2/3P4/4P3/8/6K1 w - -", "6k1/8/4p3/3p4/5P2/8/8/6K1 b - -"},
      {"r1bqkb1r/pp3ppp/2np1n2/4p3/2B1P3/2N2N2/PPP2PPP/R1BQK2R w KQkq -",
       "r1bqk2r/ppp2ppp/2n2n2/2b1p3/4P3/2NP1N2/PP3PPP/R1BQKB1R b KQkq -"},
      {"8/2k5/1p6/p1p5/P1P1K3/1P6/8/8 w - -", "8/8/1p6/p1p1k3/P1P5/1P6/2K5/8 b - -"},
  };
  for (const auto& p : pairs) {
    pawn_data_t a, b;
    compute_pawn_eval(&a, setup(p[0]));
    compute_pawn_eval(&b, setup(p[1]));
    EXPECT_EQ(a.pawn_mid, -b.pawn_mid) << p[0];
    EXPECT_EQ(a.pawn_end, -b.pawn_end) << p[0];
    EXPECT_EQ(_popcnt(a.passer_stops), _popcnt(b.passer_stops)) << p[0];
  }
}

// ---------------------------------------------------------------------------------------
// The pawn hash

const char* const hash_positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2k5/1p6/p1p5/P1P1K3/1P6/8/8 w - -",
    "6k1/8/8/5p2/3P4/4P3/8/6K1 w - -",
    "8/P5k1/8/8/8/8/5p2/K7 b - -",
};

// Every set-up position starts from the same incremental pawn key, so the table must tell
// the structures apart by themselves: a hit after another position was evaluated has to
// be this position's own result.
TEST_F(PawnEvalTest, HitsAnswerWhatARecomputationGives) {
  init_phash(1);
  for (int round = 0; round < 2; ++round) {
    for (const char* fen : hash_positions) {
      const position_t* pos = setup(fen);
      pawn_data_t fresh, cached;
      compute_pawn_eval(&fresh, pos);
      pawn_eval(&cached, pos);
      EXPECT_EQ(cached.pawn_mid, fresh.pawn_mid) << fen;
      EXPECT_EQ(cached.pawn_end, fresh.pawn_end) << fen;
      EXPECT_EQ(cached.passer_stops, fresh.passer_stops) << fen;
      pawn_data_t probed;
      ASSERT_TRUE(get_phash_data(pos, &probed)) << fen;  // pawn_eval stored it
      EXPECT_EQ(probed.pawn_mid, fresh.pawn_mid) << fen;
      EXPECT_EQ(probed.pawn_end, fresh.pawn_end) << fen;
      EXPECT_EQ(probed.passer_stops, fresh.passer_stops) << fen;
    }
  }
}

TEST(PawnHash, PayloadIsCutToSixteenBits) {
  init_phash(1);
  pawn_data_t out, back;
  const u64 key = 0x123456789abcdef0ULL;
  store_phash(key, &out, 0x00ff00000000ff00ULL, 40000, -40000);
  EXPECT_EQ(out.pawn_mid, i16(40000 - 65536));
  EXPECT_EQ(out.pawn_end, i16(-40000 + 65536));
  ASSERT_TRUE(probe_phash(key, &back));
  EXPECT_EQ(back.pawn_mid, out.pawn_mid);
  EXPECT_EQ(back.pawn_end, out.pawn_end);
  EXPECT_EQ(back.passer_stops, out.passer_stops);
  EXPECT_EQ(xor_data(&back), u64(u16(back.pawn_mid)) ^ u64(u16(back.pawn_end)) << 16 ^
                                 back.passer_stops);
  // Same slot, another key: the check word turns it away.
  EXPECT_FALSE(probe_phash(key ^ (u64{1} << 40), &back));
}

TEST(PawnHash, SizeFollowsTheThreadCount) {
  const struct {
    int threads;
    u64 entries;
  } cases[] = {{0, 1 << 16},  {1, 1 << 16},  {2, 1 << 17},   {3, 1 << 18},   {4, 1 << 18},
               {5, 1 << 19},  {8, 1 << 19},  {9, 1 << 20},   {128, 1 << 23}, {129, 1 << 24},
               {256, 1 << 24}};
  for (const auto& c : cases) EXPECT_EQ(phash_entries_for(c.threads), c.entries) << c.threads;

  EXPECT_EQ(init_phash(3), u64{1} << 18);
  EXPECT_EQ(phash_store.mask, (u64{1} << 18) - 1);
  EXPECT_EQ(init_phash(1), u64{1} << 16);
  EXPECT_EQ(phash_store.mask, (u64{1} << 16) - 1);
}

// Resizing keeps the entries whose index is the same under the new mask.
TEST(PawnHash, ResizeKeepsEntriesThatStillFit) {
  init_phash(1);
  const u64 stays = 0x5555000000001234ULL;                   // bit 16 clear
  const u64 moves = 0x5555000000011234ULL + (u64{7} << 20);  // bit 16 set, same low bits
  pawn_data_t out;
  store_phash(stays, &out, 0xff00, 11, -22);
  init_phash(2);  // 2^17 entries
  ASSERT_TRUE(probe_phash(stays, &out));
  EXPECT_EQ(out.pawn_mid, 11);
  EXPECT_EQ(out.pawn_end, -22);
  EXPECT_EQ(out.passer_stops, 0xff00u);

  store_phash(moves, &out, 0xff0000, 33, 44);
  init_phash(1);  // back to 2^16: both keys now share one slot, the lower copy survives
  ASSERT_TRUE(probe_phash(stays, &out));
  EXPECT_EQ(out.pawn_mid, 11);
  EXPECT_FALSE(probe_phash(moves, &out));
}

// Several threads write and read the same few slots with different keys at once. Every
// payload is a function of its key, so any hit that mixes words of two writes shows up.
TEST(PawnHash, ConcurrentWritersNeverYieldATornHit) {
  init_phash(1);
  constexpr int thread_count = 4;
  constexpr int rounds = 200000;
  constexpr int slots = 4;
  constexpr int keys_per_slot = 8;
  auto key_of = [](int n) {
    // Same index bits for every key of a slot, different high bits.
    return u64(n % slots) | (mix64(u64(n) + 1) & ~u64{0xffff});
  };
  auto payload = [](u64 key, int* mid, int* end, u64* stops) {
    u64 h = mix64(key ^ 0xabcdef);
    *mid = i16(u16(h));
    *end = i16(u16(h >> 16));
    *stops = mix64(h);
  };

  std::atomic<int> torn{0};
  std::atomic<long> hits{0};
  auto worker = [&](int id) {
    u64 state = u64(id) * 0x9e3779b97f4a7c15ULL + 1;
    long local_hits = 0;
    for (int i = 0; i < rounds; ++i) {
      state = mix64(state);
      u64 key = key_of(int(state % (slots * keys_per_slot)));
      int mid, end;
      u64 stops;
      payload(key, &mid, &end, &stops);
      pawn_data_t out;
      if (state & 0x100) {
        store_phash(key, &out, stops, mid, end);
      } else if (probe_phash(key, &out)) {
        ++local_hits;
        if (out.pawn_mid != mid || out.pawn_end != end || out.passer_stops != stops) ++torn;
      }
    }
    hits += local_hits;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) threads.emplace_back(worker, t);
  for (auto& t : threads) t.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(hits.load(), 0);
}

}  // namespace
}  // namespace orvane
