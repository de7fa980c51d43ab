// The evaluation the search uses: the network's when it is in use, on the accumulator of
// the record's current slot; else the hand-crafted eval, which stays what the tuner and
// its tests call.
#pragma once

#include "eval/eval.h"
#include "eval/nnue.h"
#include "search/records.h"

namespace orvane {

// The network's side is a call of its own, so that the search's hot functions look as
// they do without it.
inline int evaluate(const search_data_t* sd) {
  if (nnue_in_use()) return nnue_evaluate_current(sd);
  return eval(sd->pos);
}

}  // namespace orvane
