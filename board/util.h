// Move notation and the board print.
#pragma once

#include "board/position.h"

namespace orvane {

const char* m_to_str(move_t move);  // shared static buffer: use before the next call
move_t str_to_m(const char* text);
void print_board(const position_t* pos);

}  // namespace orvane
