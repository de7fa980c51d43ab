// Static exchange evaluation and the two material predicates.
#include "board/bitboard.h"
#include "board/position.h"
#include "eval/tables.h"

namespace orvane {

namespace {

// Room for every capture a single square can see, plus the move itself.
constexpr int GAIN_SLOTS = 32;

inline u64 _king_bit(int sq) { return sq < NO_SQUARE ? bit(sq) : 0; }

}  // namespace

int SEE(position_t* pos, move_t move, int quick) {
  // A promoting pawn counts as a queen whatever it names: underpromotions are rare
  // enough that valuing them apart would not change which captures are worth trying.
  const int promotion_gain = piece_value[QUEEN] - piece_value[PAWN];
  const int from = move_from(move);
  const int to = move_to(move);
  const bool promotes = move_promotion(move) != 0;
  const int mover = pos->board[from];
  const int victim = pos->board[to];
  const int mover_type = type_of(mover);
  int colour = colour_of(mover);
  int on_square = piece_value[mover_type];

  int gain0 = 0;
  if (victim != EMPTY) {
    // The king taking its own rook is castling, which wins and loses nothing there.
    if (colour_of(victim) == colour) return 0;
    gain0 = piece_value[type_of(victim)];
    // Taking something worth at least the mover cannot lose material.
    if (quick && gain0 >= on_square) return 0;
  }

  u64 occupancy = (pos->occ[WHITE] | pos->occ[BLACK]) & ~bit(from);
  int gain[GAIN_SLOTS];
  gain[0] = gain0;
  if (promotes && mover_type == PAWN) {
    on_square += promotion_gain;
    gain[0] = gain0 + promotion_gain;
  } else if (mover_type == PAWN && to == pos->ep_square) {
    occupancy &= ~bit(to ^ 8);
    gain[0] = piece_value[PAWN];
  }

  const u64 diagonal = pos->piece_occ[BISHOP] | pos->piece_occ[QUEEN];
  const u64 straight = pos->piece_occ[ROOK] | pos->piece_occ[QUEEN];
  const u64 pawns = pos->piece_occ[PAWN];
  u64 attackers = (pawns & pos->occ[WHITE] & _b_piece_area[8][to]) |
                  (pawns & pos->occ[BLACK] & _b_piece_area[0][to]) |
                  ((_king_bit(pos->k_sq[WHITE]) | _king_bit(pos->k_sq[BLACK])) & _b_piece_area[KING][to]) |
                  (pos->piece_occ[KNIGHT] & _b_piece_area[KNIGHT][to]) |
                  (diagonal & bishop_attack(occupancy, to)) | (straight & rook_attack(occupancy, to));
  attackers &= occupancy;

  // The pins against the side not to move are needed only now that someone can
  // recapture; computed once, they serve every later call on this position.
  const int side = pos->side;
  if (attackers && !pos->opp_pins_valid) {
    pos->opp_pins_valid = 1;
    const int enemy_king = pos->k_sq[side ^ 1];
    if (enemy_king == NO_SQUARE) {
      pos->pinned[side ^ 1] = 0;
      pos->pinners[side] = 0;
    } else {
      u64 diagonal_reach;
      u64 straight_reach;
      pins_and_attacks_to(pos, enemy_king, side, side ^ 1, &pos->pinned[side ^ 1], &pos->pinners[side],
                          &diagonal_reach, &straight_reach);
    }
  }

  int n = 1;
  while (attackers && n < GAIN_SLOTS) {
    colour ^= 1;
    u64 mine = attackers & pos->occ[colour];
    // A pinned piece joins only once a piece pinning its side has left the board in
    // this exchange; until then it must stay where it shields its king.
    const u64 their_pinners = pos->pinners[colour ^ 1];
    if ((their_pinners & occupancy) == their_pinners) mine &= ~pos->pinned[colour];
    if (!mine) break;

    int type = KING;
    int sq = _bsf(mine);
    for (int t = PAWN; t <= QUEEN; ++t) {
      const u64 of_type = mine & pos->piece_occ[t];
      if (of_type) {
        type = t;
        sq = _bsf(of_type);
        break;
      }
    }
    occupancy &= ~bit(sq);

    // Whatever stood behind the capturer on its line now reaches the square.
    if (type == PAWN || type == BISHOP || type == QUEEN) attackers |= diagonal & bishop_attack(occupancy, to);
    if (type == ROOK || type == QUEEN) attackers |= straight & rook_attack(occupancy, to);
    attackers &= occupancy;

    gain[n] = on_square - gain[n - 1];
    on_square = piece_value[type];
    if (promotes && type == PAWN) {
      on_square += promotion_gain;
      gain[n] += promotion_gain;
    }
    ++n;
  }

  // Either side may decline to go on capturing: fold the list back from its end.
  for (int k = n - 1; k >= 1; --k) {
    if (-gain[k] < gain[k - 1]) gain[k - 1] = -gain[k];
  }
  return gain[0];
}

int insufficient_material(const position_t* pos) {
  const u64 all = pos->occ[WHITE] | pos->occ[BLACK];
  if (_popcnt(all) != 3) return 0;
  return (pos->piece_occ[KNIGHT] | pos->piece_occ[BISHOP]) ? 1 : 0;
}

bool dead_position(const position_t* pos) {
  constexpr u64 light_squares = 0xaa55aa55aa55aa55ULL;  // a8 (square 0) is light
  if (pos->piece_occ[PAWN] | pos->piece_occ[ROOK] | pos->piece_occ[QUEEN]) return false;
  const u64 knights = pos->piece_occ[KNIGHT];
  const u64 bishops = pos->piece_occ[BISHOP];
  if (knights) return _popcnt(knights) == 1 && bishops == 0;
  return (bishops & light_squares) == 0 || (bishops & ~light_squares) == 0;
}

int non_pawn_material(const position_t* pos) {
  const u64 own = pos->occ[pos->side];
  if (own & (pos->piece_occ[ROOK] | pos->piece_occ[QUEEN])) return 2;
  if (own & (pos->piece_occ[KNIGHT] | pos->piece_occ[BISHOP])) return 1;
  return 0;
}

}  // namespace orvane
