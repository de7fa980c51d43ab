// The root's lines: the moves the root may search ("searchmoves", and under MultiPV the
// first moves of the lines already chosen in this iteration), the lines of the last
// report, and the line the root publishes while it searches. The driver sets them up
// before the workers start; then only the main worker touches them, until the driver
// reads them after joining it.
#pragma once

#include "search/records.h"

namespace orvane {

struct root_line_t {
  i32 score;
  i32 bound;
  i32 depth;
  i32 seldepth;
  move_t pv[MAX_PLY];
};

struct root_lines_t {
  bool several;                      // the MultiPV option asks for more than one line
  i32 wanted;                        // lines searched, at most the root moves
  i32 shown;                         // lines reported: the MultiPV option's, at most wanted
  i32 count;                         // lines of the last report
  i32 failing_depth;                 // the iteration whose window failed low last
  root_line_t lines[MAX_MULTI_PV];   // the lines of the last report, best first
  root_line_t fresh[MAX_MULTI_PV];   // this iteration's lines, in the order searched
  move_t chosen[MAX_MULTI_PV];       // their first moves, left out of the next line
};

extern root_lines_t root_lines;

// A new search over root_moves root moves with lines_asked lines (the MultiPV option's
// count, or more for a weakened search to choose from). Only as many as the option asks
// for are reported.
void begin_root_lines(int root_moves, int lines_asked);

// The number line (counted from 1; 0 for the one line of a single-line search) is
// reported with: 0 while only one line is shown, -1 when it is not shown at all (a line
// searched only for a weakened search to choose from).
int reported_line_number(int line);

inline bool listed_move(const move_t* moves, int count, move_t move) {
  for (int i = 0; i < count; ++i)
    if (same_move(moves[i], move)) return true;
  return false;
}

// Whether the search may play the root move: among "searchmoves", or any without them.
bool searchable_root_move(move_t move);

// Whether a root move is left out of sd's search: not searchable, or (main worker) the
// first move of a line already chosen in this iteration. Asked only at the root.
bool skip_root_move(const search_data_t* sd, move_t move);

// Copies a 0-terminated line, at most MAX_PLY - 1 moves.
void copy_line(move_t* to, const move_t* from);

// The depth of the published score: an upper bound from a failed window belongs to the
// iteration that failed, not yet to the last one the root improved in.
int published_depth();
// The line pv[0] holds, with what the root has published for it.
void take_current_line(root_line_t* line, const search_data_t* sd);
// The report of a line with the score, bound and depth the root has published for it.
void report_published_line(const move_t* line);

// The lines after an iteration, or after a stop inside one: fresh[0..searched) are this
// iteration's. Publishes the best as pv[0] with its score.
void settle_lines(const search_data_t* sd, int searched, bool stopped);
// The lines of the last report, best first, each with its number.
void report_lines();

}  // namespace orvane
