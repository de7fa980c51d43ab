// The tree search: scores of mates, stalemates and draws, the quiescence search, the
// transposition-table rules at a node, the reduction table and the principal variation,
// stopping, and the bottom of the position stack.
#include "search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "board/make.h"
#include "board/position.h"
#include "eval/eval.h"
#include "eval/evaluate.h"
#include "eval/phash.h"
#include "movegen/gen.h"
#include "movegen/history.h"
#include "search/correction.h"
#include "search/hash.h"
#include "search/tune.h"
#include "support/record.h"
#include "support/squares.h"

namespace orvane {
namespace {

using testing_support::mv;
using testing_support::new_record;
using testing_support::record_ptr;
using testing_support::sq;

constexpr int INF = MATE_SCORE;

// The deep single-threaded searches have nothing to show the race detector, which would
// make them slower than the rest of the suite together.
#if defined(__SANITIZE_THREAD__)
constexpr bool race_detector = true;
#else
constexpr bool race_detector = false;
#endif

std::string startpos_moves(const char* moves) {
  return std::string(initial_fen) + " moves " + moves;
}

int legal_move_count(const position_t* pos) {
  move_t moves[MAX_MOVES];
  int count = 0;
  get_all_moves(pos, moves, &count);
  int legal = 0;
  for (int i = 0; i < count; i++) legal += legal_move(pos, moves[i]);
  return legal;
}

// A game record set up from text, and the main worker's record copied from it the way the
// driver prepares a search, over a cleared table with fresh keys.
class SearchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    init_phash(1);
    ASSERT_NE(init_hash(16), 0u);
  }

  void SetUp() override {
    clear_search_status();
    std::memset(pv, 0, sizeof(pv));
  }

  // Each set-up starts as a new game: an empty table, new keys, no move-ordering history.
  position_t* setup(const std::string& text) {
    reset_hash_key(game.get());
    read_fen(game.get(), text.c_str());
    reset_search_data(worker.get());
    init_search_data(worker.get(), game.get(), 0);
    return worker->pos;
  }

  // Moves the root down the position stack as if a line of ply moves led to it (the search
  // reads the slots above a node), with keys below it that repeat nothing.
  position_t* move_root_to(int ply) {
    search_data_t* sd = worker.get();
    for (int i = 1; i <= ply; i++) sd->pos_list[i] = sd->pos_list[0];
    for (int i = 0; i < ply; i++) sd->key_history[i] = ~sd->key - u64(i);
    sd->pos = &sd->pos_list[ply];
    sd->key_history_top = ply;
    sd->key_history[ply] = sd->key;
    return sd->pos;
  }

  // Iterative deepening with a full window, as far as depth; the last score.
  int search(int depth) {
    int score = 0;
    for (int d = 1; d <= depth; d++) score = pvs(worker.get(), 1, 1, -INF, INF, d, 0, 0, 0);
    return score;
  }

  record_ptr game = new_record();
  record_ptr worker = new_record();
};

// ---------------------------------------------------------------------------------------
// Mates and stalemates

struct scored_position {
  const char* fen;
  int depth;
  int score;
};

TEST_F(SearchTest, MatesAndStalematesScoreByDistanceFromTheRoot) {
  const scored_position cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", 3, MATE_SCORE - 1},  // Ra8 mates
      {"k7/8/2K5/8/8/8/8/7R w - -", 4, MATE_SCORE - 3},      // Kb6 Kb8 Rh8 mates
      {"k7/8/1K6/8/8/8/8/7R b - -", 3, 2 - MATE_SCORE},      // Kb8 forced, then Rh8 mates
      {"k7/1Q6/1K6/8/8/8/8/8 b - -", 2, -MATE_SCORE},        // mated on the board
      {"k7/8/1Q6/8/8/8/8/K7 b - -", 2, 0},                   // stalemate
  };
  for (const auto& c : cases) {
    setup(c.fen);
    EXPECT_EQ(search(c.depth), c.score) << c.fen;
  }
}

