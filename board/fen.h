// Writing a position as FEN, the form "print" shows and "genfens" hands out.
#pragma once

#include "board/position.h"

namespace orvane {

// Room for the longest FEN write_fen produces, with its terminating 0.
constexpr int FEN_BYTES = 100;

// The six fields: placement, side to move, castling rights, en-passant square, the plies
// since the last capture or pawn move, and the move number given as fullmove. Castling
// reads "KQkq" in a standard position and names the rooks' files (Shredder-FEN, "HAha") in
// a Chess960 one, both forms read_fen takes back. The en-passant square is written only
// when a pawn of the side to move attacks it, as most programs write it.
void write_fen(const position_t* pos, int fullmove, char out[FEN_BYTES]);

}  // namespace orvane
