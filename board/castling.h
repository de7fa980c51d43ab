// Castling for standard chess and Chess960 by one rule: king and rook may start on any
// files of their first rank, and end where standard castling puts them (king on g, rook on
// f; or king on c, rook on d).
//
// A right is kept in the position as its c_flag bit and the square its rook started on;
// while the right stands, the king is on its own start square, so the king's square is
// k_sq. A castling move is written one of two ways, fixed when the position is set up:
// in a standard position as the king's two-square move (e1g1), which is what standard
// notation and the move tables have always seen; in a Chess960 position as the king taking
// its own rook (e1h1), which names every castling without doubt, even one whose king does
// not move or moves a single file.
#pragma once

#include "board/position.h"

namespace orvane {

// The index of a right: colour * 2, plus 1 on the king side; its c_flag bit is 1 << index.
constexpr int castling_index(int colour, int king_side) { return colour * 2 + king_side; }
constexpr int CASTLING_RIGHTS = 4;

constexpr int first_rank_row(int colour) { return colour == WHITE ? 7 : 0; }
constexpr int castled_king_square(int colour, int king_side) {
  return first_rank_row(colour) * 8 + (king_side ? 6 : 2);
}
constexpr int castled_rook_square(int colour, int king_side) {
  return first_rank_row(colour) * 8 + (king_side ? 5 : 3);
}

namespace castling_detail {

// The squares of one rank from file a to file b, both included, in either order.
constexpr u64 rank_span(int row, int a, int b) {
  u64 s = 0;
  for (int f = a < b ? a : b; f <= (a < b ? b : a); ++f) s |= bit(row * 8 + f);
  return s;
}

struct masks_t {
  u64 empty[2][8][8];  // by colour, king file, rook file
  u64 path[2][8][8];
};

constexpr masks_t make_masks() {
  masks_t m{};
  for (int colour = WHITE; colour <= BLACK; ++colour) {
    const int row = first_rank_row(colour);
    for (int king = 0; king < 8; ++king) {
      for (int rook = 0; rook < 8; ++rook) {
        if (rook == king) continue;
        const int king_side = rook > king ? 1 : 0;
        const int king_to = king_side ? 6 : 2;
        const int rook_to = king_side ? 5 : 3;
        const u64 own = bit(row * 8 + king) | bit(row * 8 + rook);
        const u64 king_way = rank_span(row, king, king_to);
        m.empty[colour][king][rook] = (king_way | rank_span(row, rook, rook_to)) & ~own;
        m.path[colour][king][rook] = king_way & ~bit(row * 8 + king);
      }
    }
  }
  return m;
}

inline constexpr masks_t masks = make_masks();

}  // namespace castling_detail

// The squares that must be empty, king and rook apart: every square either crosses or
// lands on.
constexpr u64 castling_empty(int colour, int king_sq, int rook_sq) {
  return castling_detail::masks.empty[colour][file_of(king_sq)][file_of(rook_sq)];
}
// The squares the king crosses and lands on, its start square left out: none of them may
// be attacked.
constexpr u64 castling_path(int colour, int king_sq, int rook_sq) {
  return castling_detail::masks.path[colour][file_of(king_sq)][file_of(rook_sq)];
}

// The move code that castles with the rook on rook_sq, in the position's form.
constexpr move_t castling_move(const position_t* pos, int king_sq, int rook_sq) {
  if (pos->chess960) return make_move_code(king_sq, rook_sq);
  return make_move_code(king_sq, rook_sq > king_sq ? king_sq + 2 : king_sq - 2);
}

// The right of the side to move that the move castles with, or -1 when the move is no
// castling in this position's form or the right is not held.
inline int castling_right_of(const position_t* pos, move_t move) {
  const int side = pos->side;
  if (move_from(move) != pos->k_sq[side]) return -1;
  for (int king_side = 1; king_side >= 0; --king_side) {
    const int r = castling_index(side, king_side);
    if ((pos->c_flag & (1 << r)) &&
        ((castling_move(pos, move_from(move), pos->c_rook[r]) ^ move) & MOVE_MASK) == 0)
      return r;
  }
  return -1;
}

// legal_move's answer for castling written as the king taking its own rook. Kept apart
// from legal_move, which runs for every move searched: inlined there, this rare case would
// make every call pay for saving registers.
int legal_castling_onto_rook(const position_t* pos, int king, int rook);

// The generator's castling moves in a Chess960 position, king side first, written from
// cursor on; returns the new end. Only emptiness is tested.
move_t* add_chess960_castling_moves(const position_t* pos, move_t* cursor);

// Where king and rook go for a castling move of the side to move (either form); false for
// any other move.
struct castling_squares_t {
  int king_from, king_to, rook_from, rook_to;
};
bool castling_squares(const position_t* pos, move_t move, castling_squares_t* out);

// The castling move a protocol text names, read with either form whatever the position's
// own: the king taking its own rook, or the king moving to its castled square (when that
// is not a single step, which would be an ordinary king move). 0 when the text names no
// castling right of the side to move. Emptiness and attacks are not looked at.
move_t castling_move_named(const position_t* pos, int from, int to);

// Reading of the FEN castling field into c_flag, c_rook and chess960, the placement and
// side being set already. Without the Chess960 setting only "KQkq" with the king and the
// rooks on their standard squares counts, and other rights fall silently. With it, the
// field may name the outermost rook of a side (K, Q, k, q) or the rook's file (A-H, a-h:
// Shredder-FEN, and X-FEN where the outermost rule would pick the wrong rook); each right
// that cannot stand is dropped and its reason noted.
struct castling_drop_t {
  char letter;
  char reason[64];
};
constexpr int MAX_CASTLING_DROPS = 16;
int read_castling_field(position_t* pos, const char* field, int length,
                        castling_drop_t drops[MAX_CASTLING_DROPS]);

// The rights as file letters (Shredder-FEN), "-" for none; out has room for 5 characters.
void castling_rights_text(const position_t* pos, char out[5]);

// The UCI_Chess960 setting. It decides how a FEN's castling field is read (and so the form
// of the castling moves of every position set up afterwards) and what "print" shows.
bool chess960_mode();
void set_chess960_mode(bool on);

}  // namespace orvane
