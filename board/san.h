// Reading standard algebraic notation (SAN), the move text of PGN files.
#pragma once

#include "board/position.h"

namespace orvane {

// The legal move of pos that the SAN text names ("e4", "exd5", "Nbd7", "R1e2", "e8=Q",
// "O-O-O", with or without "x", "+", "#", "!" and "?"; castling also with zeros), or 0
// when it names none or more than one.
move_t san_move_named(const position_t* pos, const char* text);

}  // namespace orvane
