// Passed, connected, doubled, backward and isolated pawns, the king's shelter and the
// kings' distance to the pawns. Both colours are scored by the same loop; the running
// sums are negated after each colour, so after white they hold -white and after black
// white - black.
#include "eval/pawn_eval.h"

#include <bit>

#include "board/bitboard.h"
#include "eval/tables.h"

namespace orvane {

namespace {

// Weight of the best king-proximity figure of a colour, endgame only.
constexpr int PROXIMITY_WEIGHT = 4;

// The king's shelter is judged on three files; a king on an edge file uses the three
// nearest ones.
constexpr int SHIELD_FIRST_CENTRE = 1;
constexpr int SHIELD_LAST_CENTRE = 6;
constexpr int NO_PAWN_RANK = 7;

constexpr u64 promotion_rank(int c) {
  return c == WHITE ? 0x00000000000000ffULL : 0xff00000000000000ULL;
}

// Relative rank of c's least advanced pawn among the given ones (on one file).
int _rearmost_rank(int c, u64 pawns) {
  if (pawns == 0) return NO_PAWN_RANK;
  // White's rear pawn has the highest square number, black's the lowest.
  int sq = c == WHITE ? 63 - std::countl_zero(pawns) : _bsf(pawns);
  return relative_rank(sq, c);
}

struct _pawn_sums {
  int mid;
  int end;
  u64 stops;
};

void _score_colour(const position_t* pos, int c, _pawn_sums* sums) {
  u64 pawns = pos->piece_occ[PAWN];
  u64 own = pawns & pos->occ[c];
  u64 enemy = pawns & pos->occ[c ^ 1];
  int k = pos->k_sq[c];
  int ek = pos->k_sq[c ^ 1];
  int mid = sums->mid;
  int end = sums->end;
  int best = 0;

  // A pawn on its promotion rank cannot arise in play (set-up accepts one); it is left out
  // so that no stop square lies off the board.
  for (u64 b = own & ~promotion_rank(c); b != 0;) {
    int s = pop_lsb(b);
    int stop = c == WHITE ? s - 8 : s + 8;
    int r = relative_rank(s, c);
    int idx = relative_square(s, c);
    int f = file_of(s);
    int d_enemy = distance[stop][ek];
    int d_own = distance[stop][k];

    // How much nearer the enemy king is than ours to the square in front, weighted by how
    // far the pawn has come. Every pawn competes, passed or not; the best one counts.
    int t = r * d_enemy - (r - 1) * d_own;
    if (t > best) best = t;

    if ((enemy & _b_passer_area[c][s]) == 0) {
      sums->stops |= bit(stop);
      mid += passer_bonus[0][idx];
      end += passer_bonus[1][idx] + d_enemy * distance_bonus[0][r] - d_own * distance_bonus[1][r];
    }

    // A pawn with a neighbour or a defender is healthy: none of the penalties below apply.
    if ((own & _b_connected_pawn_area[c][s]) != 0) {
      int unopposed = (enemy & _b_doubled_pawn_area[c][s]) == 0;
      mid += connected_pawns[unopposed][0][idx];
      end += connected_pawns[unopposed][1][idx];
      continue;
    }

    u64 others = own & ~bit(s);
    // Only the rear pawn of a pair has an own pawn in front of it.
    if ((others & _b_doubled_pawn_area[c][s]) != 0) {
      mid -= doubled_penalty[0];
      end -= doubled_penalty[1];
    }
    // No neighbour level with it or behind that could ever defend its advance, and the
    // square in front is held or watched by an enemy pawn.
    if ((others & _b_passer_area[c ^ 1][stop] & ~_b_file[f]) == 0 &&
        (enemy & (bit(stop) | _b_piece_area[piece_code(c, PAWN)][stop])) != 0) {
      mid -= backward_penalty[0];
      end -= backward_penalty[1];
    }
    // The area includes the pawn's own file, so a doubled pawn is not isolated.
    if ((others & _b_isolated_pawn_area[f]) == 0) {
      mid -= isolated_penalty[0];
      end -= isolated_penalty[1];
    }
  }

  mid += eval_pawn_shield(c, k, own, enemy);
  end += PROXIMITY_WEIGHT * best;
  sums->mid = -mid;
  sums->end = -end;
}

_pawn_sums _compute(const position_t* pos) {
  _pawn_sums sums = {0, 0, 0};
  _score_colour(pos, WHITE, &sums);
  _score_colour(pos, BLACK, &sums);
  return sums;
}

}  // namespace

int eval_pawn_shield(int c, int king_sq, u64 own_pawns, u64 enemy_pawns) {
  int cf = file_of(king_sq);
  if (cf < SHIELD_FIRST_CENTRE) cf = SHIELD_FIRST_CENTRE;
  if (cf > SHIELD_LAST_CENTRE) cf = SHIELD_LAST_CENTRE;

  int sum = 0;
  for (int f = cf - 1; f <= cf + 1; ++f) {
    sum += pawn_shield[_rearmost_rank(c, own_pawns & _b_file[f])][f];
    for (u64 b = enemy_pawns & _b_file[f]; b != 0;) {
      int g = pop_lsb(b);
      // A storming pawn that has an own pawn in its way cannot open the file.
      int unblocked = (own_pawns & _b_doubled_pawn_area[c ^ 1][g]) == 0;
      sum += pawn_storm[unblocked][relative_rank(g, c)][f];
    }
  }
  return sum;
}

pawn_data_t* compute_pawn_eval(pawn_data_t* out, const position_t* pos) {
  _pawn_sums sums = _compute(pos);
  out->pawn_mid = i16(sums.mid);
  out->pawn_end = i16(sums.end);
  out->unused = 0;
  out->passer_stops = sums.stops;
  return out;
}

pawn_data_t* pawn_eval(pawn_data_t* out, const position_t* pos) {
  if (get_phash_data(pos, out)) return out;
  _pawn_sums sums = _compute(pos);
  set_phash_data(out, pos, sums.stops, sums.mid, sums.end);
  return out;
}

}  // namespace orvane