// The principal variation of a mate is the mate itself, and the root reports it.
TEST_F(SearchTest, RootKeepsTheMatingLineAndReportsIt) {
  setup("k7/8/2K5/8/8/8/8/7R w - -");
  ASSERT_EQ(search(5), MATE_SCORE - 3);
  EXPECT_EQ(search_status.score, MATE_SCORE - 3);
  EXPECT_EQ(search_status.depth, 5);

  record_ptr line = new_record();
  read_fen(line.get(), "k7/8/2K5/8/8/8/8/7R w - -");
  int length = 0;
  for (; length < MAX_PLY && pv[0][length] != 0; length++) {
    ASSERT_TRUE(legal_move(line->pos, pv[0][length])) << "move " << length;
    make_move(line.get(), pv[0][length]);
  }
  EXPECT_EQ(length, 3);
  EXPECT_TRUE(line->pos->in_check);
  EXPECT_EQ(legal_move_count(line->pos), 0);
}

// A root move that fails high on a narrow window is already the reported line: the
// aspiration loop that widens the window prints it.
TEST_F(SearchTest, RootFailHighUpdatesLineAndScore) {
  setup("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
  const int s = pvs(worker.get(), 1, 1, 0, 1, 3, 0, 0, 0);
  EXPECT_GE(s, 1);
  EXPECT_EQ(search_status.score, s);
  EXPECT_EQ(search_status.depth, 3);
  EXPECT_NE(pv[0][0], 0);
}

// ---------------------------------------------------------------------------------------
// Draws

struct draw_case {
  std::string text;
  int fifty;  // set on the current position when not negative, else the FEN's stands
  int drawn;
};

TEST_F(SearchTest, DrawTest) {
  const draw_case cases[] = {
      // repetitions of game positions
      {startpos_moves("g1f3 g8f6 f3g1 f6g8"), -1, 1},
      {startpos_moves("g1f3 g8f6 f3g1 f6g8 g1f3"), -1, 1},
      {startpos_moves("e2e3 e7e6 g1f3 g8f6 f3g1 f6g8"), -1, 1},
      {startpos_moves("e2e4 e7e5 g1f3 g8f6 f3g1 f6g8"), -1, 0},  // e5 left an en-passant square
      {startpos_moves("g1f3 g8f6 f3g1"), -1, 0},                 // three plies: not looked for
      {"4k3/8/8/8/8/8/8/R3K3 w - - moves a1a2 e8d8 a2a3 d8e8 a3a1", -1, 0},  // other side to move
      {startpos_moves("g1f3 g8f6 b1c3 b8c6"), -1, 0},
      // fifty moves, unless mated: a check with a way out is drawn, stalemate anyway
      {"k7/1Q6/1K6/8/8/8/8/8 b - -", 100, 0},
      {"k7/1Q6/1K6/8/8/8/8/8 b - - 255 90", -1, 0},
      {"k7/8/8/8/4Q3/8/8/K7 b - -", 100, 1},
      {"k7/8/8/8/4Q3/8/8/K7 b - -", 99, 0},
      {"k7/8/1Q6/8/8/8/8/K7 b - - 100 90", -1, 1},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 100 80", -1, 1},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 99 80", -1, 0},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 99 80 moves a1a2", -1, 1},
      {"4k3/8/8/8/4P3/8/8/R3K3 w - - 99 80 moves e4e5", -1, 0},
      // repetitions inside the stretch the FEN's clock allows, never before the set-up
      {"4k3/8/8/8/8/8/8/R3K3 w - - 30 80 moves a1a2 e8d8 a2a1 d8e8", -1, 1},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 30 80 moves a1a2 e8d8 a2a1", -1, 0},
      // material
      {"8/8/4k3/8/8/3NK3/8/8 w - -", -1, 1},
      {"8/8/4k3/8/8/3BK3/8/8 b - -", -1, 1},
      {"8/8/4k3/8/8/3RK3/8/8 w - -", -1, 0},
      {"8/8/4k3/8/8/3PK3/8/8 w - -", -1, 0},
  };
  for (const auto& c : cases) {
    setup(c.text);
    if (c.fifty >= 0) worker->pos->fifty_cnt = u8(c.fifty);
    EXPECT_EQ(draw(worker.get()), c.drawn) << c.text << " fifty " << c.fifty;
  }
}

