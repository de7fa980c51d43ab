// Killer, counter-move and history tables.
#include "movegen/history.h"

#include <gtest/gtest.h>

#include "board/make.h"
#include "support/record.h"
#include "support/squares.h"

namespace orvane {
namespace {

using testing_support::mv;
using testing_support::sq;

// GoogleTest builds a new fixture for every test, so each one starts from the initial position
// with White to move. The tests call the table functions directly, then read the arrays in sd as
// well as the getters, which pins down the index layout along with the results.
class History : public testing_support::record_test {
 protected:
  void SetUp() override { setup(initial_fen); }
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

// The expected values follow entry + bonus - |bonus| * entry / 8192, with the division truncating
// towards zero. For -400 and 512 that is -400 + 512 + 25 = 137. A bonus of full size replaces the
// entry whatever it held.
TEST_F(History, UpdateRuleMovesTowardsTheBonusSign) {
  const update_case cases[] = {
      {0, 32, 32},        {100, 512, 606},     {-400, 512, 137},   {8192, 8192, 8192},
      {-8192, -8192, -8192}, {100, -512, -418}, {0, 8192, 8192},   {-8192, 8192, 8192},
      {5000, -8192, -8192},  {-400, -512, -887},
  };
  const move_t m = mv("g1", "f3");
  for (const update_case& c : cases) {
    // The low 12 bits of the move index the table, so flags above them don't matter.
    sd->history[WHITE][m & 0xfff] = static_cast<i16>(c.entry);
    add_to_history(sd.get(), nullptr, m, c.bonus);
    EXPECT_EQ(sd->history[WHITE][m & 0xfff], c.expected) << c.entry << " + " << c.bonus;
  }
}

TEST_F(History, EntriesStayWithinRangeUnderAnyBonuses) {
  const move_t m = mv("b1", "c3");
  unsigned seed = 12345;
  for (int i = 0; i < 20000; i++) {
    seed = seed * 1103515245u + 12345u;
    // The shift drops the generator's low bits, which repeat with short periods; the remainder
    // then covers -HISTORY_MAX to HISTORY_MAX, both ends included.
    const int bonus = static_cast<int>((seed >> 8) % (2 * HISTORY_MAX + 1)) - HISTORY_MAX;
    add_to_history(sd.get(), nullptr, m, bonus);
    const int e = sd->history[WHITE][m & 0xfff];
    ASSERT_LE(e, HISTORY_MAX);
    ASSERT_GE(e, -HISTORY_MAX);
  }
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
  make_move(sd.get(), mv("e2", "e4"));
  make_move(sd.get(), mv("e7", "e5"));
  i16* cmh[2];
  set_counter_move_history_pointer(cmh, sd.get(), 2);
  const move_t m = mv("g1", "f3");
  // Never seen: the fresh continuation entries read -1 each.
  EXPECT_EQ(get_h_score(sd.get(), sd->pos, cmh, m), -2);
  EXPECT_EQ(get_h_score(sd.get(), sd->pos, nullptr, m), 0);

  add_to_history(sd.get(), cmh, m, 512);
  // The shift binds tighter than the or, giving piece code * 64 + square.
  const int index = piece_code(WHITE, KNIGHT) << 6 | sq("f3");
  EXPECT_EQ(sd->history[WHITE][m & 0xfff], 512);
  // The correction truncates to 0, so the entry becomes 511 and the score below 512 + 2 * 511 =
  // 1534.
  EXPECT_EQ(cmh[0][index], -1 + 512 - (512 * -1) / 8192);
  EXPECT_EQ(cmh[1][index], cmh[0][index]);
  EXPECT_EQ(get_h_score(sd.get(), sd->pos, cmh, m), 512 + 2 * cmh[0][index]);
  // Only the moving piece's entry changed.
  EXPECT_EQ(cmh[0][piece_code(WHITE, BISHOP) << 6 | sq("f3")], -1);
  EXPECT_EQ(sd->history[BLACK][m & 0xfff], 0);

  // Without rows only the butterfly entry moves.
  i16* none[2] = {nullptr, nullptr};
  add_to_history(sd.get(), none, m, -32);
  // 512 - 32 - 2 = 478, while the continuation entry keeps its 511.
  EXPECT_EQ(sd->history[WHITE][m & 0xfff], 512 - 32 - (32 * 512) / 8192);
  EXPECT_EQ(cmh[0][index], 511);
}

}  // namespace
}  // namespace orvane
