// An AND-OR search over every move: the attacker needs one move that mates against every
// reply, the defender one reply that escapes. Ordering only decides how fast it ends: the
// attacker tries the table's move first (the search has usually been there), then the move
// that mated after the previous reply, then checks; the defender tries captures first,
// which most often break a mating net.
#include "search/mate.h"

#include <algorithm>
#include <atomic>

#include "board/make.h"
#include "board/position.h"
#include "movegen/gen.h"
#include "search/hash.h"
#include "search/search.h"

namespace orvane {

namespace {

struct proof_t {
  search_data_t* sd;
  u64 nodes_left;
  bool out_of_budget;
};

bool _interrupted(proof_t* p) {
  if (p->nodes_left == 0 || search_status.stop.load(std::memory_order_relaxed)) {
    p->out_of_budget = true;
    return true;
  }
  --p->nodes_left;
  return false;
}

bool _is_capture(const position_t* pos, move_t m) {
  return pos->board[move_to(m)] != EMPTY || move_to(m) == pos->ep_square;
}

void _move_to_front(move_t* moves, int count, move_t m) {
  for (int i = 0; i < count; ++i) {
    if (same_move(moves[i], m)) {
      std::rotate(moves, moves + i, moves + i + 1);
      return;
    }
  }
}

bool _defends(proof_t* p, int plies, move_t* hint);

// The attacker to move, plies (odd) left for the mate. A move found is left in *hint.
bool _attacks(proof_t* p, int plies, move_t* hint) {
  if (_interrupted(p)) return false;
  search_data_t* sd = p->sd;
  // The defender's last move may have drawn by rule.
  if (draw(sd)) return false;
  move_t moves[MAX_MOVES];
  const int count = legal_moves(sd->pos, moves);
  // Checks first: a mate needs one at the last move, and they leave the fewest replies.
  int checks = 0;
  for (int i = 0; i < count; ++i) {
    make_move(sd, moves[i]);
    const bool check = sd->pos->in_check;
    undo_move(sd);
    if (check)
      std::swap(moves[i], moves[checks++]);
    else if (plies == 1)
      moves[i] = 0;  // cannot mate at once
  }
  if (!is_no_move(*hint)) _move_to_front(moves, count, *hint);
  const move_t table_move = hash_entry_move(get_hash_data(sd)) & MOVE_MASK;
  if (!is_no_move(table_move)) _move_to_front(moves, count, table_move);

  move_t reply_hint = 0;
  for (int i = 0; i < count; ++i) {
    if (moves[i] == 0) continue;
    make_move(sd, moves[i]);
    const bool mates = _defends(p, plies - 1, &reply_hint);
    undo_move(sd);
    if (mates) {
      *hint = moves[i];
      return true;
    }
    if (p->out_of_budget) return false;
  }
  return false;
}

// The defender to move after the attacker's move, plies (even) left for the attacker.
bool _defends(proof_t* p, int plies, move_t* hint) {
  if (_interrupted(p)) return false;
  search_data_t* sd = p->sd;
  const position_t* pos = sd->pos;
  move_t moves[MAX_MOVES];
  const int count = legal_moves(pos, moves);
  if (count == 0) return pos->in_check;
  if (plies == 0 || draw(sd)) return false;
  int captures = 0;
  for (int i = 0; i < count; ++i)
    if (_is_capture(pos, moves[i])) std::swap(moves[i], moves[captures++]);
  for (int i = 0; i < count; ++i) {
    make_move(sd, moves[i]);
    const bool mated = _attacks(p, plies - 1, hint);
    undo_move(sd);
    if (!mated) return false;
  }
  return true;
}

}  // namespace

mate_proof_t prove_mate(search_data_t* sd, move_t move, int moves, u64 node_budget) {
  if (moves < 1 || 2 * moves - 1 >= MAX_SEARCH_PLY || !legal_move(sd->pos, move & MOVE_MASK))
    return MATE_REFUTED;
  proof_t p{sd, node_budget, false};
  move_t hint = 0;
  make_move(sd, move & MOVE_MASK);
  const bool mates = _defends(&p, 2 * moves - 2, &hint);
  undo_move(sd);
  if (mates) return MATE_PROVEN;
  return p.out_of_budget ? MATE_UNDECIDED : MATE_REFUTED;
}

}  // namespace orvane
