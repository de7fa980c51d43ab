// The generators' output as vectors, and move lists compared as moves.
#pragma once

#include <set>
#include <vector>

#include "board/make.h"
#include "board/position.h"
#include "movegen/gen.h"

namespace testing_support {

using generator_fn = void (*)(const orvane::position_t*, orvane::move_t*, int*);

// The count starts out wrong, so a generator that leaves it alone is caught.
inline std::vector<orvane::move_t> listed(const orvane::move_t* moves, int count) {
  EXPECT_GE(count, 0) << "the generator did not set the count";
  if (count < 0) return {};
  return std::vector<orvane::move_t>(moves, moves + count);
}

inline std::vector<orvane::move_t> generated(generator_fn gen, const orvane::position_t* pos) {
  orvane::move_t moves[orvane::MAX_MOVES];
  int count = -1;
  gen(pos, moves, &count);
  return listed(moves, count);
}

inline std::vector<orvane::move_t> generated_material(const orvane::position_t* pos,
                                                      int all_promotions) {
  orvane::move_t moves[orvane::MAX_MOVES];
  int count = -1;
  orvane::material_moves(pos, moves, &count, all_promotions);
  return listed(moves, count);
}

// The legal moves of the position, in the full generator's order, without scores.
inline std::vector<orvane::move_t> legal_moves(const orvane::position_t* pos) {
  std::vector<orvane::move_t> legal;
  for (orvane::move_t e : generated(orvane::get_all_moves, pos))
    if (orvane::legal_move(pos, e)) legal.push_back(e & orvane::MOVE_MASK);
  return legal;
}

// The moves of a list of entries, without scores and quiet flags, repeats kept.
inline std::multiset<orvane::move_t> as_moves(const std::vector<orvane::move_t>& entries) {
  std::multiset<orvane::move_t> s;
  for (orvane::move_t e : entries) s.insert(e & orvane::MOVE_MASK);
  return s;
}

}  // namespace testing_support
