// Killer, counter-move and history tables.
#include "movegen/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board/make.h"
#include "support/record.h"
#include "support/squares.h"

namespace orvane {
namespace {

using testing_support::mv;
using testing_support::sq;

class History : public testing_support::record_test {
 protected:
  void SetUp() override { setup(initial_fen); }

  // 1.e4 e5 played from the root, cmh pointing at the continuation rows two plies down;
  // returns 2.Nf3, the quiet move the tests teach.
  move_t open_game(i16* cmh[2]) {
    make_move(sd.get(), mv("e2", "e4"));
    make_move(sd.get(), mv("e7", "e5"));
    set_counter_move_history_pointer(cmh, sd.get(), 2);
    return mv("g1", "f3");
  }
};

// Slot 0 holds the newest killer and slot 1 the one before it. A repeated move must not fill both
// slots, or the older killer would be lost.
TEST_F(History, KillerSlotsShiftAndNeverRepeat) {
  const move_t a = mv("g1", "f3"), b = mv("b1", "c3"), c = mv("e2", "e4");
  move_t* k = sd->killer_moves[5];
  set_killer_move(sd.get(), a, 5);
  EXPECT_EQ(k[0], a);
  EXPECT_EQ(k[1], 0);
  set_killer_move(sd.get(), b, 5);
  EXPECT_EQ(k[0], b);
  EXPECT_EQ(k[1], a);
  // The newest again, carrying QUIET_FLAG and score bits: nothing changes.
  set_killer_move(sd.get(), b | QUIET_FLAG | 0x12340000, 5);
  EXPECT_EQ(k[0], b);
  EXPECT_EQ(k[1], a);
  // The older one comes back to the front.
  set_killer_move(sd.get(), a | QUIET_FLAG, 5);
  // The flag is stored with the move, although it is ignored when deciding whether two moves are
  // the same.
  EXPECT_EQ(k[0], a | QUIET_FLAG);
  EXPECT_EQ(k[1], b);
  set_killer_move(sd.get(), c, 5);
  EXPECT_EQ(k[0], c);
  EXPECT_EQ(k[1], a | QUIET_FLAG);
  // The neighbouring plies have slots of their own and stay empty.
  EXPECT_EQ(sd->killer_moves[4][0], 0);
  EXPECT_EQ(sd->killer_moves[6][0], 0);
}

struct update_case {
  int entry, bonus, expected;
};

TEST_F(History, UpdateRuleMovesTowardsTheBonusSign) {
  const update_case cases[] = {
      {0, 32, 32},        {100, 512, 606},     {-400, 512, 137},   {8192, 8192, 8192},
      {-8192, -8192, -8192}, {100, -512, -418}, {0, 8192, 8192},   {-8192, 8192, 8192},
      {5000, -8192, -8192},  {-400, -512, -887},
  };
  const move_t m = mv("g1", "f3");
  for (const update_case& c : cases) {
    sd->history[WHITE][0][m & 0xfff] = static_cast<i16>(c.entry);
    add_to_history(sd.get(), nullptr, m, c.bonus, 0);
    EXPECT_EQ(sd->history[WHITE][0][m & 0xfff], c.expected) << c.entry << " + " << c.bonus;
  }
}

TEST_F(History, EntriesStayWithinRangeUnderAnyBonuses) {
  const move_t m = mv("b1", "c3");
  unsigned seed = 12345;
  for (int i = 0; i < 20000; i++) {
    seed = seed * 1103515245u + 12345u;
    const int bonus = static_cast<int>((seed >> 8) % (2 * HISTORY_MAX + 1)) - HISTORY_MAX;
    add_to_history(sd.get(), nullptr, m, bonus, 0);
    const int e = sd->history[WHITE][0][m & 0xfff];
    ASSERT_LE(e, HISTORY_MAX);
    ASSERT_GE(e, -HISTORY_MAX);
  }
}

// Runs of one bonus after another: the entry must close in on the limit of the bonus's sign
// by ever smaller steps, reach it and stay there, and never pass it. Then a run of the
// opposite sign must undo what the first run learnt, faster at first than it was learnt.
struct run_case {
  const char* what;
  int bonus;  // the first run's; the second run uses malus
  int malus;
};

TEST_F(History, RunsOfBonusesSettleAtTheLimitAndAMalusUndoesThem) {
  const run_case cases[] = {
      {"small bonus, small malus", 32, -32},
      {"mid bonus, mid malus", 800, -800},
      {"largest bonus, largest malus", HISTORY_MAX, -HISTORY_MAX},
      {"small bonus, large malus", 32, -4000},
      {"large bonus, small malus", 4000, -32},
      {"mirror: malus first", -800, 800},
  };
  const move_t m = mv("g1", "f3");
  i16* entry = &sd->history[WHITE][0][m & 0xfff];
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.what);
    const int sign = c.bonus > 0 ? 1 : -1;
    const int limit = sign * HISTORY_MAX;
    *entry = 0;
    int last_step = HISTORY_MAX + 1;
    int first_step = 0;
    int runs = 0;
    while (*entry != limit) {
      const int before = *entry;
      add_to_history(sd.get(), nullptr, m, c.bonus, 0);
      const int step = (*entry - before) * sign;
      if (runs == 0) first_step = step;
      ASSERT_GT(step, 0) << "a bonus short of the limit always moves the entry, after " << runs;
      ASSERT_LE(step, last_step) << "the steps shrink as the entry fills";
      ASSERT_LE(*entry * sign, HISTORY_MAX);
      last_step = step;
      ASSERT_LT(++runs, 100000) << "never reached the limit";
    }
    for (int i = 0; i < 10; i++) {
      add_to_history(sd.get(), nullptr, m, c.bonus, 0);
      ASSERT_EQ(*entry, limit) << "at the limit, more of the same changes nothing";
    }

