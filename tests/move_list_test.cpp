// The staged move picker and the move scoring behind it.
#include "movegen/move_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "board/make.h"
#include "board/util.h"
#include "movegen/gen.h"
#include "movegen/history.h"
#include "movegen/move_eval.h"
#include "support/chess960.h"
#include "support/generated.h"
#include "support/perft_data.h"
#include "support/record.h"

namespace orvane {
namespace {

using testing_support::as_moves;
using testing_support::generated;
using testing_support::generated_material;
using testing_support::load_all_perft_cases;

// The entry is kept whole, with its score and flag bits, since several tests check those as well
// as the move.
struct picked {
  move_t entry;
  int stage;
};

// Runs an initialised picker until next_move returns 0. The stage is read right after each call,
// while it still names the stage that gave that move.
std::vector<picked> drain(move_list_t* ml, search_data_t* sd, move_t hash_move, int depth,
                          int ply) {
  std::vector<picked> out;
  for (move_t m; (m = next_move(ml, sd, hash_move, depth, ply)) != 0;) {
    out.push_back({m, ml->stage});
    if (out.size() > 2 * MAX_MOVES) break;  // a picker that never ends
  }
  return out;
}

// Cuts the score and flag bits off, so that entries compare equal to str_to_m results. Order and
// repeats are kept for the tests that check them.
std::vector<move_t> moves_of(const std::vector<picked>& list) {
  std::vector<move_t> v;
  for (const picked& p : list) v.push_back(p.entry & MOVE_MASK);
  return v;
}

class Picker : public testing_support::record_test {
 protected:
  move_list_t ml{};
};

// White to move after 1... Kd8-e8, reached in two moves so that ply 2 has a line behind it.
// Captures: Qxd5, Nxd5, exd5 (queen), Nxa4 (rook, defended, still wins), Qxa4 and Nxb5 lose.
constexpr const char* ordering_fen = "3k4/8/p7/1p1q4/r3P3/2N5/8/3Q1K2 w - -";

class PickerOrder : public Picker {
 protected:
  void SetUp() override {
    setup(ordering_fen);
    make_move(sd.get(), str_to_m("f1e1"));
    make_move(sd.get(), str_to_m("d8e8"));
    sd->killer_moves[ply][0] = str_to_m("e1f2") | QUIET_FLAG;
    sd->killer_moves[ply][1] = str_to_m("c3e2");
    set_counter_move(sd.get(), str_to_m("e1d2"));
    // Each in the slot of the threats it meets here: d1 and h5 lie in the queen's reach.
    const u64 threats = history_threats(sd->pos);
    for (const auto& [name, value] : {std::pair{"c3b1", 300}, std::pair{"d1h5", 200}}) {
      const move_t m = str_to_m(name);
      sd->history[WHITE][threat_slot(threats, m)][m & 0xfff] = static_cast<i16>(value);
    }
    init_move_list(&ml, 1, sd->pos->in_check);
  }
  const int ply = 2;
};

TEST_F(PickerOrder, FollowsTheStages) {
  const move_t hash = str_to_m("d1d3") | 0x7fff0000;
  const std::vector<picked> out = drain(&ml, sd.get(), hash, 6, ply);
  // One hash move, nine head moves and two losing captures make 12, so the iterator ranges below
  // stay inside the list.
  ASSERT_GE(out.size(), 12u);
  EXPECT_EQ(out[0].entry, hash) << "the hash move comes back exactly as passed";

  const std::vector<move_t> got = moves_of(out);
  // Four winning captures, two killers, the counter move, then the two quiets with history. All
  // three captures of the queen precede the capture of the rook, and the capturing queen comes
  // before the pawn, so a cheaper attacker gives no priority here.
  const std::vector<move_t> head = {str_to_m("d1d5"), str_to_m("c3d5"), str_to_m("e4d5"),
                                    str_to_m("c3a4"), str_to_m("e1f2"), str_to_m("c3e2"),
                                    str_to_m("e1d2"), str_to_m("c3b1"), str_to_m("d1h5")};
  EXPECT_EQ(std::vector<move_t>(got.begin() + 1, got.begin() + 10), head);
  // These come by victim, rook before pawn, although giving a queen for a rook loses more than
  // giving a knight for a pawn.
  const std::vector<move_t> tail = {str_to_m("d1a4"), str_to_m("c3b5")};
  EXPECT_EQ(std::vector<move_t>(got.end() - 2, got.end()), tail) << "losing captures last";

  for (size_t i = 1; i < out.size(); i++) {
    const int stage = out[i].stage;
    int expected = STAGE_QUIETS;
    // Entries 5, 6 and 7 map to STAGE_KILLER_1 plus 0, 1 and 2, so this relies on both killer
    // stages and the counter-move stage having consecutive values.
    if (i <= 4) expected = STAGE_TACTICAL;
    else if (i <= 7) expected = STAGE_KILLER_1 + static_cast<int>(i) - 5;
    else if (i >= out.size() - 2) expected = STAGE_BAD_CAPTURES;
    EXPECT_EQ(stage, expected) << i;
    const bool quiet = stage >= STAGE_KILLER_1 && stage <= STAGE_QUIETS;
    EXPECT_EQ((out[i].entry & QUIET_FLAG) != 0, quiet) << i;
    // A losing capture carries its SEE result as its score. The mask 0xffff takes that score off
    // again before the move is handed to SEE.
    if (stage == STAGE_BAD_CAPTURES) {
      EXPECT_LT(entry_score(out[i].entry), 0);
      EXPECT_EQ(entry_score(out[i].entry), SEE(sd->pos, out[i].entry & 0xffff, 1));
    }
  }
  // Quiet moves by history, best first.
  for (size_t i = 8; i + 3 < out.size(); i++) EXPECT_GE(out[i].entry, out[i + 1].entry);

  // Every generated move exactly once, the hash move included.
  EXPECT_EQ(as_moves(got), as_moves(generated(get_all_moves, sd->pos)));
  // A finished picker must keep answering 0 when it is called again.
  EXPECT_EQ(next_move(&ml, sd.get(), hash, 6, ply), 0);
}

TEST_F(PickerOrder, HashMoveIsNotRepeatedByTheStageThatHoldsIt) {
  // A capture, to come back scored from the tactical stage.
  const move_t hash = str_to_m("c3a4");
  // Bare moves are compared because a second copy from the tactical stage would carry a score and
  // so differ from the hash move as an entry.
  const std::vector<move_t> got = moves_of(drain(&ml, sd.get(), hash, 6, ply));
  EXPECT_EQ(got.front(), hash);
  EXPECT_EQ(std::count(got.begin(), got.end(), hash), 1);
  EXPECT_EQ(as_moves(got), as_moves(generated(get_all_moves, sd->pos)));
}

TEST_F(PickerOrder, StoredMovesThatDoNotFitGiveEmptyStages) {
  sd->killer_moves[ply][0] = str_to_m("c3d5");  // a capture here
  sd->killer_moves[ply][1] = str_to_m("h2h4");  // no pawn there
  set_counter_move(sd.get(), str_to_m("e1g1"));  // castling without the right
  // A hash move of 0 means none. Nd5 must then come once, from the tactical stage, although it is
  // also stored as a killer.
  const std::vector<picked> out = drain(&ml, sd.get(), 0, 6, ply);
  for (const picked& p : out)
    EXPECT_TRUE(p.stage == STAGE_TACTICAL || p.stage == STAGE_QUIETS ||
                p.stage == STAGE_BAD_CAPTURES) << p.stage;
  EXPECT_EQ(as_moves(moves_of(out)), as_moves(generated(get_all_moves, sd->pos)));
}

// A counter move that is also one of the killers comes out once, from the killer's stage,
// and the counter-move stage stays empty.
TEST_F(Picker, CounterMoveEqualToAKillerComesOnce) {
  struct twin_case {
    const char* what;
    const char* fen;
    const char* line[2];  // two moves, so that the node at ply 2 has a move to answer
    const char* killers[2];
    const char* counter;
    int stage;            // the stage that hands it out
  };
  const twin_case cases[] = {
      {"after 1.e4 e5, Nf3 as first killer and counter move", initial_fen, {"e2e4", "e7e5"},
       {"g1f3", "b1c3"}, "g1f3", STAGE_KILLER_1},
      {"the second killer", ordering_fen, {"f1e1", "d8e8"}, {"e1f2", "c3e2"}, "c3e2",
       STAGE_KILLER_2},
      {"the first killer", ordering_fen, {"f1e1", "d8e8"}, {"e1f2", "c3e2"}, "e1f2",
       STAGE_KILLER_1},
  };
  const int ply = 2;
  for (const twin_case& c : cases) {
    SCOPED_TRACE(c.what);
    setup(c.fen);
    for (const char* m : c.line) make_move(sd.get(), str_to_m(m));
    sd->killer_moves[ply][0] = str_to_m(c.killers[0]);
    sd->killer_moves[ply][1] = str_to_m(c.killers[1]);
    const move_t twin = str_to_m(c.counter);
    set_counter_move(sd.get(), twin);
    ASSERT_TRUE(same_move(get_counter_move(sd.get()), twin));
    init_move_list(&ml, 1, sd->pos->in_check);
    const std::vector<picked> out = drain(&ml, sd.get(), 0, 6, ply);
    EXPECT_EQ(as_moves(moves_of(out)), as_moves(generated(get_all_moves, sd->pos)));
    for (const picked& p : out) {
      EXPECT_NE(p.stage, STAGE_COUNTER);
      if (same_move(p.entry, twin)) {
        EXPECT_EQ(p.stage, c.stage);
      }
    }
  }
}

TEST_F(PickerOrder, DroppingTheRestOfAStageMovesOnToTheNext) {
  ASSERT_NE(next_move(&ml, sd.get(), 0, 6, ply), 0);
  ASSERT_EQ(ml.stage, STAGE_TACTICAL);
  // With index at count the stage looks used up, so the next call goes straight to the first
  // killer and skips the remaining winning captures.
  ml.index = ml.count;
  EXPECT_EQ(next_move(&ml, sd.get(), 0, 6, ply), str_to_m("e1f2") | QUIET_FLAG);
}

// Without the losing-capture stage nothing is set aside: Qxa4 stays among the captures by victim,
// even ahead of the winning Nxa4.
TEST_F(PickerOrder, TacticalOnlyListsKeepLosingCapturesInScoreOrder) {
  init_move_list(&ml, 0, 0);
  const std::vector<picked> out = drain(&ml, sd.get(), 0, 1, ply);
  const std::vector<move_t> expected = {str_to_m("d1d5"), str_to_m("c3d5"), str_to_m("e4d5"),
                                        str_to_m("d1a4"), str_to_m("c3a4"), str_to_m("c3b5")};
  EXPECT_EQ(moves_of(out), expected);
  for (const picked& p : out) EXPECT_EQ(p.stage, STAGE_TACTICAL);
}

TEST_F(Picker, EvasionsOnlyThenDoneEvenInTheMainSearch) {
  setup("4k3/8/8/8/1b6/3N4/8/R3K2R w KQ -");
  ASSERT_TRUE(sd->pos->in_check);
  // The main-search flag is set too, yet being in check takes precedence: no killer, quiet or
  // losing-capture stage follows the evasions.
  init_move_list(&ml, 1, 1);
  const std::vector<picked> out = drain(&ml, sd.get(), 0, 6, 0);
  for (const picked& p : out) EXPECT_EQ(p.stage, STAGE_EVASIONS);
  EXPECT_EQ(as_moves(moves_of(out)), as_moves(generated(check_evasion_moves, sd->pos)));
  // Scored by eval_all_moves: the capture of the checker ranks above every quiet evasion.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].entry & MOVE_MASK, str_to_m("d3b4"));
  // Whole entries can be compared because the score lies above the move bits.
  for (size_t i = 0; i + 1 < out.size(); i++) EXPECT_GE(out[i].entry, out[i + 1].entry);
  EXPECT_EQ(ml.stage, STAGE_DONE);
}

TEST_F(Picker, NoMovesAtAllEndsAtOnce) {
  setup(initial_fen);  // no capture, no promotion
  init_move_list(&ml, 0, 0);
  EXPECT_EQ(next_move(&ml, sd.get(), 0, -1, 0), 0);
  init_move_list(&ml, 0, 0);
  const move_t hash = str_to_m("g1f3");
  // The quiet hash move is returned although this list would not generate it; the next call then
  // finds nothing more.
  EXPECT_EQ(next_move(&ml, sd.get(), hash, -1, 0), hash);
  EXPECT_EQ(next_move(&ml, sd.get(), hash, -1, 0), 0);
}

TEST_F(Picker, QuiescenceDepthDecidesPromotionsAndQuietChecks) {
  // b7 promotes by push or by capture on a8; Rd1-d8 checks quietly.
  setup("r3k3/1P6/8/8/8/8/8/3RK3 w - -");
  init_move_list(&ml, 0, 0);
  std::vector<picked> out = drain(&ml, sd.get(), 0, -1, 1);
  for (const picked& p : out)
    EXPECT_TRUE(move_promotion(p.entry) == 0 || move_promotion(p.entry) == QUEEN);
  // At a negative depth the list equals the generator's with flag 0: captures and queen
  // promotions, without underpromotions or quiet checks.
  EXPECT_EQ(as_moves(moves_of(out)), as_moves(generated_material(sd->pos, 0)));

  // A drained picker has to be initialised again before reuse. Depth 0 now adds the
  // underpromotions and the quiet check Rd8.
  init_move_list(&ml, 0, 0);
  out = drain(&ml, sd.get(), 0, 0, 1);
  const std::vector<move_t> got = moves_of(out);
  ASSERT_TRUE(std::find(got.begin(), got.end(), str_to_m("d1d8")) != got.end());
  EXPECT_TRUE(std::find(got.begin(), got.end(), str_to_m("b7b8n")) != got.end());
  // Quiet checks come last, marked quiet.
  bool quiet_seen = false;
  for (const picked& p : out) {
    const bool quiet = (p.entry & QUIET_FLAG) != 0;
    EXPECT_TRUE(quiet || !quiet_seen) << "a tactical move after a quiet one";
    quiet_seen = quiet_seen || quiet;
  }
  EXPECT_TRUE(quiet_seen);
}

struct quiet_case {
  const char* fen;
  const char* move;
  int quiet;
};

class MoveEval : public testing_support::record_test {};

// An empty target square is not enough to make a move quiet: the en passant capture and the
// promotion push both land on one and must give 0.
TEST_F(MoveEval, QuietMeansNoCaptureNoEnPassantNoPromotion) {
  const quiet_case cases[] = {
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", 0},   // en passant
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5e6", 1},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", "b7b8q", 0},    // promotion by a push
      {"4k3/8/8/3p4/4B3/8/8/4K3 w - -", "e4d5", 0},   // capture
      {"4k3/8/8/8/4B3/8/8/R3K3 w Q -", "e1c1", 1},    // castling
      {"4k3/8/8/3pP3/2N5/8/8/4K3 w - d6", "c4d6", 1},  // onto the ep square, not a pawn
  };
  for (const quiet_case& c : cases) {
    setup(c.fen);
    EXPECT_EQ(move_is_quiet(sd->pos, str_to_m(c.move)), c.quiet) << c.fen << " " << c.move;
  }
}

TEST_F(MoveEval, CapturesRankByVictimThenCheapestAttacker) {
  // Pawn and queen can both take the rook on d5 or the knight on f5.
  setup("4k3/8/8/3r1n2/4P3/8/8/3QK3 w - -");
  move_t moves[] = {str_to_m("d1d5"), str_to_m("e4d5"), str_to_m("e4f5"), str_to_m("e1e2")};
  node_threats_t threats{};
  eval_all_moves(sd.get(), moves, 4, 0, &threats);
  EXPECT_GT(moves[1], moves[0]);  // PxR above QxR
  EXPECT_GT(moves[0], moves[2]);  // QxR above PxN
  EXPECT_GT(moves[2], moves[3]);
  EXPECT_TRUE(moves[3] & QUIET_FLAG);
  EXPECT_EQ(entry_score(moves[1]),
            TACTICAL_SCORE_BASE + 32 * piece_code(BLACK, ROOK) + 16 - piece_code(WHITE, PAWN));

  move_t material[] = {str_to_m("e4d5"), str_to_m("d1d5")};
  eval_material_moves(sd.get(), material, 2);
  EXPECT_EQ(entry_score(material[0]), CAPTURE_VICTIM_SCORE * ROOK);
  EXPECT_FALSE(material[0] & QUIET_FLAG);
}

// The main search's captures: the victim's type first; among captures of one type the one
// that has cut off more often, whatever the attacker.
TEST_F(MoveEval, CaptureHistoryOrdersCapturesOfOneVictim) {
  setup("4k3/8/8/1p1r4/4P3/2N5/8/4K3 w - -");
  move_t moves[] = {str_to_m("e4d5"), str_to_m("c3d5"), str_to_m("c3b5")};
  add_to_capture_history(sd.get(), moves[1], HISTORY_MAX);
  add_to_capture_history(sd.get(), moves[2], HISTORY_MAX);
  eval_material_moves(sd.get(), moves, 3);
  EXPECT_GT(moves[1], moves[0]);  // NxR, which has cut off, above PxR
  EXPECT_GT(moves[0], moves[2]);  // and no history lifts NxP above a rook's capture
  EXPECT_EQ(entry_score(moves[1]),
            CAPTURE_VICTIM_SCORE * ROOK + HISTORY_MAX / CAPTURE_HISTORY_DIVISOR);
  // En passant takes a pawn from a square the move does not land on.
  setup("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
  EXPECT_EQ(capture_history_victim(sd->pos, str_to_m("e5d6")), PAWN);
}

// One record serves node after node, as a search frame's does: each node's quiet moves are
// scored by the threats of that node, never by a set left from the one before.
TEST_F(Picker, QuietScoresFollowTheThreatsOfTheirOwnNode) {
  setup("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
  // Each butterfly entry tells its threat slot, so a score read through a stale set shows.
  for (auto& side : sd->history)
    for (int slot = 0; slot < 4; slot++)
      for (i16& e : side[slot]) e = static_cast<i16>(1000 * (slot + 1));
  int checked = 0;
  int ply = 0;
  auto check_list = [&](int all_stages, int depth) {
    init_move_list(&ml, all_stages, sd->pos->in_check);
    i16* cmh[2];
    set_counter_move_history_pointer(cmh, sd.get(), ply);
    const u64 threats = history_threats(sd->pos);
    for (const picked& p : drain(&ml, sd.get(), 0, depth, ply)) {
      // The killer and counter stages hand out their moves unscored.
      if (!(p.entry & QUIET_FLAG) || (p.stage >= STAGE_KILLER_1 && p.stage <= STAGE_COUNTER))
        continue;
      const move_t m = p.entry & MOVE_MASK;
      EXPECT_EQ(entry_score(p.entry), get_h_score(sd.get(), sd->pos, cmh, m, threats))
          << "ply " << ply << " move " << m << " depth " << depth;
      checked += 1;
    }
  };
  // Ending in check, so that the evasions are scored too.
  for (const char* name : {"f3g5", "d7d5", "e4d5", "f6d5", "g5f7", "e8f7", "c4d5", "f7e8",
                           "d5c6"}) {
    check_list(1, 4);
    check_list(0, 0);
    make_move(sd.get(), str_to_m(name));
    ply += 1;
  }
  ASSERT_TRUE(sd->pos->in_check);
  check_list(1, 4);
  EXPECT_GT(checked, 200);
}

// Every node of the data-file trees to depth 1: whatever the stored moves, each picker
// configuration hands out exactly the moves of the generator it stands for.
class PickerWalk : public Picker {};

TEST_F(PickerWalk, NoMoveLostOrRepeated) {
  std::vector<move_t> foreign;  // quiet moves of other positions, used as killers here
  auto check_node = [&](int ply) {
    const position_t* pos = sd->pos;
    const std::vector<move_t> all = generated(get_all_moves, pos);
    // Ends as the last legal move of the list, or stays 0, meaning no hash move, in mate or
    // stalemate.
    move_t hash = 0;
    for (move_t m : all)
      if (legal_move(pos, m)) hash = m;
    // Up to two quiet moves of this node come first, then foreign ones, then zeros. Repeats are
    // kept out because a counter move equal to a killer would be handed out twice and break the
    // comparison.
    std::vector<move_t> stored;
    for (move_t m : all)
      if (move_is_quiet(pos, m) && stored.size() < 2) stored.push_back(m);
    for (move_t m : foreign)
      if (stored.size() < 4 && std::find(stored.begin(), stored.end(), m) == stored.end())
        stored.push_back(m);
    while (stored.size() < 3) stored.push_back(0);
    sd->killer_moves[ply][0] = stored[0];
    sd->killer_moves[ply][1] = stored[1];
    // A freshly set up root has no previous move for a counter move to answer.
    if (!is_no_move(pos->move)) set_counter_move(sd.get(), stored[2]);
    for (move_t m : all)
      if (move_is_quiet(pos, m) && foreign.size() < 8) foreign.push_back(m & MOVE_MASK);

    init_move_list(&ml, 1, pos->in_check);
    const std::vector<move_t> main = moves_of(drain(&ml, sd.get(), hash, 4, ply));
    const std::vector<move_t> expected =
        pos->in_check ? generated(check_evasion_moves, pos) : all;
    ASSERT_EQ(as_moves(main), as_moves(expected)) << "main search";
    // The tactical-only lists below are initialised as not in check, so they are compared only at
    // such nodes.
    if (pos->in_check) return;
    init_move_list(&ml, 0, 0);
    ASSERT_EQ(as_moves(moves_of(drain(&ml, sd.get(), 0, 5, ply))),
              as_moves(generated_material(pos, 1)));
    init_move_list(&ml, 0, 0);
    ASSERT_EQ(as_moves(moves_of(drain(&ml, sd.get(), 0, -2, ply))),
              as_moves(generated_material(pos, 0)));
    init_move_list(&ml, 0, 0);
    ASSERT_EQ(as_moves(moves_of(drain(&ml, sd.get(), 0, 0, ply))),
              as_moves(generated(checks_and_material_moves, pos)));
  };
  for (const auto& c : load_all_perft_cases()) {
    SCOPED_TRACE(c.fen);
    testing_support::chess960_setting chess960(c.chess960);
    setup(c.fen.c_str());
    check_node(0);
    // A failed ASSERT inside check_node leaves only the lambda, so the loop has to look for the
    // failure itself.
    if (testing::Test::HasFatalFailure()) return;
    for (move_t m : generated(get_all_moves, sd->pos)) {
      if (!legal_move(sd->pos, m)) continue;
      make_move(sd.get(), m);
      SCOPED_TRACE(m);
      check_node(1);
      // Undone before the failure check and the next iteration, since the loop's moves belong to
      // the root position.
      undo_move(sd.get());
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace orvane
