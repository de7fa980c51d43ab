// Time allocation: the hard and soft limits of a search from the limits asked for.
#pragma once

#include "board/types.h"
#include "search/limits.h"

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

}  // namespace orvane
