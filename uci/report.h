// The protocol's receiver of the search's reports: each one printed as its "info" or
// "bestmove" line.
#pragma once

#include "search/report.h"

namespace orvane {

// The receiver the command loop installs at start-up.
extern const search_reports_t uci_reports;

// "info depth D seldepth S [multipv K] score cp|mate X [lowerbound|upperbound] nodes N nps R
// hashfull H tbhits T time T pv <moves>", the line's moves last; without any move, no "pv".
void print_info(const search_info_t& info);
// "info depth D currmove M currmovenumber K": the root move being searched now.
void print_current_move(int depth, move_t move, int number);
// The one line for a root without a legal move: mated ("score mate 0") or stalemated
// ("score cp 0").
void print_no_move(int mated);
// "bestmove", with " ponder <move>" when ponder is a move.
void print_best_move(move_t best, move_t ponder);

}  // namespace orvane
