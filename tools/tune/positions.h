// Labelled positions: a position and the result of the game it was played in, and the
// text file that holds them, one a line: the FEN (six fields), a space, and the result
// for White in brackets, e.g. "8/5k2/8/8/8/8/5K2/8 w - - 0 60 [0.5]".
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "board/position.h"

namespace orvane::tune {

struct labelled_position_t {
  std::string fen;
  double result = 0.5;  // 1 White won, 0.5 draw, 0 Black won
};

std::string position_line(const labelled_position_t& p);
// False on a line that is not of that form (blank lines are skipped by the reader).
bool parse_position_line(const std::string& line, labelled_position_t* p);
// Reads every line of the file; false with the line number on the first bad one.
bool read_positions(const std::string& path, std::vector<labelled_position_t>* out,
                    std::string* error);

// The engine's FEN of a position (write_fen), with the move counters given: a referee's
// board keeps them itself.
std::string fen_of(const position_t& pos, int halfmove_clock, int fullmove);

}  // namespace orvane::tune
