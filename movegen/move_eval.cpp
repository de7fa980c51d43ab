// Scoring of generated moves for the picker.
#include "movegen/move_eval.h"

#include "movegen/history.h"

namespace orvane {

int move_is_quiet(const position_t* pos, move_t move) {
  const int to = move_to(move);
  // A piece of the mover's own there means castling, written as the king taking its rook.
  if (pos->board[to] != EMPTY) return colour_of(pos->board[to]) == pos->side;
  if (type_of(pos->board[move_from(move)]) != PAWN) return 1;
  return move_promotion(move) == 0 && to != pos->ep_square;
}

// Most valuable victim type first, and within a type the capture that has cut off most
// often; an en-passant capture ranks with the other pawn captures. Promotions keep the key
// the generator gave them, scores just below 0: below every capture but the pawn captures
// that have often failed.
void eval_material_moves(search_data_t* sd, move_t* moves, int count) {
  const position_t* pos = sd->pos;
  for (int i = 0; i < count; i++) {
    const move_t m = moves[i];
    if (move_promotion(m)) continue;
    moves[i] = pack_move_score(m, CAPTURE_VICTIM_SCORE * capture_history_victim(pos, m) +
                                      capture_history_entry(sd, m) / CAPTURE_HISTORY_DIVISOR);
  }
}

void eval_all_moves(search_data_t* sd, move_t* moves, int count, int ply,
                    node_threats_t* threats) {
  const position_t* pos = sd->pos;
  i16* cmh[2];
  set_counter_move_history_pointer(cmh, sd, ply);
  for (int i = 0; i < count; i++) {
    const move_t m = moves[i];
    if (move_is_quiet(pos, m)) {
      // Captures and promotions need no threats, and the lists of the quiescence search
      // often hold nothing else.
      const int score = get_h_score(sd, pos, cmh, m, node_threats(threats, pos));
      moves[i] = pack_move_score(m | QUIET_FLAG, score);
    } else if (move_promotion(m)) {
      moves[i] = pack_move_score(m, TACTICAL_SCORE_BASE + 1);
    } else {
      const int victim = pos->board[move_to(m)];
      const int attacker = pos->board[move_from(m)];
      const int s = (victim == EMPTY ? 16 : 32 * victim + 16) - attacker;
      moves[i] = pack_move_score(m, TACTICAL_SCORE_BASE + s);
    }
  }
}

int eval_quiet_moves(search_data_t* sd, move_t* moves, int count, int ply,
                     node_threats_t* threats) {
  const position_t* pos = sd->pos;
  const move_t k1 = sd->killer_moves[ply][0] & MOVE_MASK;
  const move_t k2 = sd->killer_moves[ply][1] & MOVE_MASK;
  const move_t cm = get_counter_move(sd) & MOVE_MASK;
  i16* cmh[2];
  set_counter_move_history_pointer(cmh, sd, ply);
  const u64 t = node_threats(threats, pos);
  int kept = 0;
  for (int i = 0; i < count; i++) {
    const move_t m = moves[i] & MOVE_MASK;
    // These three had stages of their own already.
    if (m == k1 || m == k2 || m == cm) continue;
    moves[kept++] = pack_move_score(m | QUIET_FLAG, get_h_score(sd, pos, cmh, m, t));
  }
  return kept;
}

}  // namespace orvane
