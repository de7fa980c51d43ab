// Random plies after an opening: the variety of "genfens" and of the match tool's games, by
// one rule, so that both draw the same kind of line from a seed.
#pragma once

#include "board/random.h"
#include "search/records.h"

namespace orvane {

// Plays up to `plies` moves on the record's game line (make_move_rev: the stack stays one
// slot deep, the key history grows), each drawn from `random` uniformly among the legal
// moves that do not lose the moved piece by exchange: a uniform choice among all moves
// would hang a piece in most lines. A drawn move after which the game is over (checkmate,
// stalemate, a dead position, the fifty-move rule, a third repetition) is taken
// back and ends the line, and so does a position where no move may be drawn. Returns the
// number played, with their moves in played[] (room for `plies`) when it is not null.
int play_random_plies(search_data_t* sd, int plies, random_t* random, move_t* played);

// Whether the game is over in the record's position by the rules above.
bool game_over(const search_data_t* sd);

}  // namespace orvane
