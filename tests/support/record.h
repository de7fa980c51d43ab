// A search record for tests that set up positions and make moves on them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "board/position.h"
#include "search/records.h"

namespace testing_support {

// Records are large (the history tables): on the heap, zeroed, then reset as the engine does.
using record_ptr = std::unique_ptr<orvane::search_data_t>;

inline record_ptr new_record() {
  record_ptr sd(new orvane::search_data_t());
  orvane::reset_search_data(sd.get());
  return sd;
}

// A fixture holding one record per test; setup(fen) reads a position (and any "moves" after
// it) into the record and hands back the current position.
class record_test : public testing::Test {
 protected:
  orvane::position_t* setup(const char* fen) {
    orvane::read_fen(sd.get(), fen);
    return sd->pos;
  }
  record_ptr sd = new_record();
};

// Set-up refuses a position without both kings; inside a line of pseudo-legal moves a king
// can still be captured, which is what this stands for.
inline void remove_king(orvane::position_t* pos, int colour) {
  const int square = pos->k_sq[colour];
  pos->board[square] = orvane::EMPTY;
  pos->occ[colour] &= ~orvane::bit(square);
  pos->k_sq[colour] = orvane::NO_SQUARE;
}

}  // namespace testing_support