// A set-up position may claim more reversible plies than its history holds. The scan must
// stop at the first key: below it lie the record's other tables, and a key planted there
// would otherwise be taken for a repetition.
TEST_F(SearchTest, DrawScanStopsAtTheBottomOfTheHistory) {
  static_assert(offsetof(search_data_t, key_history) ==
                offsetof(search_data_t, counter_move_history) +
                    sizeof(search_data_t::counter_move_history));
  for (const char* moves : {"", " moves g1f3"}) {
    setup(std::string("4k3/8/8/8/8/8/8/4K1NR w - -") + moves);
    worker->pos->fifty_cnt = 60;
    u64 planted[2] = {worker->key, worker->key};
    auto* below = reinterpret_cast<unsigned char*>(worker->key_history) - sizeof(planted);
    std::memcpy(below, planted, sizeof(planted));
    EXPECT_EQ(draw(worker.get()), 0) << "history top " << worker->key_history_top;
  }
}

// The side to move is lost but can step back into a position of the game: inside the
// search that is a draw.
TEST_F(SearchTest, RepetitionOfAGamePositionScoresZero) {
  setup("k7/8/8/8/8/8/q7/6NK w - -");
  EXPECT_LT(search(6), -300);
  setup("k7/8/8/8/8/8/q7/6NK w - - moves g1f3 a8b8 f3g1 b8a8");
  EXPECT_EQ(search(6), 0);
}

