// The static evaluation. Two sums, midgame and endgame, are built side by side and blended
// by the phase at the end. Each side is scored in turn from its own point of view and the
// sums are negated after every side, so that after white and black they hold white minus
// black. The first pass over the pieces builds every attack map; the second pass, which
// needs the maps of both sides, scores pawn play, king safety and queen threats.
#include "eval/eval.h"

#include <cstdio>

#include "board/bitboard.h"
#include "eval/pawn_eval.h"
#include "eval/tables.h"

namespace orvane {

namespace {

// Weights given as plain numbers rather than table entries.
constexpr int STOP_CONTROL_WEIGHT = 9;  // endgame, per attacked stop square of a passed pawn
constexpr int MINOR_SHIELD_WEIGHT = 9;  // midgame, per knight or bishop behind a pawn
constexpr int ZONE_PAWN_ATTACK_WEIGHT = 2;
constexpr int SAFE_CHECK_WEIGHT = 3;
constexpr int WEAK_KING_SQUARE_WEIGHT = 2;
constexpr int KING_SAFETY_SCALE = 8;  // divisor of weight^2 * attacker multiplier

constexpr u64 RANK_8 = 0x00000000000000ffULL;
constexpr u64 RANK_1 = 0xff00000000000000ULL;
constexpr u64 FILES_A_TO_D = 0x0f0f0f0f0f0f0f0fULL;
constexpr u64 FILES_E_TO_H = 0xf0f0f0f0f0f0f0f0ULL;

constexpr u64 back_rank(int colour) { return colour == WHITE ? RANK_1 : RANK_8; }

// Scratch maps of one evaluation, one set per side.
struct eval_data_t {
  u64 attacks[2][6];       // by piece type
  u64 all_attacks[2];
  u64 double_attacks[2];   // attacked by two units at least (all pawns together are one)
  u64 mobility_area[2];
  u64 pawn_pushes[2];      // single pushes and double pushes from the start rank
  u64 check_squares_hit[2];
  i32 king_attackers[2];
  i32 king_attack_weight[2];
};

template <bool traced>
inline void _note(eval_trace_t* trace, int term, int s, int mid, int end) {
  if constexpr (traced) {
    int sign = s == WHITE ? 1 : -1;
    trace->mid[term] += sign * mid;
    trace->end[term] += sign * end;
  } else {
    (void)trace, (void)term, (void)s, (void)mid, (void)end;
  }
}

// One side's pass over its pieces: attack maps, mobility, threats by minor pieces and
// rooks, the attack on the enemy king, rook files, stop squares, king threat, shielded
// minors and the bishop pair. Adds to the sums from s's point of view.
template <bool traced>
void _score_pieces(const position_t* pos, int s, u64 passer_stops, eval_data_t* ed, int* mid,
                   int* end, eval_trace_t* trace) {
  const int o = s ^ 1;
  const u64 own = pos->occ[s];
  const u64 enemy = pos->occ[o];
  const u64 pawns = pos->piece_occ[PAWN];
  const u64 all = pos->occ[WHITE] | pos->occ[BLACK];
  const int k = pos->k_sq[s];
  const int ek = pos->k_sq[o];

  const u64 zone = _b_king_zone[ek];
  const u64 targets = enemy & ~bit(ek);
  // Sliders see through every queen: a queen in the way is not much of a shield.
  const u64 xocc = all & ~pos->piece_occ[QUEEN];
  const u64 knight_checks = knight_attack(all, ek);
  const u64 bishop_checks = bishop_attack(xocc, ek);
  const u64 rook_checks = rook_attack(xocc, ek);
  // Rooks also see through their own rooks, except those still on the back rank.
  const u64 own_rooks = pos->piece_occ[ROOK] & own;
  const u64 rook_occ = xocc & ~(own_rooks & ~back_rank(s));

  u64 area = ~(ed->attacks[o][PAWN] | (pawns & own) | bit(k));
  ed->mobility_area[s] = area;
  ed->attacks[s][KING] = king_attack(all, k);
  ed->all_attacks[s] = ed->attacks[s][PAWN] | ed->attacks[s][KING];
  ed->double_attacks[s] = ed->attacks[s][PAWN] & ed->attacks[s][KING];
  ed->check_squares_hit[s] = 0;
  ed->king_attackers[s] = 0;
  ed->king_attack_weight[s] = 0;

  int mob_mid = 0, mob_end = 0, thr_mid = 0, thr_end = 0, file_mid = 0, file_end = 0;

  auto piece = [&](int type, u64 a, u64 checks) {
    ed->attacks[s][type] |= a;
    ed->double_attacks[s] |= ed->all_attacks[s] & a;
    ed->all_attacks[s] |= a;
    a &= area;

    if (type != QUEEN) {
      for (u64 t = a & targets; t != 0;) {
        int victim = type_of(pos->board[pop_lsb(t)]);
        thr_mid += threats[0][type][victim];
        thr_end += threats[1][type][victim];
      }
    }

    int n = _popcnt(a);
    mob_mid += mobility[0][type][n];
    mob_end += mobility[1][type][n];

    if ((a & (zone | checks)) != 0) {
      ed->king_attackers[s] += 1;
      ed->king_attack_weight[s] += _popcnt(a & zone) + _popcnt(a & checks);
      ed->check_squares_hit[s] |= a & checks;
    }
  };

  ed->attacks[s][KNIGHT] = ed->attacks[s][BISHOP] = 0;
  ed->attacks[s][ROOK] = ed->attacks[s][QUEEN] = 0;
  for (u64 b = pos->piece_occ[KNIGHT] & own; b != 0;) {
    int sq = pop_lsb(b);
    piece(KNIGHT, knight_attack(all, sq), knight_checks);
  }
  for (u64 b = pos->piece_occ[BISHOP] & own; b != 0;) {
    int sq = pop_lsb(b);
    piece(BISHOP, bishop_attack(xocc, sq), bishop_checks);
  }
  for (u64 b = pos->piece_occ[QUEEN] & own; b != 0;) {
    int sq = pop_lsb(b);
    piece(QUEEN, queen_attack(xocc, sq), bishop_checks | rook_checks);
  }
  for (u64 b = own_rooks; b != 0;) {
    int sq = pop_lsb(b);
    piece(ROOK, rook_attack(rook_occ, sq), rook_checks);
    u64 file = _b_file[file_of(sq)];
    if ((file & pawns & own) == 0) {
      int open = (file & pawns & enemy) == 0;
      file_mid += rook_file_bonus[0][open];
      file_end += rook_file_bonus[1][open];
    }
  }

  int stop_end = STOP_CONTROL_WEIGHT * _popcnt(ed->all_attacks[s] & passer_stops);

  int king_mid = 0, king_end = 0;
  if ((ed->attacks[s][KING] & area & enemy) != 0) {
    king_mid = threat_king[0];
    king_end = threat_king[1];
  }

  const u64 minors = (pos->piece_occ[KNIGHT] | pos->piece_occ[BISHOP]) & own;
  const u64 behind_pawns = s == WHITE ? pawns << 8 : pawns >> 8;
  int shield_mid = MINOR_SHIELD_WEIGHT * _popcnt(minors & behind_pawns);

  int pair_mid = 0, pair_end = 0;
  if (_popcnt(pos->piece_occ[BISHOP] & own) > 1) {
    pair_mid = bishop_pair[0];
    pair_end = bishop_pair[1];
  }

  *mid += mob_mid + thr_mid + file_mid + king_mid + shield_mid + pair_mid;
  *end += mob_end + thr_end + file_end + stop_end + king_end + pair_end;

  _note<traced>(trace, TERM_MOBILITY, s, mob_mid, mob_end);
  _note<traced>(trace, TERM_THREATS, s, thr_mid, thr_end);
  _note<traced>(trace, TERM_ROOK_FILES, s, file_mid, file_end);
  _note<traced>(trace, TERM_PASSER_STOPS, s, 0, stop_end);
  _note<traced>(trace, TERM_KING_THREAT, s, king_mid, king_end);
  _note<traced>(trace, TERM_MINOR_SHIELD, s, shield_mid, 0);
  _note<traced>(trace, TERM_BISHOP_PAIR, s, pair_mid, pair_end);
}

// One side's second pass, with the attack maps of both sides complete: pawn mobility and
// pawn threats, the king attack with safe checks and weak squares, and threats against
// the enemy queen. Adds to the sums from s's point of view.
template <bool traced>
void _score_attacks(const position_t* pos, int s, eval_data_t* ed, int* mid, int* end,
                    eval_trace_t* trace) {
  const int o = s ^ 1;
  const u64 own = pos->occ[s];
  const u64 enemy = pos->occ[o];
  const u64 pawns = pos->piece_occ[PAWN];
  const u64 all = pos->occ[WHITE] | pos->occ[BLACK];
  const int ek = pos->k_sq[o];

  // Squares s attacks, or that o does not.
  const u64 safe = ed->all_attacks[s] | ~ed->all_attacks[o];
  const u64 enemy_pieces = enemy & ~pawns;

  int n = _popcnt(ed->pawn_pushes[s] & safe);
  int pawn_mid = pawn_mobility[0] * n;
  int pawn_end = pawn_mobility[1] * n;

  const u64 safe_pawn_attacks = pawn_attacks(pawns & own & safe, s);
  ed->king_attack_weight[s] +=
      ZONE_PAWN_ATTACK_WEIGHT * _popcnt(safe_pawn_attacks & _b_king_zone[ek]);

  n = _popcnt(safe_pawn_attacks & enemy_pieces);
  pawn_mid += threat_protected_pawn[0] * n;
  pawn_end += threat_protected_pawn[1] * n;

  n = _popcnt(pawn_attacks(ed->pawn_pushes[s] & safe, s) & enemy_pieces);
  pawn_mid += threat_protected_pawn_push[0] * n;
  pawn_end += threat_protected_pawn_push[1] * n;

  // A check is safe on a square the defender does not cover, or that we cover twice while
  // only his queen or king covers it once.
  const u64 defended_once_by_queen_or_king = ~ed->double_attacks[o] &
                                             (ed->attacks[o][QUEEN] | ed->attacks[o][KING]);
  const u64 safe_checks =
      ed->check_squares_hit[s] & ~own &
      (~ed->all_attacks[o] | (ed->double_attacks[s] & defended_once_by_queen_or_king));
  if (safe_checks != 0) {
    ed->king_attackers[s] += 1;
    ed->king_attack_weight[s] += SAFE_CHECK_WEIGHT * _popcnt(safe_checks);
  }

  // Squares next to the enemy king that we attack and he covers at most once.
  ed->king_attack_weight[s] += WEAK_KING_SQUARE_WEIGHT *
                               _popcnt(ed->attacks[o][KING] & ed->all_attacks[s] &
                                       ~ed->double_attacks[o]);

  const int king_mid = king_safety(ed->king_attack_weight[s], ed->king_attackers[s]);

  // Squares from which a piece hits the enemy queen without being lost at once. With more
  // than one enemy queen only the first on the board counts.
  int queen_mid = 0, queen_end = 0;
  const u64 enemy_queens = pos->piece_occ[QUEEN] & enemy;
  if (enemy_queens != 0) {
    const int q = _bsf(enemy_queens);
    const u64 sq2 = ed->mobility_area[s] &
                    ((ed->double_attacks[s] & ~ed->double_attacks[o]) | ~ed->all_attacks[o]);
    n = _popcnt(ed->attacks[s][KNIGHT] & knight_attack(all, q) & sq2);
    queen_mid += threats_on_queen[KNIGHT][0] * n;
    queen_end += threats_on_queen[KNIGHT][1] * n;
    n = _popcnt(ed->attacks[s][BISHOP] & bishop_attack(all, q) & sq2 & ed->double_attacks[s]);
    queen_mid += threats_on_queen[BISHOP][0] * n;
    queen_end += threats_on_queen[BISHOP][1] * n;
    n = _popcnt(ed->attacks[s][ROOK] & rook_attack(all, q) & sq2 & ed->double_attacks[s]);
    queen_mid += threats_on_queen[ROOK][0] * n;
    queen_end += threats_on_queen[ROOK][1] * n;
  }

  *mid += pawn_mid + king_mid + queen_mid;
  *end += pawn_end + queen_end;

  _note<traced>(trace, TERM_PAWN_PLAY, s, pawn_mid, pawn_end);
  _note<traced>(trace, TERM_KING_ATTACK, s, king_mid, 0);
  _note<traced>(trace, TERM_QUEEN_THREATS, s, queen_mid, queen_end);
}

template <bool traced>
int _evaluate(const position_t* pos, eval_trace_t* trace) {
  eval_data_t ed;
  pawn_data_t pd;
  pawn_eval(&pd, pos);

  int mid = pos->score_mid + pd.pawn_mid;
  int end = pos->score_end + pd.pawn_end;
  if constexpr (traced) {
    *trace = eval_trace_t{};
    trace->mid[TERM_MATERIAL] = pos->score_mid;
    trace->end[TERM_MATERIAL] = pos->score_end;
    trace->mid[TERM_PAWNS] = pd.pawn_mid;
    trace->end[TERM_PAWNS] = pd.pawn_end;
  }

  const u64 pawns = pos->piece_occ[PAWN];
  const u64 all = pos->occ[WHITE] | pos->occ[BLACK];
  for (int s = WHITE; s <= BLACK; ++s) {
    ed.pawn_pushes[s] = pushed_pawns(pawns & pos->occ[s], ~all, s);
    ed.attacks[s][PAWN] = pawn_attacks(pawns & pos->occ[s], s);
  }

  for (int s = WHITE; s <= BLACK; ++s) {
    _score_pieces<traced>(pos, s, pd.passer_stops, &ed, &mid, &end, trace);
    mid = -mid;
    end = -end;
  }
  for (int s = WHITE; s <= BLACK; ++s) {
    _score_attacks<traced>(pos, s, &ed, &mid, &end, trace);
    mid = -mid;
    end = -end;
  }

  if (pos->side == BLACK) {
    mid = -mid;
    end = -end;
  }

  // More pawns, pawns on both wings and a pure pawn ending all make an endgame advantage
  // easier to convert; few pawns make it harder.
  int c = initiative[0] * _popcnt(pawns) - initiative[3];
  if ((pawns & FILES_A_TO_D) != 0 && (pawns & FILES_E_TO_H) != 0) c += initiative[1];
  if (_popcnt(all & ~pawns) == 2) c += initiative[2];
  int adjusted = apply_initiative(end, c);
  if constexpr (traced) trace->end[TERM_INITIATIVE] = pos->side == WHITE ? adjusted - end
                                                                          : end - adjusted;
  end = adjusted;

  int result = blend_phase(mid, end, pos->phase) + TEMPO;
  if constexpr (traced) {
    trace->phase = pos->phase;
    trace->total = result;
  }
  return result;
}

}  // namespace

const char* const eval_term_names[TERM_COUNT] = {
    "material",    "pawns",       "mobility",     "threats",     "king attack",
    "rook files",  "passer stops", "king threat", "minor shield", "bishop pair",
    "pawn play",   "queen threats", "initiative",
};

int king_safety(int weight, int attackers) {
  int capped = attackers < KING_ATTACKERS_CAP ? attackers : KING_ATTACKERS_CAP;
  return weight * weight * k_cnt_mul[capped] / KING_SAFETY_SCALE;
}

int eval(const position_t* pos) { return _evaluate<false>(pos, nullptr); }

int eval_traced(const position_t* pos, eval_trace_t* trace) {
  return _evaluate<true>(pos, trace);
}

}  // namespace orvane