    // The full entry forgets faster than the empty one learnt: the first malus takes more
    // than its own size off, where the first bonus added at most its own size.
    add_to_history(sd.get(), nullptr, m, c.malus, 0);
    const int drop = (limit - *entry) * sign;
    EXPECT_GT(drop, -c.malus * sign);
    EXPECT_LE(first_step, c.bonus * sign);
    int crossed = 0;
    while (*entry * sign > 0) {
      add_to_history(sd.get(), nullptr, m, c.malus, 0);
      ASSERT_LT(++crossed, 100000) << "a run of maluses never turned the sign";
    }
    EXPECT_GE(*entry * sign, -HISTORY_MAX);
  }
}

// Whatever the entry holds, a bonus never lowers it and a malus never raises it.
TEST_F(History, TheUpdateNeverMovesAgainstItsSign) {
  const int entries[] = {-HISTORY_MAX, -HISTORY_MAX + 1, -5000, -1, 0, 1, 777, HISTORY_MAX - 1,
                         HISTORY_MAX};
  const int bonuses[] = {1, 32, 511, 4096, HISTORY_MAX};
  const move_t m = mv("b1", "c3");
  i16* entry = &sd->history[WHITE][0][m & 0xfff];
  for (const int e : entries) {
    for (const int b : bonuses) {
      for (const int sign : {1, -1}) {
        *entry = static_cast<i16>(e);
        add_to_history(sd.get(), nullptr, m, sign * b, 0);
        const int moved = (*entry - e) * sign;
        EXPECT_GE(moved, 0) << e << " + " << sign * b;
        EXPECT_LE(*entry, HISTORY_MAX) << e << " + " << sign * b;
        EXPECT_GE(*entry, -HISTORY_MAX) << e << " + " << sign * b;
      }
    }
  }
}

// The opponent's attacks over every square, against the one-square test the legality
// code uses: both must agree on what the side to move's opponent reaches.
TEST_F(History, ThreatsAreEverySquareTheOpponentAttacks) {
  const char* fens[] = {
      initial_fen,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "4k3/8/8/3q4/8/8/3R4/3K4 w - -",   // the rook is pinned; it still blocks the file
      "7k/8/8/8/8/8/1p6/K7 w - -",        // a pawn on the seventh attacks the first rank
      "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -",  // in check
  };
  for (const char* fen : fens) {
    for (const bool kingless : {false, true}) {
      SCOPED_TRACE(testing::Message() << fen << (kingless ? ", opponent's king taken" : ""));
      setup(fen);
      if (kingless) testing_support::remove_king(sd->pos, sd->pos->side ^ 1);
      const u64 threats = history_threats(sd->pos);
      for (int s = 0; s < 64; s++)
        EXPECT_EQ((threats >> s) & 1, u64(attacked(sd->pos, s) != 0)) << "square " << s;
    }
  }
}

// One move, four threat slots: what is learnt about a move made under one set of threats
// must stay apart from the same move under another. The continuation entries are shared.
TEST_F(History, EachThreatSlotLearnsApart) {
  i16* cmh[2];
  const move_t m = open_game(cmh);
  const u64 slots[] = {0, bit(sq("f3")), bit(sq("g1")), bit(sq("g1")) | bit(sq("f3"))};
  const u64 elsewhere = ~(bit(sq("g1")) | bit(sq("f3")));
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(threat_slot(slots[i], m), threat_slot(slots[i] | elsewhere, m))
        << "only the move's own squares count";
    add_to_history(sd.get(), nullptr, m, 100 * (i + 1), slots[i]);
  }
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(get_h_score(sd.get(), sd->pos, nullptr, m, slots[i]), 100 * (i + 1)) << i;
  std::vector<int> distinct;
  for (const u64 t : slots) distinct.push_back(threat_slot(t, m));
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());

  const int before = get_h_score(sd.get(), sd->pos, cmh, m, slots[0]);
  add_to_history(sd.get(), cmh, m, 512, slots[3]);
  EXPECT_EQ(get_h_score(sd.get(), sd->pos, nullptr, m, slots[0]), 100)
      << "a bonus in one slot leaves the others alone";
  EXPECT_GT(get_h_score(sd.get(), sd->pos, cmh, m, slots[0]), before)
      << "the continuation entries learn whatever the threats";
}

