// Iterative deepening: each worker's loop over the depths, the aspiration window of each
// iteration, the main worker's MultiPV lines, its reports and its end-of-search line.
#pragma once

#include "search/records.h"
#include "search/time.h"

namespace orvane {

// For each iteration depth, how many workers have started it in the current search.
extern i32 shared_search_depth_cnt[MAX_SEARCH_DEPTH + 1];

// A new search: no depth started, no mate claim refuted yet.
void begin_iterations();

// Body of each worker: iterative deepening with aspiration windows.
void search_thread(search_data_t* sd);

// 1 when a secondary worker leaves iteration depth out because started workers (itself
// included) have already begun it.
int skip_depth(u32 thread_id, int depth, int max_depth, int threads, int started);

// The move of a search stopped before its first root move was searched: the table's move
// for the root if it is legal (it comes from an earlier search), else the move with the
// best quiescence score after it, a quick look that sees a hanging piece or a mate in one.
// Returns 0 without a legal move; *score gets the move's score.
move_t quick_move(search_data_t* sd, int* score);

}  // namespace orvane
