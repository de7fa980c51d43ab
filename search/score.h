// The score scale every part of the search shares: mates, tablebase results and the bounds
// a score may carry. The transposition table, the reports and the tablebase adapter read
// the same thresholds as the search.
#pragma once

namespace orvane {

// Scores are centipawns from the side to move's view. Being mated at ply p scores
// p - MATE_SCORE, giving mate MATE_SCORE - p. Tablebase results sit just inside the mate
// range (TB_WIN_SCORE - p, p - TB_LOSS_SCORE) so that nothing treats them as mates. The
// two are equal on purpose: a loss one ply down is the parent's win once negated, and
// it must stay inside the range then too.
constexpr int MATE_SCORE = 30000;
constexpr int MATE_BOUND = 29863;    // scores above are mates for the side to move
constexpr int MATED_BOUND = -29879;  // scores below are mates against it
constexpr int TB_WIN_SCORE = 29863;
constexpr int TB_LOSS_SCORE = TB_WIN_SCORE;

// Bounds of a score (and of a transposition entry); BOUND_NONE marks an evaluation-only
// entry.
enum : int { BOUND_NONE = 0, BOUND_LOWER = 1, BOUND_UPPER = 2, BOUND_EXACT = 3 };

}  // namespace orvane
