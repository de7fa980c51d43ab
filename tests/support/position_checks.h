// From-scratch checks of a position record: the board and the bitboards describe the same
// placement, and the keys agree with a sum over the board. Header-only for the tests.
#pragma once

#include <gtest/gtest.h>

#include "board/make.h"
#include "board/position.h"

namespace testing_support {

inline void expect_consistent(const orvane::position_t* p) {
  using namespace orvane;
  u64 occ[2] = {0, 0};
  u64 piece_occ[5] = {0, 0, 0, 0, 0};
  int k_sq[2] = {NO_SQUARE, NO_SQUARE};
  for (int s = 0; s < 64; ++s) {
    const int code = p->board[s];
    if (code == EMPTY) continue;
    ASSERT_TRUE(type_of(code) <= KING && code < 16) << "code " << code << " on " << s;
    occ[colour_of(code)] |= bit(s);
    if (type_of(code) == KING)
      k_sq[colour_of(code)] = s;
    else
      piece_occ[type_of(code)] |= bit(s);
  }
  EXPECT_EQ(p->occ[WHITE], occ[WHITE]);
  EXPECT_EQ(p->occ[BLACK], occ[BLACK]);
  for (int t = PAWN; t <= QUEEN; ++t) EXPECT_EQ(p->piece_occ[t], piece_occ[t]) << "type " << t;
  EXPECT_EQ(p->k_sq[WHITE], k_sq[WHITE]);
  EXPECT_EQ(p->k_sq[BLACK], k_sq[BLACK]);
  EXPECT_LE(p->side, 1);
  EXPECT_LE(p->c_flag, 15);
  EXPECT_LE(p->ep_square, NO_SQUARE);
  EXPECT_EQ(p->non_pawn_key[WHITE], position_non_pawn_key(p, WHITE));
  EXPECT_EQ(p->non_pawn_key[BLACK], position_non_pawn_key(p, BLACK));
}

// The key every record must hold for a position, however it got there.
inline orvane::u64 expected_key(const orvane::position_t* p) {
  return orvane::shared_z_keys.base ^ orvane::position_key(p);
}

}  // namespace testing_support
