// The engine's replies to a search: "info" and "bestmove" lines.
#pragma once

#include "board/types.h"

namespace orvane {

// What one "info" line tells. line is ended by 0.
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
  int material = 0;         // the root's stage for the win/draw/loss model (uci/wdl.h)
  bool table_root = false;  // the score is the tablebases' verdict on the root
};

// "info depth D seldepth S [multipv K] score cp|mate X [wdl W D L] [lowerbound|upperbound]
// nodes N nps R hashfull H tbhits T time T pv <moves>", the line's moves last; without any
// move, no "pv". "wdl" only with the UCI_ShowWDL option.
void report_info(const search_info_t& info);
// "info depth D currmove M currmovenumber K": the root move being searched now.
void report_current_move(int depth, move_t move, int number);
// The one line for a root without a legal move: mated ("score mate 0") or stalemated
// ("score cp 0").
void report_no_move(int mated);
// "bestmove", with " ponder <move>" when ponder is a move.
void report_best_move(move_t best, move_t ponder);

}  // namespace orvane
