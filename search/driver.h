// From "go" to "bestmove": the driver thread that prepares the workers, starts, watches and
// joins them and gives the answer, and the search operations of the command thread.
#pragma once

#include "search/limits.h"
#include "search/records.h"

namespace orvane {

// Body of the search-driver thread: prepares the workers from the root record, answers
// from the tablebases when it can, else runs the workers under the hard time limit, and
// reports the best move. Runs until the search is over; set_search_limits has filled the
// limits.
void search();

// The best move of the search that has ended, with a ponder move when one is known, to the
// reports; sd is the root record.
void answer_best_move(search_data_t* sd);

// The search operations of the command thread.
// "go": starts a search under the limits and returns at once. A search still running is
// stopped first (it gives its "bestmove").
void start_search(const search_limits_t& limits);
// "ponderhit": the search goes on under its time limits, or ends when it was only waiting.
void ponderhit();
// "stop", and before any command that rebuilds what a search reads: stops and waits for a
// running search (it gives its "bestmove"); nothing when idle.
void finish_search();
// "quit": with a search still running the program ends here, at once and without a
// "bestmove"; otherwise this returns and the loop ends normally.
void quit_search();

}  // namespace orvane
