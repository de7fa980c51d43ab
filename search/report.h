// The one seam between the search and whoever reads its results. The search hands every
// report (the iteration lines, the root move being searched, the line of a root without a
// move, the best move) to the receiver installed here; the protocol layer installs one
// that prints, the bench one that counts. Nothing is reported while none is installed.
#pragma once

#include "board/position.h"

namespace orvane {

// What one iteration line tells. line is ended by 0.
struct search_info_t {
  int depth;
  int seldepth;
  int multipv;  // the line's number among several, 0 when only one is searched
  int score;
  int bound;    // BOUND_LOWER or BOUND_UPPER tag the score; anything else: exact
  u64 nodes;
  u64 tbhits;
  u64 time;     // ms since the search started
  int hashfull; // permille
  const move_t* line;
  const position_t* root = nullptr;  // the searched position, for the stage of the game
  bool table_root = false;           // the score is the tablebases' verdict on the root
};

// A receiver of the reports, one function for each kind. Every function is called from
// the thread that searches (the main worker or the driver), never two at once.
struct search_reports_t {
  void (*info)(const search_info_t& info);
  // The root move the main worker searches now, numbered from 1, at that depth.
  void (*current_move)(int depth, move_t move, int number);
  // The root has no legal move: mated (1) or stalemated (0).
  void (*no_move)(int mated);
  // The move to play, and the expected reply or 0.
  void (*best_move)(move_t best, move_t ponder);
};

// Installs the receiver (nullptr: none) and returns the one it replaces. Only while no
// search runs.
const search_reports_t* set_search_reports(const search_reports_t* reports);

// The search's side of the seam.
// A line with the sums of every worker's nodes and tablebase hits, the time and hashfull.
void report_line(const move_t* line, int score, int bound, int depth, int seldepth, int multipv);
// The root move being searched, once the search has run for CURRMOVE_DELAY_MS: earlier,
// the lines would scroll past faster than anyone reads them.
constexpr u64 CURRMOVE_DELAY_MS = 1000;
void report_current_move(int depth, move_t move, int number);
void report_no_move(int mated);
// While on, the lines reported carry the tablebases' verdict on the root as their score.
void set_table_root_report(bool on);
void report_best_move(move_t best, move_t ponder);

}  // namespace orvane