// A mate that spends the last reversible ply ends the game before the fifty-move rule
// can; any other quiet move there is a draw, so the mate is all there is to find.
TEST_F(SearchTest, MateOutranksTheFiftyMoveRule) {
  setup("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
  worker->pos->fifty_cnt = 99;
  EXPECT_EQ(search(3), MATE_SCORE - 1);
  setup("6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 70");
  EXPECT_EQ(search(3), MATE_SCORE - 1);
}

// ---------------------------------------------------------------------------------------
// Quiescence search

TEST_F(SearchTest, QsearchTakesAHangingPiece) {
  position_t* pos = setup("4k3/8/8/3q4/4P3/8/8/4K3 w - -");
  make_move(worker.get(), mv("e4", "d5"));
  const int after_capture = -eval(worker->pos);
  undo_move(worker.get());
  ASSERT_GT(after_capture, eval(pos) + 500);
  EXPECT_EQ(qsearch(worker.get(), 0, -INF, INF, 0, 0), after_capture);
}

// Qxd5 loses the queen to exd5, and below the first quiescence ply no quiet check is
// tried: the side to move stands pat.
TEST_F(SearchTest, QsearchStandsPatRatherThanLoseMaterial) {
  position_t* pos = setup("4k3/8/4p3/3p4/8/8/8/3QK3 w - -");
  EXPECT_EQ(qsearch(worker.get(), 0, -INF, INF, -1, 0), eval(pos));
  EXPECT_EQ(worker->nodes, 0u);  // the losing capture is not even tried
}

TEST_F(SearchTest, QsearchInCheckWithoutEvasionIsMated) {
  setup("k7/1Q6/1K6/8/8/8/8/8 b - -");
  move_root_to(3);
  EXPECT_EQ(qsearch(worker.get(), 0, -INF, INF, -2, 3), 3 - MATE_SCORE);
  const u64 data = get_hash_data(worker.get());
  ASSERT_NE(data, 0u);
  EXPECT_EQ(int(data >> 56) & 3, BOUND_UPPER);
}

// A planted upper bound far below the true value: a cut-off returns it, a searched node
// finds the capture of the hanging queen instead.
struct qsearch_cut_case {
  const char* fen;
  int qdepth;
  int pv_node;
  int entry_depth;
  bool cuts;
};

TEST_F(SearchTest, QsearchTrustsEntriesOfItsOwnDepth) {
  const char* quiet = "4k3/8/8/3q4/4P3/8/8/4K3 w - -";   // exd5 wins the queen
  const char* checked = "4k3/8/8/8/8/8/3q4/4K3 w - -";   // Kxd2 wins the checking queen
  const qsearch_cut_case cases[] = {
      {quiet, -1, 0, -1, true},   {quiet, -3, 0, -1, true},  {quiet, -1, 0, -2, false},
      {quiet, 0, 0, -1, false},   {quiet, 0, 0, 0, true},    {quiet, 0, 1, 10, false},
      {checked, -1, 0, -1, false}, {checked, -1, 0, 0, true},
  };
  constexpr int planted = -1234;
  for (const auto& c : cases) {
    const position_t* pos = setup(c.fen);
    set_hash_data(worker.get(), 0, planted, pos->in_check ? 0 : eval(pos), c.entry_depth, 0,
                  BOUND_UPPER);
    const int s = qsearch(worker.get(), c.pv_node, -100, 100, c.qdepth, 0);
    if (c.cuts)
      EXPECT_EQ(s, planted) << c.fen << " qdepth " << c.qdepth << " entry " << c.entry_depth;
    else
      EXPECT_GT(s, -500) << c.fen << " qdepth " << c.qdepth << " entry " << c.entry_depth;
  }
}

// ---------------------------------------------------------------------------------------
// The node's use of the table and of the history

struct hash_cut_case {
  const char* name;
  move_t hash_move;
  int bound;
  int depth;
  int reward;        // the sign of the history update: rewarded, penalised or untouched
  bool killer;       // the move becomes killer and counter move
};

TEST_F(SearchTest, HashCutoffRewardsAQuietHashMove) {
  const move_t quiet = mv("g1", "f3") | QUIET_FLAG;
  const move_t capture = mv("e4", "d5");
  const hash_cut_case cases[] = {
      {"lower bound, deep", quiet, BOUND_LOWER, 20, 1, true},
      {"lower bound, shallow", quiet, BOUND_LOWER, 3, 1, true},
      {"upper bound", quiet, BOUND_UPPER, 20, -1, false},
      {"exact", quiet, BOUND_EXACT, 20, 0, false},
      {"capture", capture, BOUND_LOWER, 20, 0, false},
  };
  for (const auto& c : cases) {
    position_t* pos = setup(startpos_moves("e2e4 d7d5"));
    const int score = c.bound == BOUND_UPPER ? -50 : 50;
    set_hash_data(worker.get(), c.hash_move, score, 0, c.depth, 1, c.bound);
    EXPECT_EQ(pvs(worker.get(), 0, 0, -10, 10, c.depth, 1, 1, 0), score) << c.name;

    const int from = move_from(c.hash_move);
    const int to = move_to(c.hash_move);
    const int slot = threat_slot(history_threats(pos), c.hash_move);
    const int butterfly = worker->history[WHITE][slot][c.hash_move & 0xfff];
    // The continuation row of black's d7d5; entries start at -1.
    const int continuation = worker->counter_move_history[pos->board[sq("d5")]][sq("d5")]
                                                         [pos->board[from] << 6 | to];
    const int bonus = c.reward * history_bonus(c.depth);
    EXPECT_EQ(butterfly, bonus) << c.name;
    EXPECT_EQ(continuation, c.reward ? history_updated(-1, bonus) : -1) << c.name;
    const move_t killer = worker->killer_moves[1][0];
    const move_t counter = worker->counter_moves[pos->board[sq("d5")]][sq("d5")];
    EXPECT_EQ(same_move(killer, c.hash_move), c.killer) << c.name;
    EXPECT_EQ(same_move(counter, c.hash_move), c.killer) << c.name;
  }
}

// The null-move search is answered from a planted entry for the position after the pass.
enum null_outcome { CHILD_SCORE, BETA, SEARCHED };

struct null_move_case {
  const char* name;
  int pruning;
  int child_score;  // black's score after the pass, at ply 1
  null_outcome outcome;
};

TEST_F(SearchTest, NullMoveDistrustsMatesFoundAfterPassing) {
  const null_move_case cases[] = {
      {"plain score", 1, -700, CHILD_SCORE},
      {"largest score that is no mate", 1, -MATE_BOUND, CHILD_SCORE},
      {"smallest mate score", 1, -MATE_BOUND - 1, BETA},
      {"mated after the pass", 1, 3 - MATE_SCORE, BETA},
      {"no pruning allowed", 0, -700, SEARCHED},
  };
  for (const auto& c : cases) {
    const position_t* pos = setup("k7/8/1K6/8/8/8/8/7R w - -");
    const int beta = eval(pos);  // the estimate reaches beta but is no margin above it
    make_null_move(worker.get());
    set_hash_data(worker.get(), 0, c.child_score, 0, 50, 1, BOUND_EXACT);
    undo_move(worker.get());

    const int s = pvs(worker.get(), 0, 0, beta - 1, beta, 6, 0, c.pruning, 0);
    // The pass itself makes no move: a node settled by it has made none.
    EXPECT_EQ(worker->nodes == 0, c.outcome != SEARCHED) << c.name;
    switch (c.outcome) {
      case CHILD_SCORE: EXPECT_EQ(s, -c.child_score) << c.name; break;
      case BETA: EXPECT_EQ(s, beta) << c.name; break;
      case SEARCHED: EXPECT_GE(s, beta) << c.name; break;  // Rh8 mates
    }
  }
}

// With its only legal move excluded a node is lost, and it leaves no entry behind.
TEST_F(SearchTest, SingularSearchWithoutAlternativeIsMatedAndStoresNothing) {
  setup("k7/8/1K6/8/8/8/8/7R b - -");
  ASSERT_EQ(legal_move_count(worker->pos), 1);
  EXPECT_EQ(pvs(worker.get(), 0, 0, -100, 100, 3, 0, 0, mv("a8", "b8")), -MATE_SCORE);
  EXPECT_EQ(get_hash_data(worker.get()), 0u);

  EXPECT_EQ(search(3), 2 - MATE_SCORE);
  EXPECT_NE(get_hash_data(worker.get()), 0u);
}

// A principal-variation node without a table move first searches itself shallower; from
// then on it must search exactly as if that shallower search had been made before and left
// its entry, whatever the table held for the node before (the singular test reads the
// entry's bound, depth and score together). Both runs start from the same keys and an empty
// table, so any difference in the tree is the node's own.
TEST_F(SearchTest, NodeAfterInternalDeepeningSearchesAsIfItsEntryWereStored) {
  if (race_detector) GTEST_SKIP() << "single-threaded";
  const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";
  const int ply = 2, depth = 8, shallower = 6;
  const int alpha = -300, beta = -200;  // far below the score: the shallower search fails high
  struct before_case {
    const char* what;
    bool eval_only;  // the node has been evaluated, not searched, as a visit leaves it
  };
  const before_case cases[] = {{"no entry", false}, {"an evaluation-only entry", true}};
  for (const before_case& c : cases) {
    SCOPED_TRACE(c.what);
    auto prepare = [&] {
      reset_hash_key_seeded(game.get(), 27);
      read_fen(game.get(), fen);
      reset_search_data(worker.get());
      init_search_data(worker.get(), game.get(), 0);
      move_root_to(ply);
      clear_search_status();
      std::memset(pv, 0, sizeof(pv));
      if (c.eval_only)
        set_hash_data(worker.get(), 0, 0, evaluate(worker.get()), -2, ply, BOUND_NONE);
    };

    prepare();
    const int internal = pvs(worker.get(), 0, 1, alpha, beta, depth, ply, 1, 0);
    const u64 internal_nodes = worker->nodes;

    prepare();
    pvs(worker.get(), 0, 1, alpha, beta, shallower, ply, 0, 0);
    const u64 entry = get_hash_data(worker.get());
    // The entry the singular test may use: a lower bound, deep enough, no mate.
    ASSERT_EQ(hash_entry_bound(entry), BOUND_LOWER);
    ASSERT_GE(hash_entry_depth(entry), shallower);
    ASSERT_GE(hash_entry_score(entry, ply), beta);
    ASSERT_LT(hash_entry_score(entry, ply), MATE_BOUND);
    const int stored = pvs(worker.get(), 0, 1, alpha, beta, depth, ply, 1, 0);

    EXPECT_EQ(internal, stored);
    EXPECT_EQ(internal_nodes, worker->nodes);
  }
}

// A search teaches the correction tables, and what it stores keeps the raw evaluation
// however far the tables move the value it prunes with: a later visit corrects it once only.
TEST_F(SearchTest, CorrectionHistoryLearnsWhileTheTableKeepsTheRawEvaluation) {
  setup("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  search_data_t* sd = worker.get();
  search(6);
  const auto learnt = [](const auto& table) {
    const i16* first = &table[0][0];
    return std::any_of(first, first + sizeof table / sizeof(i16), [](i16 e) { return e != 0; });
  };
  EXPECT_TRUE(learnt(sd->pawn_correction));
  EXPECT_TRUE(learnt(sd->non_pawn_correction[WHITE]));
  EXPECT_TRUE(learnt(sd->non_pawn_correction[BLACK]));

  clear_hash();
  const int raw = evaluate(sd);
  for (int i = 0; i < 1000; i++) update_correction_history(sd, CORRECTION_LIMIT, CORRECTION_DEPTH_CAP);
  ASSERT_NE(corrected_eval(sd, raw), raw);
  search(4);
  const u64 data = get_hash_data(sd);
  ASSERT_NE(data, 0u);
  EXPECT_EQ(hash_entry_eval(data), raw);
}

// ---------------------------------------------------------------------------------------
// Extensions

// Lines full of forced replies and singular moves, where a search of moderate depth makes
// double and triple extensions.
const char* const extension_fens[] = {
    "8/6k1/6p1/3Q4/7P/6P1/q4PK1/8 b - -",                             // checks, forced replies
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",  // open game
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",  // sharp middlegame
};

// A line that has used up its multiple extensions makes no more and passes its count on
// unchanged: below such a node every ply the search reached holds the limit, none more and
// none less, and the plies it did not reach keep a mark. A node that may still make them
// searches another tree.
TEST_F(SearchTest, LineWithItsMultipleExtensionsUsedUpMakesNoMore) {
  if (race_detector) GTEST_SKIP() << "single-threaded";
  constexpr int ply = 2, depth = 16;
  constexpr i16 unreached = -1;
  for (const char* fen : extension_fens) {
    SCOPED_TRACE(fen);
    // A null window at the score, so that the node's moves are searched out, not cut.
    setup(fen);
    const int beta = search(depth / 2);
    auto run = [&](int count) {
      setup(fen);
      move_root_to(ply);
      std::fill(std::begin(worker->multi_extensions), std::end(worker->multi_extensions),
                unreached);
      worker->multi_extensions[ply] = i16(count);
      for (int d = 1; d <= depth; d++) pvs(worker.get(), 0, 0, beta - 1, beta, d, ply, 0, 0);
      return worker->nodes;
    };
    const u64 free_nodes = run(0);
    for (int p = ply; p < MAX_PLY; p++)
      ASSERT_LE(worker->multi_extensions[p], MULTI_EXTENSION_LIMIT) << "ply " << p;

    const u64 spent_nodes = run(MULTI_EXTENSION_LIMIT);
    int reached = ply;
    while (reached + 1 < MAX_PLY && worker->multi_extensions[reached + 1] != unreached)
      reached++;
    for (int p = ply; p < MAX_PLY; p++)
      ASSERT_EQ(worker->multi_extensions[p], p <= reached ? MULTI_EXTENSION_LIMIT : unreached)
          << "ply " << p;
    EXPECT_NE(free_nodes, spent_nodes) << "reached ply " << reached;
  }
}

// Every search starts its lines with no multiple extension made, whatever an earlier search
// left in the counts: over counts left at the limit it walks the same tree as over fresh
// ones, and the tree is the same from run to run however far its lines extend.
TEST_F(SearchTest, NewSearchStartsItsLinesWithNoMultipleExtensions) {
  if (race_detector) GTEST_SKIP() << "single-threaded";
  constexpr int depth = 13;
  for (const char* fen : extension_fens) {
    SCOPED_TRACE(fen);
    setup(fen);
    const int score = search(depth);
    const u64 nodes = worker->nodes;

    setup(fen);
    std::fill(std::begin(worker->multi_extensions), std::end(worker->multi_extensions),
              i16(MULTI_EXTENSION_LIMIT));
    EXPECT_EQ(search(depth), score);
    EXPECT_EQ(worker->nodes, nodes);
  }
}

// ---------------------------------------------------------------------------------------
// Tables

TEST(Lmr, TellingValues) {
  struct {
    int depth, move, value;
  } cases[] = {{3, 2, 1}, {10, 10, 3}, {20, 40, 6}, {99, 255, 13}, {1, 255, 1}, {99, 1, 1}};
  for (const auto& c : cases) EXPECT_EQ(lmr[c.depth][c.move], c.value) << c.depth << "," << c.move;
}

TEST(UpdatePv, PutsTheMoveBeforeTheLineBelow) {
  std::memset(pv, 0, sizeof(pv));
  const move_t a = mv("e2", "e4"), b = mv("e7", "e5"), m = mv("g1", "f3");
  for (int i = 0; i < 6; i++) pv[5][i] = mv("a2", "a3");  // stale and longer
  pv[6][0] = a;
  pv[6][1] = b;
  update_pv(m, 5);
  EXPECT_EQ(pv[5][0], m);
  EXPECT_EQ(pv[5][1], a);
  EXPECT_EQ(pv[5][2], b);
  EXPECT_EQ(pv[5][3], 0);

  pv[MAX_PLY - 2][0] = a;  // the last row: nothing below to copy
  update_pv(m, MAX_PLY - 1);
  EXPECT_EQ(pv[MAX_PLY - 1][0], m);
}

// ---------------------------------------------------------------------------------------
// Stopping

TEST_F(SearchTest, StopFlagEndsTheSearch) {
  setup(initial_fen);
  search_status.stop.store(1);
  EXPECT_EQ(pvs(worker.get(), 1, 1, -INF, INF, 20, 0, 0, 0), 0);
  EXPECT_EQ(worker->nodes, 0u);

  // Raised from another thread while a search far too deep to finish runs.
  search_status.stop.store(0);
  setup("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
  auto running = std::async(std::launch::async, [this] { return search(60); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  search_status.stop.store(1);
  if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the search did not stop";
    std::_Exit(1);  // the worker still owns the records
  }
  running.get();
  EXPECT_GT(worker->nodes, 0u);
}

// ---------------------------------------------------------------------------------------
// The bottom of the stack

// The root is placed deep in the position stack, as if a long line led there, so that the
// search runs into the ply limit. Slots, killers, keys and principal-variation rows past
// the limit carry a pattern that must survive.
TEST_F(SearchTest, DeepLinesStayInsideTheStack) {
  if (race_detector) GTEST_SKIP() << "single-threaded";
  constexpr int root_ply = 110;
  constexpr int first_spare = MAX_SEARCH_PLY + 1;
  setup("6k1/pp3ppp/2n5/3q4/3Q4/2N5/PP3PPP/6K1 w - -");
  move_root_to(root_ply);
  search_data_t* sd = worker.get();

  constexpr unsigned char pattern = 0xa5;
  std::memset(&sd->pos_list[first_spare], pattern, sizeof(position_t) * (MAX_PLY - first_spare));
  std::memset(&sd->killer_moves[first_spare], pattern,
              sizeof(sd->killer_moves[0]) * (MAX_PLY - first_spare));
  std::memset(&sd->key_history[first_spare], pattern, sizeof(u64) * (MAX_PLY - first_spare));
  std::memset(&pv[first_spare], pattern, sizeof(pv[0]) * (MAX_PLY - first_spare));
  std::memset(&sd->multi_extensions[first_spare], pattern,
              sizeof(sd->multi_extensions[0]) * (MAX_PLY - first_spare));

  for (int d = 1; d <= 32; d++) pvs(sd, 0, 1, -INF, INF, d, root_ply, 0, 0);
  EXPECT_EQ(sd->pos, &sd->pos_list[root_ply]);
  EXPECT_EQ(sd->key_history_top, root_ply);

  auto intact = [](const void* from, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(from);
    for (std::size_t i = 0; i < bytes; i++)
      if (p[i] != pattern) return false;
    return true;
  };
  EXPECT_TRUE(intact(&sd->pos_list[first_spare], sizeof(position_t) * (MAX_PLY - first_spare)));
  EXPECT_TRUE(intact(&sd->killer_moves[first_spare],
                     sizeof(sd->killer_moves[0]) * (MAX_PLY - first_spare)));
  EXPECT_TRUE(intact(&sd->key_history[first_spare], sizeof(u64) * (MAX_PLY - first_spare)));
  EXPECT_TRUE(intact(&sd->multi_extensions[first_spare],
                     sizeof(sd->multi_extensions[0]) * (MAX_PLY - first_spare)));
  EXPECT_TRUE(intact(&pv[first_spare], sizeof(pv[0]) * (MAX_PLY - first_spare)));
}

// Checks and queen trades from a real root, deep enough for lines of seventy plies and more.
TEST_F(SearchTest, DeepSearchFromTheRootReturnsToTheRoot) {
  if (race_detector) GTEST_SKIP() << "single-threaded";
  setup("8/8/3k4/8/8/3K4/q7/7Q w - -");
  search(32);
  EXPECT_EQ(worker->pos, &worker->pos_list[0]);
  EXPECT_EQ(worker->key_history_top, game->key_history_top);
  EXPECT_EQ(worker->key, game->key);
  EXPECT_TRUE(legal_move(worker->pos, pv[0][0]));
}

}  // namespace
}  // namespace orvane
