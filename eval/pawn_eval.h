// Pawn structure: everything that depends only on where the pawns and the kings stand.
#pragma once

#include "board/position.h"
#include "eval/phash.h"

namespace orvane {

// Fills out for the position, from the pawn hash when it holds the answer, else by
// computing it and storing it there. Returns out.
pawn_data_t* pawn_eval(pawn_data_t* out, const position_t* pos);

// The same result computed from the board, without touching the pawn hash.
pawn_data_t* compute_pawn_eval(pawn_data_t* out, const position_t* pos);

// Midgame shelter of colour c's king on king_sq by its own pawns, and the storm of the
// enemy pawns on the same three files.
int eval_pawn_shield(int c, int king_sq, u64 own_pawns, u64 enemy_pawns);

}  // namespace orvane
