// Time allocation: the limits of a search from the parameters of "go", and the Ponder option.
#pragma once

#include "board/types.h"

namespace orvane {

// Hard limit when nothing limits the search: about twelve days.
constexpr u64 NO_TIME_LIMIT = u64{1} << 30;
// Deepest iteration; shared_search_depth_cnt has one slot more.
constexpr int MAX_SEARCH_DEPTH = 99;
// Soft limits, one per instability level of the best move.
constexpr int SOFT_TIME_LEVELS = 10;

// Clears search_status and fills it from the words after "go" (the text is split in
// place): the parameters as given, then max_depth, max_time and soft_time. The clock
// words read are those of the side to move in the root record's current position.
void parse_go_cmd(char* text);

// The Ponder option: on when the value text begins with "true". Prints the echo line.
void set_ponder(const char* text);

}  // namespace orvane
