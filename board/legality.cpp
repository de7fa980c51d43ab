// Checks, pins and move legality. The generators emit pseudo-legal moves only; the pin and
// check state computed here once per position lets legal_move accept most of them
// without a single attack lookup.
#include "board/bitboard.h"
#include "board/castling.h"
#include "board/position.h"

namespace orvane {

namespace {

inline u64 _all(const position_t* pos) { return pos->occ[WHITE] | pos->occ[BLACK]; }

inline u64 _diagonal_sliders(const position_t* pos) {
  return pos->piece_occ[BISHOP] | pos->piece_occ[QUEEN];
}

inline u64 _straight_sliders(const position_t* pos) {
  return pos->piece_occ[ROOK] | pos->piece_occ[QUEEN];
}

// A king square as a bitboard. A FEN may leave a king out, and a king can be captured
// inside a pseudo-legal line, so the square may be NO_SQUARE; that must not become a
// shift by 64.
inline u64 _king_bit(int sq) { return sq < NO_SQUARE ? bit(sq) : 0; }

// A move from another position (the table, a killer) that would castle here: the right
// must be held, the move written in this position's form, and the squares between empty.
int _pseudo_legal_castling(const position_t* pos, move_t move) {
  const int r = castling_right_of(pos, move);
  if (r < 0) return 0;
  return (_all(pos) & castling_empty(pos->side, move_from(move), pos->c_rook[r])) ? 0 : 1;
}

}  // namespace

void pins_and_attacks_to(const position_t* pos, int sq, int pinning_colour, int pinned_colour,
                         u64* pinned, u64* pinners, u64* diagonal_reach, u64* straight_reach) {
  const u64 all = _all(pos);
  const u64 diag = bishop_attack(all, sq);
  const u64 straight = rook_attack(all, sq);
  *diagonal_reach = diag;
  *straight_reach = straight;

  // Lifting the first blocker of the pinned colour on every ray shows exactly the sliders
  // that stand behind such a lone blocker.
  const u64 own = pos->occ[pinned_colour];
  const u64 diag2 = bishop_attack(all & ~(own & diag), sq);
  const u64 straight2 = rook_attack(all & ~(own & straight), sq);
  const u64 attackers = pos->occ[pinning_colour];
  u64 candidates = (attackers & _diagonal_sliders(pos) & (diag ^ diag2)) |
                   (attackers & _straight_sliders(pos) & (straight ^ straight2));

  u64 pin_set = 0;
  u64 pinner_set = 0;
  while (candidates) {
    const int c = pop_lsb(candidates);
    if (_b_line[sq][c]) {
      pin_set |= _b_line[sq][c];
      pinner_set |= bit(c);
    }
  }
  // The lines also hold the empty squares before the blocker; keep only the blocker.
  *pinned = pin_set & own;
  *pinners = pinner_set;
}

void set_pins_and_checks(position_t* pos) {
  const int side = pos->side;
  const int king = pos->k_sq[side];
  if (king == NO_SQUARE) return;

  u64 diag;
  u64 straight;
  pins_and_attacks_to(pos, king, side ^ 1, side, &pos->pinned[side], &pos->pinners[side ^ 1], &diag,
                      &straight);

  const u64 enemy = pos->occ[side ^ 1];
  const u64 checkers = (enemy & _diagonal_sliders(pos) & diag) |
                       (enemy & _straight_sliders(pos) & straight) |
                       (enemy & pos->piece_occ[PAWN] & _b_piece_area[side * 8][king]) |
                       (enemy & pos->piece_occ[KNIGHT] & _b_piece_area[KNIGHT][king]) |
                       (_king_bit(pos->k_sq[side ^ 1]) & _b_piece_area[KING][king]);
  pos->in_check = checkers ? 1 : 0;
  pos->opp_pins_valid = 0;
}

int attacked(const position_t* pos, int sq) {
  const int side = pos->side;
  const u64 enemy = pos->occ[side ^ 1];
  // Leapers first: they cost one table read each.
  if (enemy & pos->piece_occ[PAWN] & _b_piece_area[side * 8][sq]) return 1;
  if (enemy & pos->piece_occ[KNIGHT] & _b_piece_area[KNIGHT][sq]) return 1;
  if (_king_bit(pos->k_sq[side ^ 1]) & _b_piece_area[KING][sq]) return 1;
  const u64 all = _all(pos);
  if (enemy & _diagonal_sliders(pos) & bishop_attack(all, sq)) return 1;
  if (enemy & _straight_sliders(pos) & rook_attack(all, sq)) return 1;
  return 0;
}

u64 attacked_squares(const position_t* pos, int colour) {
  const u64 own = pos->occ[colour];
  const u64 all = _all(pos);
  u64 set = pawn_attacks(own & pos->piece_occ[PAWN], colour);
  if (pos->k_sq[colour] < NO_SQUARE) set |= king_attack(all, pos->k_sq[colour]);
  for (u64 b = own & pos->piece_occ[KNIGHT]; b;) set |= knight_attack(all, pop_lsb(b));
  for (u64 b = own & _diagonal_sliders(pos); b;) set |= bishop_attack(all, pop_lsb(b));
  for (u64 b = own & _straight_sliders(pos); b;) set |= rook_attack(all, pop_lsb(b));
  return set;
}

int attacked_after_move(const position_t* pos, int sq, move_t move) {
  const int side = pos->side;
  const int from = move_from(move);
  const int to = move_to(move);
  u64 enemy = pos->occ[side ^ 1];

  // The captured piece, or the pawn taken en passant, attacks nothing any more.
  if (pos->board[to] != EMPTY) {
    enemy &= ~bit(to);
  } else if (type_of(pos->board[from]) == PAWN && to == pos->ep_square) {
    enemy &= ~bit(to ^ 8);
  }

  if (enemy & pos->piece_occ[PAWN] & _b_piece_area[side * 8][sq]) return 1;
  if (enemy & pos->piece_occ[KNIGHT] & _b_piece_area[KNIGHT][sq]) return 1;
  if (_king_bit(pos->k_sq[side ^ 1]) & _b_piece_area[KING][sq]) return 1;

  // Vacating from matters for king moves too: a king cannot retreat along the line of
  // the slider that checks it, since its own square no longer blocks that slider.
  const u64 after = (pos->occ[side] & ~bit(from)) | bit(to) | enemy;
  if (enemy & _diagonal_sliders(pos) & bishop_attack(after, sq)) return 1;
  if (enemy & _straight_sliders(pos) & rook_attack(after, sq)) return 1;
  return 0;
}

int is_pseudo_legal(const position_t* pos, move_t move) {
  const int side = pos->side;
  const int from = move_from(move);
  const int to = move_to(move);
  const int promotion = move_promotion(move);

  const int piece = pos->board[from];
  if (piece == EMPTY || colour_of(piece) != side) return 0;
  const int target = pos->board[to];
  if (target != EMPTY && colour_of(target) == side)
    return type_of(piece) == KING ? _pseudo_legal_castling(pos, move) : 0;

  const int type = type_of(piece);
  const u64 all = _all(pos);
  const u64 to_bit = bit(to);
  const bool last_rank = row_of(to) == 0 || row_of(to) == 7;

  // A transposition-table move may have been stored for another position. No generator
  // puts a promotion field anywhere but on a pawn reaching the last rank, and make_move
  // would promote a pawn that stops short of it, so such moves are refused outright.
  if (promotion != 0 && (type != PAWN || !last_rank || promotion > QUEEN)) return 0;

  if (type == PAWN) {
    if (promotion == 0 && last_rank) return 0;
    if (pushed_pawns(bit(from), ~all, side) & to_bit) return 1;
    if ((_b_piece_area[side * 8][from] & to_bit) && (target != EMPTY || to == pos->ep_square)) return 1;
    return 0;
  }

  if (type == KING) {
    const int delta = to - from;
    if (delta != 2 && delta != -2) return (_b_piece_area[KING][from] & to_bit) ? 1 : 0;
    // A right is kept only while king and rook stand on their start squares, so the rook
    // is not looked at; attacks on the path are legal_move's business.
    return _pseudo_legal_castling(pos, move);
  }

  if (!(_b_piece_area[type][from] & to_bit)) return 0;
  if (type == KNIGHT) return 1;
  return (_b_line[from][to] & all) ? 0 : 1;
}

int legal_move(const position_t* pos, move_t move) {
  const int side = pos->side;
  const int king = pos->k_sq[side];
  if (king == NO_SQUARE) return 0;

  const int from = move_from(move);
  const int to = move_to(move);
  const int type = type_of(pos->board[from]);
  const u64 pins = pos->pinned[side];
  const bool en_passant = type == PAWN && to == pos->ep_square;

  // The common case: nothing pinned, no check, no en passant, not a king. Such a move
  // cannot expose the king.
  if (!pins && type != KING && !pos->in_check && !en_passant) return 1;

  if (type == KING) {
    // Only castling in a Chess960 position lands on a piece of the mover's own.
    if (pos->chess960 && pos->board[to] != EMPTY && colour_of(pos->board[to]) == side)
      return legal_castling_onto_rook(pos, from, to);
    const int delta = to - from;
    if (delta == 2 || delta == -2) {
      // Only the square passed over needs a test here; the destination is tested below
      // like any king move. The knight square b1/b8 may be attacked.
      if (pos->in_check || attacked(pos, (from + to) / 2)) return 0;
    }
    return attacked_after_move(pos, to, move) ? 0 : 1;
  }

  // Evasions and en passant pay for the full test: an en-passant capture takes two pawns
  // off the board at once, which the pin set cannot foresee.
  if (pos->in_check || en_passant) return attacked_after_move(pos, king, move) ? 0 : 1;

  if (!(pins & bit(from))) return 1;
  // A pinned piece stays legal while it keeps to the ray from its king through its
  // square, towards the king or away from it up to and including the pinner.
  return ((_b_line[king][to] & bit(from)) || (_b_line[king][from] & bit(to))) ? 1 : 0;
}

}  // namespace orvane
