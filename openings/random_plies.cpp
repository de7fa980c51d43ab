#include "openings/random_plies.h"

#include "board/make.h"
#include "board/position.h"
#include "movegen/gen.h"

namespace orvane {

namespace {

// Occurrences of the current position since the last capture or pawn move, itself
// included. Positions with the other side to move never match, so the scan steps by two.
int _repetitions(const search_data_t* sd) {
  const int top = sd->key_history_top;
  const int oldest = top - sd->pos->fifty_cnt < 0 ? 0 : top - sd->pos->fifty_cnt;
  int count = 0;
  for (int i = top; i >= oldest; i -= 2) count += sd->key_history[i] == sd->key;
  return count;
}

}  // namespace

bool game_over(const search_data_t* sd) {
  move_t moves[MAX_MOVES];
  if (legal_moves(sd->pos, moves) == 0) return true;
  return dead_position(sd->pos) || sd->pos->fifty_cnt >= FIFTY_MOVE_PLIES ||
         _repetitions(sd) >= REPETITIONS_FOR_DRAW;
}

int play_random_plies(search_data_t* sd, int plies, random_t* random, move_t* played) {
  int done = 0;
  for (; done < plies; ++done) {
    move_t legal[MAX_MOVES];
    const int count = legal_moves(sd->pos, legal);
    // SEE fills the pin fields of the position it is given: a copy, so that the record is
    // left as the generator saw it.
    position_t pos = *sd->pos;
    move_t safe[MAX_MOVES];
    int safe_count = 0;
    for (int i = 0; i < count; ++i)
      if (SEE(&pos, legal[i], 1) >= 0) safe[safe_count++] = legal[i];
    if (safe_count == 0) break;
    const move_t move = safe[random_below(random, u64(safe_count))];
    make_move(sd, move);
    const bool over = game_over(sd);
    undo_move(sd);
    if (over) break;
    make_move_rev(sd, move);
    if (played != nullptr) played[done] = move;
  }
  return done;
}

}  // namespace orvane
