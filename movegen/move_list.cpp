// The staged move picker. Each stage is generated on the first call that reaches it and
// handed out best first by one selection step per call, so a node that cuts off early never
// pays for the stages after it.
#include "movegen/move_list.h"

#include "movegen/gen.h"
#include "movegen/history.h"
#include "movegen/move_eval.h"

namespace orvane {

void init_move_list(move_list_t* ml, int all_stages, int in_check) {
  ml->all_stages = all_stages;
  ml->stage = in_check ? STAGE_EVASIONS : STAGE_TACTICAL;
  ml->index = 0;
  ml->count = 0;
  ml->bad_count = 0;
  ml->hash_done = 0;
  // The record may have served another node before: its set would be that node's.
  ml->threats.known = 0;
}

void prepare_next_move(move_t* moves, int count, int index) {
  int best = index;
  for (int i = index + 1; i < count; i++)
    if (moves[best] < moves[i]) best = i;
  if (best != index) {
    const move_t t = moves[best];
    moves[best] = moves[index];
    moves[index] = t;
  }
}

void set_move(const search_data_t* sd, move_list_t* ml, move_t move) {
  const position_t* pos = sd->pos;
  // A killer or counter move comes from another position: it may have become a capture or
  // may not be playable here at all.
  if (!is_no_move(move) && move_is_quiet(pos, move) && is_pseudo_legal(pos, move)) {
    ml->moves[0] = move | QUIET_FLAG;
    ml->count = 1;
  } else {
    ml->count = 0;
  }
}

void generate_moves(move_list_t* ml, search_data_t* sd, int depth, int ply) {
  const position_t* pos = sd->pos;
  switch (ml->stage) {
    case STAGE_EVASIONS:
      check_evasion_moves(pos, ml->moves, &ml->count);
      eval_all_moves(sd, ml->moves, ml->count, ply, &ml->threats);
      break;
    case STAGE_TACTICAL:
      if (depth != 0) {
        // Under-promotions are worth looking at only with depth left to exploit them.
        material_moves(pos, ml->moves, &ml->count, depth > 0);
        eval_material_moves(sd, ml->moves, ml->count);
      } else {
        checks_and_material_moves(pos, ml->moves, &ml->count);
        eval_all_moves(sd, ml->moves, ml->count, ply, &ml->threats);
      }
      break;
    case STAGE_KILLER_1: set_move(sd, ml, sd->killer_moves[ply][0]); break;
    case STAGE_KILLER_2: set_move(sd, ml, sd->killer_moves[ply][1]); break;
    case STAGE_COUNTER: {
      // A counter move that is also a killer has had its turn already: searched twice, it
      // would also be penalised twice when a later move cuts off.
      const move_t counter = get_counter_move(sd);
      if (same_move(counter, sd->killer_moves[ply][0]) ||
          same_move(counter, sd->killer_moves[ply][1]))
        ml->count = 0;
      else
        set_move(sd, ml, counter);
      break;
    }
    case STAGE_QUIETS:
      quiet_moves(pos, ml->moves, &ml->count);
      ml->count = eval_quiet_moves(sd, ml->moves, ml->count, ply, &ml->threats);
      break;
    case STAGE_BAD_CAPTURES:
      ml->count = ml->bad_count;
      for (int i = 0; i < ml->bad_count; i++) ml->moves[i] = ml->bad_moves[i];
      break;
    default: ml->count = 0; break;
  }
}

move_t next_move(move_list_t* ml, search_data_t* sd, move_t hash_move, int depth, int ply) {
  // The table move is handed out untested: the caller has checked it against this position.
  if (!is_no_move(hash_move) && !ml->hash_done) {
    ml->hash_done = 1;
    return hash_move;
  }
  while (ml->stage != STAGE_DONE) {
    if (ml->index == 0) generate_moves(ml, sd, depth, ply);
    if (ml->index < ml->count) {
      // Deferred captures keep the order in which they were found.
      if (ml->count > 1 && ml->stage != STAGE_BAD_CAPTURES)
        prepare_next_move(ml->moves, ml->count, ml->index);
      const move_t m = ml->moves[ml->index++];
      if (same_move(m, hash_move)) continue;
      if (ml->all_stages && ml->stage == STAGE_TACTICAL && ml->bad_count < MAX_BAD_MOVES) {
        // A capture that loses material waits until every quiet move has had its turn.
        // When the store is full the capture is simply not deferred.
        const int value = SEE(sd->pos, m, 1);
        if (value < 0) {
          ml->bad_moves[ml->bad_count++] = pack_move_score(m, value);
          continue;
        }
      }
      return m;
    }
    ml->index = 0;
    ml->stage = ml->all_stages && ml->stage != STAGE_EVASIONS ? ml->stage + 1 : STAGE_DONE;
  }
  return 0;
}

}  // namespace orvane
