// The evaluation the search uses: the network's when it is in use, on the accumulator of
// the record's current slot; else the hand-crafted eval, which stays what the tuner and
// its tests call.
#pragma once

#include "eval/eval.h"
#include "eval/nnue.h"
#include "search/records.h"

namespace orvane {

inline int evaluate(const search_data_t* sd) {
  if (nnue_in_use())
    return nnue_evaluate(nnue_net, sd->acc_list[sd->pos - sd->pos_list], sd->pos->side);
  return eval(sd->pos);
}

}  // namespace orvane
