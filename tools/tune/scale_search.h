// The line search both fits use for their scale K: the one-valley loss of a logistic model
// against game results, minimised by a coarse scan and golden sections around its best
// step.
#pragma once

#include <algorithm>
#include <cmath>

namespace orvane::tune {

struct scale_search_t {
  double low, high, step;  // the scan
  double floor;            // the refined bracket never reaches below this
  int refine_steps;        // golden sections after the scan
};

template <class Loss>
double minimise_scale(const scale_search_t& s, Loss loss) {
  double best = s.low;
  double best_loss = loss(best);
  for (double k = s.low + s.step; k <= s.high + 1e-9; k += s.step) {
    const double l = loss(k);
    if (l < best_loss) best = k, best_loss = l;
  }
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double a = std::max(best - s.step, s.floor), b = best + s.step;
  double c = b - ratio * (b - a), d = a + ratio * (b - a);
  double lc = loss(c), ld = loss(d);
  for (int i = 0; i < s.refine_steps; ++i) {
    if (lc < ld) {
      b = d, d = c, ld = lc;
      c = b - ratio * (b - a);
      lc = loss(c);
    } else {
      a = c, c = d, lc = ld;
      d = a + ratio * (b - a);
      ld = loss(d);
    }
  }
  return (a + b) / 2;
}

}  // namespace orvane::tune
