// Evaluation parameters and the tables derived from them at start-up.
//
// Every weight is a signed centipawn value. Pairs indexed by "phase" hold the middlegame
// value at 0 and the endgame value at 1. Square-indexed tables are written from White's
// point of view (row 0 = rank 8): a black piece reads the entry of its square ^ 56.
#pragma once

#include "board/position.h"

namespace orvane {

// Full-board value of the phase counter: the sum of piece_phase over the starting pieces.
constexpr int PHASE_TOTAL = 156;

// Material by piece type (6 and 7 are padding and read 0).
extern const i32 piece_value[8];
extern const i32 piece_phase[8];

// Placement only, by piece type and square; init_pst adds the material.
extern const i32 pst_mid_base[6][64];
extern const i32 pst_end_base[6][64];

// King safety, midgame only.
// [relative rank of the least advanced own pawn on the file, 7 = none][file]
extern const i32 pawn_shield[8][8];
// [1 = the storming pawn is not blocked by an own pawn][its relative rank seen from the
// king's side][file]
extern const i32 pawn_storm[2][8][8];
// Weight by number of king attackers, capped at 7.
extern const i32 k_cnt_mul[8];

// Pawn structure.
extern const i32 connected_pawns[2][2][64];  // [1 = unopposed][phase][square]
extern const i32 passer_bonus[2][64];        // [phase][square]
extern const i32 distance_bonus[2][8];       // [0 = enemy king, 1 = own king][relative rank]
extern const i32 doubled_penalty[2];
extern const i32 backward_penalty[2];
extern const i32 isolated_penalty[2];

// Pieces.
extern const i32 mobility[2][5][32];              // [phase][piece type][squares counted]
extern const i32 threats[2][4][8];                // [phase][attacker type][victim type]
extern const i32 threat_king[2];
extern const i32 threat_protected_pawn[2];
extern const i32 threat_protected_pawn_push[2];
extern const i32 threats_on_queen[6][2];          // [attacker type][phase]
extern const i32 rook_file_bonus[2][2];           // [phase][0 = half-open, 1 = open]
extern const i32 bishop_pair[2];
extern const i32 pawn_mobility[2];

// Coefficients of the initiative term: per pawn on the board, pawns on both wings,
// pawn ending, and the constant subtracted.
extern const i32 initiative[4];

// Material plus placement by piece code and square, positive for both colours.
extern i32 pst_mid[16][64];
extern i32 pst_end[16][64];

// King distance, capped at 5.
extern i32 distance[64][64];

constexpr int DISTANCE_CAP = 5;

constexpr int king_distance(int a, int b) {
  int rows = row_of(a) > row_of(b) ? row_of(a) - row_of(b) : row_of(b) - row_of(a);
  int files = file_of(a) > file_of(b) ? file_of(a) - file_of(b) : file_of(b) - file_of(a);
  int d = rows > files ? rows : files;
  return d < DISTANCE_CAP ? d : DISTANCE_CAP;
}

// Relative rank of a square for a colour: 0 = that colour's back rank.
constexpr int relative_rank(int sq, int colour) {
  return colour == WHITE ? 7 - row_of(sq) : row_of(sq);
}

// The square a table written from White's view is read at for a piece of this colour.
constexpr int relative_square(int sq, int colour) { return colour == WHITE ? sq : sq ^ 56; }

void init_distance();
void init_pst();
// The same from other placement tables, for tools that try values of their own (the
// tuner); the engine itself always builds from pst_mid_base and pst_end_base. Positions
// set up before keep the sums of the old tables until reevaluate_position.
void init_pst(const i32 mid_base[6][64], const i32 end_base[6][64]);
void set_phase(position_t* pos);
position_t* reevaluate_position(position_t* pos);

}  // namespace orvane
