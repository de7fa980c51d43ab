// Variety for data generation: a book line extended by a few random legal plies, so that
// the same book opening never replays the same game.
#pragma once

#include "board/types.h"
#include "tools/match/book.h"

namespace orvane::match {

// A seed for item `index` of a run seeded with `seed`: neighbouring items get unrelated
// streams (a splitmix64 step over both).
constexpr u64 mix_seed(u64 seed, u64 index) {
  u64 z = seed + 0x9e3779b97f4a7c15ULL * (index + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The opening with `plies` random legal moves played after its own, drawn from `seed` alone,
// each among the moves that do not lose the moved piece by exchange. A line that would end
// the game, or that leaves the side to move a capture winning more than a pawn, is drawn
// again; when none succeeds in a few tries the longest playable line is kept.
opening_t extend_randomly(const opening_t& opening, int plies, u64 seed, bool chess960);

}  // namespace orvane::match
