// The static evaluation: centipawns from the side to move's point of view.
#pragma once

#include "board/position.h"

namespace orvane {

// From this phase on only the endgame sum counts.
constexpr int PHASE_ENDGAME = 128;
// Bonus for having the move.
constexpr int TEMPO = 10;
// King attackers beyond this many weigh no more.
constexpr int KING_ATTACKERS_CAP = 7;

int eval(const position_t* pos);

// Blends the two sums: pure endgame from PHASE_ENDGAME on, else linear in phase, with the
// shift rounding towards minus infinity.
constexpr int blend_phase(int mid, int end, int phase) {
  if (phase >= PHASE_ENDGAME) return end;
  return ((PHASE_ENDGAME - phase) * mid + phase * end) >> 7;
}

// The initiative c moves the endgame sum away from 0 (c > 0) or towards it (c < 0), but
// never past 0: the side that is better stays better.
constexpr int apply_initiative(int end, int c) {
  int magnitude = end < 0 ? -end : end;
  int sign = (end > 0) - (end < 0);
  return end + sign * (c > -magnitude ? c : -magnitude);
}

// Midgame bonus for an attack of the given weight by the given number of attackers.
int king_safety(int weight, int attackers);

// The evaluation taken apart, for the developer's "eval" command and for tests. Every
// term is white minus black, before the side-to-move sign and the blend.
enum eval_term : int {
  TERM_MATERIAL,  // material and piece-square sums
  TERM_PAWNS,     // pawn structure, shelter and storm, king proximity
  TERM_MOBILITY,
  TERM_THREATS,       // minor pieces and rooks on enemy pieces
  TERM_KING_ATTACK,   // attack weight, safe checks and weak squares by the attacker count
  TERM_ROOK_FILES,
  TERM_PASSER_STOPS,  // control of the squares in front of passed pawns
  TERM_KING_THREAT,
  TERM_MINOR_SHIELD,  // knights and bishops behind a pawn
  TERM_BISHOP_PAIR,
  TERM_PAWN_PLAY,     // pawn mobility and pawn threats
  TERM_QUEEN_THREATS,
  TERM_INITIATIVE,
  TERM_COUNT
};

struct eval_trace_t {
  i32 mid[TERM_COUNT];
  i32 end[TERM_COUNT];
  i32 phase;
  i32 total;  // what eval returns
};

extern const char* const eval_term_names[TERM_COUNT];

// eval, filling the trace with the terms on the way.
int eval_traced(const position_t* pos, eval_trace_t* trace);

}  // namespace orvane
