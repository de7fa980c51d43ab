// What a search may spend: the limits an interface asks for, as plain numbers. The
// command loop fills one from "go"; the driver takes it and the clock rules turn it into
// the hard and soft limits of search_status.
#pragma once

#include "board/types.h"

namespace orvane {

struct search_limits_t {
  i32 time_left = 0;  // the side to move's clock, ms
  i32 inc = 0;        // its increment per move, ms
  i32 movestogo = 0;  // moves until the next time control, 0 when not given
  i32 depth = 0;      // deepest iteration, 0 when not given
  i32 movetime = 0;   // fixed time for the move, ms, 0 when not given
  i32 infinite = 0;   // search until "stop"
  i32 ponder = 0;     // search on the opponent's time until "ponderhit" or "stop"
  u64 nodes = 0;      // nodes over all workers, 0 when not given
  // No new iteration once the workers have searched this many nodes, 0 for no such limit.
  // Not a protocol word: the data generator's budget, which lets the iteration under way
  // finish (within nodes) so that every move comes from a completed depth.
  u64 soft_nodes = 0;
  i32 mate = 0;       // stop on a mate in this many moves or fewer, 0 when not given
  // The root moves to search, all when the count is 0; each legal in the root position.
  i32 searchmoves_count = 0;
  move_t searchmoves[MAX_MOVES] = {};
};

}  // namespace orvane
