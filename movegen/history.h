// Killer, counter-move and history tables of a search thread: which quiet moves were good,
// so the picker can try them early and the search can reduce the others.
#pragma once

#include "search/records.h"

namespace orvane {

// Every update bonus and every table entry stays within this magnitude.
constexpr int HISTORY_MAX = 8192;

// An entry after an update by bonus: moved towards the bonus's sign by less the closer it
// already is, which keeps it within -HISTORY_MAX..HISTORY_MAX without any clamping.
constexpr int history_updated(int entry, int bonus) {
  const int magnitude = bonus < 0 ? -bonus : bonus;
  return entry + bonus - magnitude * entry / HISTORY_MAX;
}

// The squares the opponent of the side to move attacks: every piece counts, not only pawns,
// so that a move out of or into the reach of a knight or a rook learns apart too.
inline u64 history_threats(const position_t* pos) { return attacked_squares(pos, pos->side ^ 1); }

// One node's threat set, taken by whoever needs it first: the picker scoring the quiet moves
// or the search reducing and updating them. A node that ends on a capture, and most
// quiescence nodes, never pay for it.
struct node_threats_t {
  u64 set;
  i32 known;
};

inline u64 node_threats(node_threats_t* t, const position_t* pos) {
  if (!t->known) {
    t->set = history_threats(pos);
    t->known = 1;
  }
  return t->set;
}

// The butterfly table's threat slot of a move: whether the opponent attacks its from-square
// (bit 1) and its to-square (bit 0).
inline int threat_slot(u64 threat_set, move_t move) {
  return int((threat_set >> move_from(move)) & 1) << 1 | int((threat_set >> move_to(move)) & 1);
}

// The continuation rows of the current node: [0] for the move one ply back, [1] for the move
// two plies back; null where that move does not exist (root, null move).
using cmh_pair_t = i16* [2];

// The capture history entry of a capture (not a promotion) in the position it is played
// from; an en-passant capture takes a pawn from a square it does not land on.
inline int capture_history_victim(const position_t* pos, move_t move) {
  const int victim = pos->board[move_to(move)];
  return victim == EMPTY ? PAWN : type_of(victim);
}
// The entry of a capture in the current position.
inline i16& capture_history_entry(search_data_t* sd, move_t move) {
  const position_t* pos = sd->pos;
  return sd->capture_history[pos->board[move_from(move)]][move_to(move)]
                            [capture_history_victim(pos, move)];
}
void add_to_capture_history(search_data_t* sd, move_t move, int bonus);

void set_killer_move(search_data_t* sd, move_t move, int ply);
void set_counter_move(search_data_t* sd, move_t move);
move_t get_counter_move(const search_data_t* sd);
void set_counter_move_history_pointer(i16** cmh, search_data_t* sd, int ply);
// threats: history_threats of the position the move is played from, which picks the
// butterfly entry; the continuation entries do not depend on them. cmh may be null: then
// only the butterfly entry counts.
int get_h_score(const search_data_t* sd, const position_t* pos, i16* const* cmh, move_t move,
                u64 threats);
void add_to_history(search_data_t* sd, i16* const* cmh, move_t move, int bonus, u64 threats);

}  // namespace orvane
