// Iterative deepening over the worker threads, the search driver that starts, watches and
// ends them, the "info" and "bestmove" reports, and the search commands of the loop.
#pragma once

#include "search/records.h"
#include "search/time.h"

namespace orvane {

// For each iteration depth, how many workers have started it in the current search.
extern i32 shared_search_depth_cnt[MAX_SEARCH_DEPTH + 1];

// Body of the search-driver thread: prepares the workers from the root record, answers
// from the tablebases when it can, else runs the workers under the hard time limit, and
// prints "bestmove". Runs until the search is over; set_search_limits has filled the limits.
void search();
// Body of each worker: iterative deepening with aspiration windows.
void search_thread(search_data_t* sd);
// One "info" line for the 0-terminated line of moves, with the score and depth the main
// worker has published.
void uci_info(const move_t* line);
// "currmove" for the main worker's root move number (from 1) at the depth, once the search
// has run for CURRMOVE_DELAY_MS.
constexpr u64 CURRMOVE_DELAY_MS = 1000;
void uci_current_move(int depth, move_t move, int number);

// Whether a root move is left out of sd's search: not among "searchmoves", or (main worker)
// the first move of a line already chosen in this iteration.
int skip_root_move(const search_data_t* sd, move_t move);
// Called by a worker once its node count reaches its node_check (the main worker always
// arms one, the others only under a node limit): it looks at the node limit over all
// workers and at the hard time limit, and without waiting for the driver sets stop and
// returns 1 once either is reached; else it sets the next node_check and returns 0.
int search_checkpoint(search_data_t* sd);
// "bestmove", with a ponder move when one is known; sd is the root record.
void print_best_move(search_data_t* sd);


// 1 when a secondary worker leaves iteration depth out because started workers (itself
// included) have already begun it.
int skip_depth(u32 thread_id, int depth, int max_depth, int threads, int started);

// Reports on (1) or off (0): bench searches print neither "info" nor "bestmove". Set only
// while no search runs.
void set_search_reports(int on);

// The search operations of the command thread.
// "go": starts a search under the limits and returns at once. A search still running is
// stopped first (it prints its "bestmove").
void start_search(const search_limits_t& limits);
// "ponderhit": the search goes on under its time limits, or ends when it was only waiting.
void ponderhit();
// "stop", and before any command that rebuilds what a search reads: stops and waits for a
// running search (it prints its "bestmove"); nothing when idle.
void finish_search();
// "quit": with a search still running the program ends here, at once and without a
// "bestmove"; otherwise this returns and the loop ends normally.
void quit_search();

}  // namespace orvane
