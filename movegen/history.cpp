// Killer, counter-move, butterfly and continuation history tables. Moves are compared
// without QUIET_FLAG and score bits, since the search hands them in as the picker packed them.
#include "movegen/history.h"

namespace orvane {

void set_killer_move(search_data_t* sd, move_t move, int ply) {
  move_t* slot = sd->killer_moves[ply];
  if (same_move(move, slot[0])) return;
  slot[1] = slot[0];
  slot[0] = move;
}

void set_counter_move(search_data_t* sd, move_t move) {
  const position_t* pos = sd->pos;
  if (is_no_move(pos->move)) return;
  const int to = move_to(pos->move);
  // The piece now on the to-square is the one that moved there (after a promotion, the new
  // piece), which tells apart replies to moves that share a destination.
  sd->counter_moves[pos->board[to]][to] = move;
}

move_t get_counter_move(const search_data_t* sd) {
  const position_t* pos = sd->pos;
  if (is_no_move(pos->move)) return 0;
  const int to = move_to(pos->move);
  return sd->counter_moves[pos->board[to]][to];
}

void set_counter_move_history_pointer(i16** cmh, search_data_t* sd, int ply) {
  for (int i = 0; i < 2; i++) {
    cmh[i] = nullptr;
    if (i >= ply) continue;  // the line above the search root is not followed
    const position_t* p = sd->pos - i;
    // A null move stores 0 and so cuts every continuation that would run through it.
    if (p->move == 0) continue;
    const int to = move_to(p->move);
    cmh[i] = sd->counter_move_history[p->board[to]][to];
  }
}

int get_h_score(const search_data_t* sd, const position_t* pos, i16* const* cmh, move_t move,
                u64 threats) {
  int score = sd->history[pos->side][threat_slot(threats, move)][move & 0xfff];
  if (cmh) {
    const int index = pos->board[move_from(move)] << 6 | move_to(move);
    for (int i = 0; i < 2; i++)
      if (cmh[i]) score += cmh[i][index];
  }
  return score;
}

namespace {

inline void _update(i16* entry, int bonus) {
  *entry = static_cast<i16>(history_updated(*entry, bonus));
}

}  // namespace

void add_to_capture_history(search_data_t* sd, move_t move, int bonus) {
  _update(&capture_history_entry(sd, move), bonus);
}

void add_to_history(search_data_t* sd, i16* const* cmh, move_t move, int bonus, u64 threats) {
  const position_t* pos = sd->pos;
  const int index = pos->board[move_from(move)] << 6 | move_to(move);
  _update(&sd->history[pos->side][threat_slot(threats, move)][move & 0xfff], bonus);
  if (!cmh) return;
  for (int i = 0; i < 2; i++)
    if (cmh[i]) _update(&cmh[i][index], bonus);
}

}  // namespace orvane
