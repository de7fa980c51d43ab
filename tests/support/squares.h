// Squares, sets of squares and moves by the names a player reads off the board, for writing
// expected values. Square numbers run a8 = 0 .. h1 = 63, as the engine has them.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board/types.h"

namespace testing_support {

// "e4" -> 36.
constexpr int sq(const char* name) { return (name[0] - 'a') + 8 * ('8' - name[1]); }

// "a1 b2 c3" -> the bitboard of those squares; "" -> 0.
inline orvane::u64 squares(const std::string& names) {
  std::istringstream in(names);
  orvane::u64 b = 0;
  for (std::string name; in >> name;) {
    const bool on_board =
        name.size() == 2 && name[0] >= 'a' && name[0] <= 'h' && name[1] >= '1' && name[1] <= '8';
    EXPECT_TRUE(on_board) << "not a square: \"" << name << '"';
    if (on_board) b |= orvane::bit(sq(name.c_str()));
  }
  return b;
}

// The move code from its squares, mv("e7", "e8", QUEEN). Text such as "e7e8q" goes through
// the engine's own str_to_m where a test means a move as the protocol writes it.
constexpr orvane::move_t mv(const char* from, const char* to, int promotion = 0) {
  return orvane::make_move_code(sq(from), sq(to), promotion);
}

}  // namespace testing_support
