// The search's tuned numbers, one row each: the constant the search reads, the option name
// a tuner sets it by, its value, the range a tuner may move it in and the step a tuning run
// ends with. The normal build compiles every row as a constant; a tuning build
// (ORVANE_TUNE=1) reads them from a table that "setoption" writes, so that a tuner can play
// games with other values without rebuilding. A new heuristic adds its numbers as rows here.
//
// Ratios are rows in hundredths (a factor of 1.25 is 125), since a tuner moves whole numbers.
// Every range keeps divisors positive and depths meaningful, so that no setting can break
// the search, only weaken it.
#pragma once

#ifndef ORVANE_TUNE
#define ORVANE_TUNE 0
#endif

namespace orvane {

// ROW(constant, option name, value, min, max, step)
#define ORVANE_TUNABLES(ROW)                                                     \
  /* Node pruning */                                                             \
  ROW(RAZOR_DEPTH, RazorDepth, 3, 1, 6, 0.5)                                     \
  ROW(RAZOR_MARGIN, RazorMargin, 205, 50, 500, 20)                               \
  ROW(RFP_DEPTH, RfpDepth, 6, 2, 10, 0.5)                                        \
  ROW(RFP_MARGIN, RfpMargin, 80, 30, 160, 6) /* per ply of depth */              \
  ROW(NULL_MOVE_DEPTH, NullMoveDepth, 1, 0, 4, 0.5) /* searched above it */      \
  ROW(NULL_MOVE_BASE_REDUCTION, NullMoveBaseReduction, 3, 1, 5, 0.5)             \
  /* one more ply of reduction per this much depth */                            \
  ROW(NULL_MOVE_DEPTH_DIVISOR, NullMoveDepthDivisor, 4, 2, 8, 0.5)               \
  /* one more ply per this much evaluation above beta, up to the plies below */  \
  ROW(NULL_MOVE_MARGIN_DIVISOR, NullMoveMarginDivisor, 82, 30, 200, 8)           \
  ROW(NULL_MOVE_MARGIN_PLIES, NullMoveMarginPlies, 3, 0, 6, 0.5)                 \
  ROW(PROBCUT_DEPTH, ProbCutDepth, 4, 2, 8, 0.5) /* tried above it */            \
  ROW(PROBCUT_MARGIN, ProbCutMargin, 81, 30, 200, 8)                             \
  ROW(PROBCUT_REDUCTION, ProbCutReduction, 4, 2, 6, 0.5)                         \
  ROW(IID_DEPTH, IidDepth, 4, 2, 8, 0.5) /* run above it */                      \
  ROW(IID_REDUCTION, IidReduction, 2, 1, 4, 0.5)                                 \
  /* Extensions */                                                               \
  ROW(SINGULAR_DEPTH, SingularDepth, 7, 4, 12, 0.5) /* tried above it */         \
  /* how much shallower than the node the table entry may be */                  \
  ROW(SINGULAR_TT_DEPTH_SLACK, SingularTtDepthSlack, 3, 1, 6, 0.5)               \
  /* both continuation values must exceed it */                                  \
  ROW(HISTORY_EXTENSION_LIMIT, HistoryExtensionLimit, 4269, 2048, 8000, 250)     \
  /* the others this far below the singular beta: two plies (three for a quiet  \
     move) while the line's multiple extensions stay below the limit */           \
  ROW(DOUBLE_EXTENSION_MARGIN, DoubleExtensionMargin, 17, 0, 80, 4)              \
  ROW(TRIPLE_EXTENSION_MARGIN, TripleExtensionMargin, 98, 30, 300, 12)           \
  ROW(MULTI_EXTENSION_LIMIT, MultiExtensionLimit, 3, 0, 12, 1)                   \
  /* plies less for a table move whose bound beats beta but is not singular */   \
  ROW(NEGATIVE_EXTENSION, NegativeExtension, 1, 0, 2, 0.5)                       \
  /* Move pruning */                                                             \
  ROW(CMH_PRUNE_DEPTH, CmhPruneDepth, 2, 1, 6, 0.5)                              \
  ROW(SEE_QUIET_MARGIN, SeeQuietMargin, 14, 5, 40, 2) /* times (depth-1)^2 */   \
  ROW(BAD_CAPTURE_MARGIN, BadCaptureMargin, 98, 40, 250, 10) /* per ply */       \
  /* Late-move reductions: base + ln(depth) ln(moves) / divisor, in hundredths */\
  ROW(LMR_BASE, LmrBase, 100, 0, 200, 8)                                         \
  ROW(LMR_DIVISOR, LmrDivisor, 200, 100, 400, 12)                                \
  ROW(LMR_DEPTH, LmrDepth, 2, 1, 4, 0.5) /* reduced above it */                  \
  /* a ply of reduction less per this much history */                            \
  ROW(LMR_HISTORY_DIVISOR, LmrHistoryDivisor, 3966, 1024, 16384, 400)            \
  /* History: the bonus is min(depth, max depth)^2 * scale */                    \
  ROW(HISTORY_BONUS_MAX_DEPTH, HistoryBonusMaxDepth, 15, 8, 24, 1)               \
  ROW(HISTORY_BONUS_SCALE, HistoryBonusScale, 33, 12, 64, 3)                     \
  /* a cut-off this far above beta counts a ply more */                          \
  ROW(BIG_CUTOFF_MARGIN, BigCutoffMargin, 78, 20, 200, 8)                        \
  /* Correction history: an entry's limit in centipawns, the weights of the pawn \
     entry and of each colour's piece entry in hundredths, and the share of the   \
     step to the error a search takes: min(depth, cap) / rate */                  \
  ROW(CORRECTION_LIMIT, CorrectionLimit, 95, 16, 255, 8)                         \
  ROW(CORRECTION_PAWN_WEIGHT, CorrectionPawnWeight, 53, 0, 200, 8)               \
  ROW(CORRECTION_NON_PAWN_WEIGHT, CorrectionNonPawnWeight, 27, 0, 200, 5)        \
  ROW(CORRECTION_MOVE_WEIGHT, CorrectionMoveWeight, 27, 0, 200, 5)               \
  ROW(CORRECTION_DEPTH_CAP, CorrectionDepthCap, 16, 4, 32, 1)                    \
  ROW(CORRECTION_RATE, CorrectionRate, 120, 64, 512, 12)                         \
  /* Aspiration windows */                                                       \
  ROW(ASPIRATION_DEPTH, AspirationDepth, 4, 2, 8, 0.5)                           \
  ROW(ASPIRATION_DELTA, AspirationDelta, 7, 3, 40, 2)                            \
  /* Time: moves to go when unsaid, the hard limit's share of the clock, the soft \
     limit's factors from steady to unstable, the ponder factor, and the stretch   \
     after a score drop (per unit of drop, up to its cap), ratios in hundredths */ \
  ROW(DEFAULT_MOVES_TO_GO, DefaultMovesToGo, 25, 10, 50, 2)                      \
  ROW(HARD_LIMIT_MOVES, HardLimitMoves, 3, 1, 8, 0.5)                            \
  ROW(SOFT_TIME_LOW, SoftTimeLow, 50, 20, 100, 5)                                \
  ROW(SOFT_TIME_SPAN, SoftTimeSpan, 70, 20, 150, 6)                              \
  ROW(PONDER_FACTOR, PonderFactor, 125, 100, 200, 5)                             \
  ROW(SCORE_DROP_UNIT, ScoreDropUnit, 80, 20, 200, 8)                            \
  ROW(MAX_DROP_FACTOR, MaxDropFactor, 200, 100, 400, 15)

struct tunable_t {
  const char* name;  // the option's name
  int value;         // the built-in value
  int min, max;
  double step;  // the tuner's final perturbation (OpenBench's C_END)
};

#define ORVANE_TUNABLE_ENTRY(id, name, value, min, max, step) {#name, value, min, max, step},
inline constexpr tunable_t tunables[] = {ORVANE_TUNABLES(ORVANE_TUNABLE_ENTRY)};
#undef ORVANE_TUNABLE_ENTRY

constexpr int TUNABLE_COUNT = int(sizeof tunables / sizeof tunables[0]);

// The learning rate a tuning run ends with (OpenBench's R_END), the same for every row.
constexpr double TUNE_R_END = 0.002;

constexpr bool tune_build = ORVANE_TUNE != 0;

constexpr bool _tunables_valid() {
  for (const tunable_t& t : tunables)
    if (t.min > t.value || t.value > t.max || t.step <= 0) return false;
  return true;
}
static_assert(_tunables_valid(), "every tuned value must lie in its range");

#if ORVANE_TUNE
// The values in force, in the table's order; written only while no search runs.
extern int tuned_values[TUNABLE_COUNT];

enum class tunable_index : int {
#define ORVANE_TUNABLE_INDEX(id, ...) id,
  ORVANE_TUNABLES(ORVANE_TUNABLE_INDEX)
#undef ORVANE_TUNABLE_INDEX
};

#define ORVANE_TUNABLE_CONSTANT(id, ...) \
  inline const int& id = tuned_values[int(tunable_index::id)];
#else
#define ORVANE_TUNABLE_CONSTANT(id, name, value, ...) inline constexpr int id = value;
#endif
ORVANE_TUNABLES(ORVANE_TUNABLE_CONSTANT)
#undef ORVANE_TUNABLE_CONSTANT

// The row of an option name in any case, or null.
const tunable_t* find_tunable(const char* name);

// The value in force of a row.
int tunable_value(const tunable_t& row);

// Sets a row to value held to its range, and rebuilds what is computed from the rows (the
// reduction table). Returns the value taken; a normal build keeps its constants and returns
// the built-in value. Only while no search runs.
int set_tunable(const tunable_t& row, int value);

}  // namespace orvane
