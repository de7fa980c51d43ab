// Pseudo-legal move generators. Each appends entries for the side to move to the caller's
// array (room for MAX_MOVES) and reports how many it wrote; consumers filter with
// legal_move before making a move.
#pragma once

#include "board/position.h"

namespace orvane {

// Promotion entries carry a fixed order key in bits 16-31 so that, left unscored, they sort
// after every capture and among themselves queen first.
constexpr u32 PROMOTION_QUEEN = 0xFFF48000u;
constexpr u32 PROMOTION_ROOK = 0xFFF36000u;
constexpr u32 PROMOTION_BISHOP = 0xFFF24000u;
constexpr u32 PROMOTION_KNIGHT = 0xFFF12000u;

// all_promotions: 1 adds rook, bishop and knight promotions after the queen; 0 queen only.
void material_moves(const position_t* pos, move_t* moves, int* count, int all_promotions);
void quiet_moves(const position_t* pos, move_t* moves, int* count);
void get_all_moves(const position_t* pos, move_t* moves, int* count);
// The legal moves of the position, in the order get_all_moves gives them and without any
// bits beyond the move itself; returns their count. For the places that want a position's
// moves once (the root, notation, the tables, the mate proof, the referee), not the search.
int legal_moves(const position_t* pos, move_t* moves);
// King moves, and with a single checker its captures and interpositions.
void check_evasion_moves(const position_t* pos, move_t* moves, int* count);
void king_moves(const position_t* pos, move_t* moves, int* count);
// Captures, all promotions and (a superset of) the quiet moves that give check; never
// castling. Nothing when the side to move is in check.
void checks_and_material_moves(const position_t* pos, move_t* moves, int* count);
// Pseudo-legal non-king moves, each promotion counted four times.
int count_non_king_moves(const position_t* pos);

}  // namespace orvane
