// Writing a position as FEN: the one writer, for what "print" shows and "genfens" hands
// out and for the tools' data files, so that every FEN the project writes follows the
// same rules and reads back through read_fen to the same position and counters.
#pragma once

#include "board/position.h"

namespace orvane {

// Room for the longest FEN write_fen produces, with its terminating 0.
constexpr int FEN_BYTES = 100;

// The six fields: placement, side to move, castling rights, en-passant square, the plies
// since the last capture or pawn move (fifty_cnt), and the move number given as fullmove
// (1 when below 1). Castling reads "KQkq" in a standard position and names the rooks'
// files (Shredder-FEN, "HAha") in a Chess960 one, both forms read_fen takes back. The
// en-passant square is written only when a pawn of the side to move attacks it, as most
// programs write it.
void write_fen(const position_t* pos, int fullmove, char out[FEN_BYTES]);

}  // namespace orvane
