// Games written out as PGN.
#pragma once

#include <string>

#include "tools/match/game.h"

namespace orvane::match {

struct pgn_header_t {
  std::string event = "orvane-match";
  std::string site = "?";
  std::string date;  // YYYY.MM.DD
  int round = 1;
  std::string time_control;
};

std::string today_pgn_date();

// One game with its tags, movetext in SAN wrapped to PGN's line length, a comment on
// every engine move (score/depth and time) and the reason for the end before the result.
std::string format_pgn(const game_record_t& game, const pgn_header_t& header);

}  // namespace orvane::match
