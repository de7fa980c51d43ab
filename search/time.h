// Time policy: the hard and soft limits of a search from the limits asked for, and every
// test against them (between iterations, inside the search, in the driver's wait).
#pragma once

#include "board/types.h"
#include "search/limits.h"
#include "search/records.h"

namespace orvane {

// Hard limit when nothing limits the search: about twelve days.
constexpr u64 NO_TIME_LIMIT = u64{1} << 30;
// Deepest iteration; shared_search_depth_cnt has one slot more.
constexpr int MAX_SEARCH_DEPTH = 99;
// Soft limits, one per instability level of the best move.
constexpr int SOFT_TIME_LEVELS = 10;

// Clears search_status and fills it from the limits: the parameters as given, then
// max_depth, max_time and soft_time for the root record's current position.
void set_search_limits(const search_limits_t& limits);

// Arms the limit checks of the threads workers of a search the driver runs: the main
// worker looks at its limits from its first node on; under a node limit the others look
// too, since a main worker that the system leaves waiting must not let them run on past
// the limit. A search called directly (as tests do) has no clock.
void start_limit_checks(int threads);
// After the workers are joined.
void end_limit_checks();

// Called by a worker once its node count reaches its node_check: it looks at the node
// limit over all workers and at the hard time limit, and without waiting for the driver
// sets stop and returns 1 once either is reached; else it sets the next node_check and
// returns 0.
int search_checkpoint(search_data_t* sd);

// The main worker after it completed iteration depth with score (previous: the score of
// the iteration before): whether to stop here. The soft limit, stretched when the score
// dropped, says that another iteration would most likely not finish within the time left
// for the move; the hard limit may be past already.
bool iteration_ends_search(int depth, int previous, int score);

// Whether the hard limit is past. It waits for a result of the minimum depth, so the search
// does not give up before its answer is worth something, but never beyond the cut-off; it
// is suspended while the interface has the engine think on the opponent's time or without
// end.
bool past_hard_limit();
// How long the driver may sleep before it tests the hard limit again: until the next
// deadline, at most a short poll.
u64 hard_limit_wait_ms();

}  // namespace orvane
