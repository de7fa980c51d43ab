// The model's constants come from tools/fit_wdl.py, a maximum-likelihood fit to the
// scores Orvane printed in its own games and the results of those games; a new
// evaluation changes what a centipawn means and needs a new fit (see the README).
#include "uci/wdl.h"

#include <algorithm>
#include <cmath>

#include "board/bitboard.h"
#include "search/search.h"

namespace orvane {

namespace {

// a(x) = A[0] + A[1] x + A[2] x^2 and b(x) = B[0] + B[1] x + B[2] x^2, centipawns, with
// x = material / 78.
constexpr double WDL_A[3] = {264.56, -467.50, 282.44};
constexpr double WDL_B[3] = {58.18, 59.48, -8.09};
constexpr int FULL_MATERIAL = 78;
// Scores beyond this are mates or table results: certain.
constexpr int DECISIVE_SCORE = TB_WIN_SCORE - MAX_PLY;
constexpr wdl_t CERTAIN_WIN = {1000, 0, 0};
constexpr wdl_t CERTAIN_LOSS = {0, 0, 1000};

int show_wdl_option = 0;

double _sigmoid(double z) { return 1.0 / (1.0 + std::exp(-z)); }

}  // namespace

int wdl_material(const position_t* pos) {
  return _popcnt(pos->piece_occ[PAWN]) + 3 * _popcnt(pos->piece_occ[KNIGHT]) +
         3 * _popcnt(pos->piece_occ[BISHOP]) + 5 * _popcnt(pos->piece_occ[ROOK]) +
         9 * _popcnt(pos->piece_occ[QUEEN]);
}

wdl_t wdl_from_score(int score, int material) {
  if (score >= DECISIVE_SCORE) return CERTAIN_WIN;
  if (score <= -DECISIVE_SCORE) return CERTAIN_LOSS;
  const double x = double(std::clamp(material, 0, FULL_MATERIAL)) / FULL_MATERIAL;
  const double a = WDL_A[0] + (WDL_A[1] + WDL_A[2] * x) * x;
  const double b = WDL_B[0] + (WDL_B[1] + WDL_B[2] * x) * x;
  const double s = score;
  // Each side's chance rounded alone, the draw taking the rest, keeps the numbers
  // symmetric: a score and its negation give the same triple reversed.
  int win = int(std::lround(1000.0 * _sigmoid((s - a) / b)));
  int loss = int(std::lround(1000.0 * _sigmoid((-s - a) / b)));
  // Rounding both up can overshoot by one; the larger gives it back.
  if (win + loss > 1000) (win >= loss ? win : loss) -= win + loss - 1000;
  return {win, 1000 - win - loss, loss};
}

wdl_t wdl_from_table_score(int score) {
  if (score >= DECISIVE_SCORE) return CERTAIN_WIN;
  if (score <= -DECISIVE_SCORE) return CERTAIN_LOSS;
  return {0, 1000, 0};
}

void set_show_wdl(int on) { show_wdl_option = on ? 1 : 0; }
int show_wdl() { return show_wdl_option; }

}  // namespace orvane
