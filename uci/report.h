// The engine's replies to a search: "info" and "bestmove" lines.
#pragma once

#include "board/types.h"

namespace orvane {

// What one "info" line tells. line is ended by 0.
struct search_info_t {
  int depth;
  int score;
  u64 nodes;
  u64 tbhits;
  u64 time;  // ms since the search started
  const move_t* line;
};

void report_info(const search_info_t& info);
// "bestmove", with " ponder <move>" when ponder is a move.
void report_best_move(move_t best, move_t ponder);

}  // namespace orvane
