// Correction history: the static evaluation is blind to some things in a consistent way
// (a pawn structure it misjudges, a set of pieces it overrates), and the searches below
// positions that share them keep finding the same error. Each worker learns that error per
// pawn structure and per colour's pieces, and the search corrects the evaluation it prunes
// with by it. The transposition table keeps the raw evaluation.
#pragma once

#include <algorithm>
#include <string_view>

#include "eval/nnue.h"
#include "search/records.h"
#include "search/score.h"
#include "search/tune.h"

namespace orvane {

// Entries hold an error in 1/CORRECTION_GRAIN of a centipawn, so that the shallow searches'
// small steps are not lost to rounding.
constexpr int CORRECTION_GRAIN = 128;
static_assert((CORRECTION_ENTRIES & (CORRECTION_ENTRIES - 1)) == 0, "a mask must index them");

// Whatever a tuner sets: an entry fits 16 bits, and a step never passes the error.
constexpr const tunable_t& _correction_row(const char* name) {
  for (const tunable_t& t : tunables)
    if (std::string_view(t.name) == name) return t;
  throw "no such row";  // not a constant: the assertion below fails to compile
}
static_assert(_correction_row("CorrectionLimit").max * CORRECTION_GRAIN <= 32767);
static_assert(_correction_row("CorrectionDepthCap").max <= _correction_row("CorrectionRate").min);

// Whether a search's result says how wrong the node's static value was: a lower bound only
// when it is above the value, an upper bound only when below it, an exact score always,
// and never a score outside the network's range (mates and tablebase results), which no
// evaluation error explains. Nor a static value outside it: one that a tablebase result
// left in the table is no evaluation at all.
inline bool correction_learns(int bound, int score, int static_value) {
  if (score <= -NNUE_SCORE_LIMIT || score >= NNUE_SCORE_LIMIT) return false;
  if (static_value <= -NNUE_SCORE_LIMIT || static_value >= NNUE_SCORE_LIMIT) return false;
  return bound == BOUND_EXACT || (bound == BOUND_LOWER && score > static_value) ||
         (bound == BOUND_UPPER && score < static_value);
}

// Moves an entry towards the error found, held to the limit, by a share that grows with
// the depth of the search that found it: a deep search says more than a shallow one. The
// share never passes the whole step, so an entry never leaves the limit nor overshoots.
inline void update_correction(i16* entry, int error, int depth) {
  const int target = std::clamp(error, -CORRECTION_LIMIT, CORRECTION_LIMIT) * CORRECTION_GRAIN;
  const int weight = std::clamp(depth, 1, CORRECTION_DEPTH_CAP);
  *entry = i16(*entry + (target - *entry) * weight / CORRECTION_RATE);
}

// The entries of the current position: its pawn structure's, each colour's pieces', and
// the last move's (none after a null move).
struct correction_entries_t {
  i16* pawn;
  i16* pieces[2];
  i16* last_move;
};

inline correction_entries_t correction_entries(search_data_t* sd) {
  const position_t* pos = sd->pos;
  constexpr u64 mask = CORRECTION_ENTRIES - 1;
  const int side = pos->side;
  const move_t last = pos->move;
  const int to = move_to(last);
  return {&sd->pawn_correction[side][pos->pawn_key & mask],
          {&sd->non_pawn_correction[side][WHITE][pos->non_pawn_key[WHITE] & mask],
           &sd->non_pawn_correction[side][BLACK][pos->non_pawn_key[BLACK] & mask]},
          is_no_move(last) ? nullptr : &sd->move_correction[side][pos->board[to]][to]};
}

// The static value corrected by the weighted entries (weights in hundredths), kept inside
// the evaluation's range unless the raw value already lies outside it.
inline int corrected_eval(search_data_t* sd, int raw) {
  const correction_entries_t e = correction_entries(sd);
  const int sum = *e.pawn * CORRECTION_PAWN_WEIGHT +
                  (*e.pieces[WHITE] + *e.pieces[BLACK]) * CORRECTION_NON_PAWN_WEIGHT +
                  (e.last_move ? *e.last_move * CORRECTION_MOVE_WEIGHT : 0);
  const int value = raw + sum / (CORRECTION_GRAIN * 100);
  return std::clamp(value, std::min(raw, -NNUE_SCORE_LIMIT + 1),
                    std::max(raw, NNUE_SCORE_LIMIT - 1));
}

// What a search of the current position found: its result minus the raw static value.
inline void update_correction_history(search_data_t* sd, int error, int depth) {
  const correction_entries_t e = correction_entries(sd);
  update_correction(e.pawn, error, depth);
  update_correction(e.pieces[WHITE], error, depth);
  update_correction(e.pieces[BLACK], error, depth);
  if (e.last_move) update_correction(e.last_move, error, depth);
}

}  // namespace orvane