TEST_F(History, CounterMoveIsKeyedByThePieceThatMoved) {
  EXPECT_EQ(get_counter_move(sd.get()), 0);  // set up from FEN, no move before
  // With no previous move there is nothing to key the reply by, so the store is dropped.
  set_counter_move(sd.get(), mv("e2", "e4"));
  EXPECT_EQ(get_counter_move(sd.get()), 0);

  make_move(sd.get(), mv("g1", "f3"));
  set_counter_move(sd.get(), mv("d7", "d5"));
  EXPECT_EQ(get_counter_move(sd.get()), mv("d7", "d5"));
  EXPECT_EQ(sd->counter_moves[piece_code(WHITE, KNIGHT)][sq("f3")], mv("d7", "d5"));
  undo_move(sd.get());

  // Another piece onto the same square has a reply of its own.
  make_move(sd.get(), mv("e2", "e3"));
  // A waiting move for Black, so that the queen can reach f3 through the emptied e2.
  make_move(sd.get(), mv("a7", "a6"));
  make_move(sd.get(), mv("d1", "f3"));
  EXPECT_EQ(get_counter_move(sd.get()), 0);

  make_null_move(sd.get());
  EXPECT_EQ(get_counter_move(sd.get()), 0);
  // A store after a null move is dropped too; it must not land in the queen's f3 entry, which is
  // checked after the undo.
  set_counter_move(sd.get(), mv("a2", "a3"));
  undo_move(sd.get());
  EXPECT_EQ(get_counter_move(sd.get()), 0);
}

// The last argument is the distance from the root: row 0 belongs to the move one ply back and row
// 1 to the move two plies back. A row is null if its move lies before the root or was a null move.
TEST_F(History, ContinuationRowsFollowTheLineAndStopAtNullMoves) {
  i16* cmh[2] = {nullptr, nullptr};
  auto row = [&](int code, const char* to) { return sd->counter_move_history[code][sq(to)]; };

  // A game move before the root is not followed.
  make_move(sd.get(), mv("e2", "e4"));
  set_counter_move_history_pointer(cmh, sd.get(), 0);
  EXPECT_EQ(cmh[0], nullptr);
  EXPECT_EQ(cmh[1], nullptr);
  set_counter_move_history_pointer(cmh, sd.get(), 1);
  EXPECT_EQ(cmh[0], row(piece_code(WHITE, PAWN), "e4"));
  EXPECT_EQ(cmh[1], nullptr);

  make_move(sd.get(), mv("b8", "c6"));
  set_counter_move_history_pointer(cmh, sd.get(), 2);
  EXPECT_EQ(cmh[0], row(piece_code(BLACK, KNIGHT), "c6"));
  EXPECT_EQ(cmh[1], row(piece_code(WHITE, PAWN), "e4"));

  make_null_move(sd.get());
  set_counter_move_history_pointer(cmh, sd.get(), 3);
  EXPECT_EQ(cmh[0], nullptr);
  EXPECT_EQ(cmh[1], row(piece_code(BLACK, KNIGHT), "c6"));

  make_move(sd.get(), mv("d7", "d5"));
  set_counter_move_history_pointer(cmh, sd.get(), 4);
  // Black moves again after the null move, which now stands two plies back and empties row 1
  // instead of row 0.
  EXPECT_EQ(cmh[0], row(piece_code(BLACK, PAWN), "d5"));
  EXPECT_EQ(cmh[1], nullptr);
}

TEST_F(History, ScoreAddsButterflyAndContinuationEntries) {
  i16* cmh[2];
  const move_t m = open_game(cmh);
  // Never seen: the fresh continuation entries read -1 each.
  EXPECT_EQ(get_h_score(sd.get(), sd->pos, cmh, m, 0), -2);
  EXPECT_EQ(get_h_score(sd.get(), sd->pos, nullptr, m, 0), 0);

  add_to_history(sd.get(), cmh, m, 512, 0);
  const int index = piece_code(WHITE, KNIGHT) << 6 | sq("f3");
  EXPECT_EQ(sd->history[WHITE][0][m & 0xfff], 512);
  EXPECT_EQ(cmh[0][index], -1 + 512 - (512 * -1) / 8192);
  EXPECT_EQ(cmh[1][index], cmh[0][index]);
  EXPECT_EQ(get_h_score(sd.get(), sd->pos, cmh, m, 0), 512 + 2 * cmh[0][index]);
  // Only the moving piece's entry changed.
  EXPECT_EQ(cmh[0][piece_code(WHITE, BISHOP) << 6 | sq("f3")], -1);
  EXPECT_EQ(sd->history[BLACK][0][m & 0xfff], 0);

  // Without rows only the butterfly entry moves.
  i16* none[2] = {nullptr, nullptr};
  add_to_history(sd.get(), none, m, -32, 0);
  EXPECT_EQ(sd->history[WHITE][0][m & 0xfff], 512 - 32 - (32 * 512) / 8192);
  EXPECT_EQ(cmh[0][index], 511);
}

}  // namespace
}  // namespace orvane
