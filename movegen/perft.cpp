// Perft and the move-generator self-test. Moves are made on a search record's position
// stack exactly as the search makes them; the last ply is counted without being made.
#include "movegen/perft.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "board/bitboard.h"
#include "board/make.h"
#include "movegen/gen.h"
#include "movegen/history.h"
#include "movegen/move_eval.h"

namespace orvane {

// Castling, promotions, en passant, pins and checks between them; the last row is the
// initial position.
const perft_row_t self_test_rows[SELF_TEST_ROWS] = {
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 5, 89941194},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 5, 193690690},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 7, 178633661},
    {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ -", 6, 706045033},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 5, 164075551},
    {initial_fen, 6, 119060324},
};

namespace {

// An en-passant capture needs every move tested one by one: it can uncover the own king
// along a rank that no pin records.
int _ep_capture_possible(const position_t* pos) {
  if (pos->ep_square == NO_SQUARE) return 0;
  const u64 pawns = pos->piece_occ[PAWN] & pos->occ[pos->side];
  return (_b_piece_area[(pos->side ^ 1) * 8][pos->ep_square] & pawns) != 0;
}

int _contains(const move_t* moves, int count, move_t move) {
  for (int i = 0; i < count; i++)
    if (same_move(moves[i], move)) return 1;
  return 0;
}

}  // namespace

u64 perft(search_data_t* sd, int depth, int test, const std::atomic<bool>* stop) {
  const position_t* pos = sd->pos;
  move_t moves[MAX_MOVES];
  int count = 0;
  u64 result = 0;

  if (pos->in_check) {
    check_evasion_moves(pos, moves, &count);
  } else if (depth > 1 || pos->pinned[pos->side] || _ep_capture_possible(pos)) {
    get_all_moves(pos, moves, &count);
    if (test && !test_checks_and_material_moves(sd, moves, count)) return 0;
  } else {
    // Nothing pinned, no check, no en passant: every pseudo-legal non-king move is legal.
    result = static_cast<u64>(count_non_king_moves(pos));
    king_moves(pos, moves, &count);
  }

  if (depth == 1) {
    for (int i = 0; i < count; i++) result += static_cast<u64>(legal_move(pos, moves[i]));
    return result;
  }
  for (int i = 0; i < count; i++) {
    // Tested above the last ply only, where a subtree is large enough to pay for it.
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) break;
    if (!legal_move(pos, moves[i])) continue;
    make_move(sd, moves[i]);
    result += perft(sd, depth - 1, test, stop);
    undo_move(sd);
  }
  return result;
}

int test_checks_and_material_moves(search_data_t* sd, move_t* all, int count) {
  const position_t* pos = sd->pos;
  if (pos->in_check) return 1;
  move_t cm[MAX_MOVES];
  int cm_count = 0;
  checks_and_material_moves(pos, cm, &cm_count);
  // Scoring marks the quiet moves, which tells the two kinds of requirement apart.
  node_threats_t threats{};
  eval_all_moves(sd, all, count, 0, &threats);
  eval_all_moves(sd, cm, cm_count, 0, &threats);

  for (int i = 0; i < count; i++)
    if (!(all[i] & QUIET_FLAG) && !_contains(cm, cm_count, all[i])) return 0;
  for (int i = 0; i < count; i++) {
    if (!(all[i] & QUIET_FLAG) || !legal_move(pos, all[i])) continue;
    make_move(sd, all[i]);
    const int gives_check = sd->pos->in_check;
    undo_move(sd);
    if (gives_check && !_contains(cm, cm_count, all[i])) return 0;
  }
  return 1;
}

int perft_depth_limit(const search_data_t* sd) {
  // perft makes depth - 1 moves along a line (the last ply is counted, not made), one stack
  // slot and one key history entry each.
  const int slot = static_cast<int>(sd->pos - sd->pos_list);
  const int by_stack = MAX_PLY - slot;
  const int by_keys = KEY_HISTORY - sd->key_history_top;
  return by_stack < by_keys ? by_stack : by_keys;
}

void run_tests() { run_perft_rows(self_test_rows, SELF_TEST_ROWS); }

void run_perft_rows(const perft_row_t* rows, int count) {
  // A search record is about 2 MB, nearly all of it continuation history: far too large
  // for a stack frame, so the test takes one from the heap.
  search_data_t* sd = new (std::nothrow) search_data_t();
  if (!sd) {
    std::printf("info string not enough memory for the test\n");
    std::fflush(stdout);
    return;
  }
  reset_search_data(sd);
  int errors = 0;
  for (int i = 0; i < count; i++) {
    const perft_row_t& row = rows[i];
    read_fen(sd, row.fen);
    const u64 n = perft(sd, row.depth, 1);
    if (n == row.nodes) {
      std::printf(".");
    } else {
      std::printf("E");
      errors++;
    }
    std::fflush(stdout);
  }
  std::printf("\nerrors: %d\n", errors);
  std::fflush(stdout);
  delete sd;
}

}  // namespace orvane
