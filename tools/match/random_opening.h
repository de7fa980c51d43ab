// Variety for data generation: a book line extended by a few random legal plies, so that
// the same book opening never replays the same game.
#pragma once

#include "board/random.h"
#include "board/types.h"
#include "tools/match/book.h"

namespace orvane::match {

// The opening with `plies` random plies played after its own by the rule of
// play_random_plies, drawn from `seed` alone. A line that the rule ends early, or that
// leaves the side to move a capture winning more than a pawn, is drawn again; when none
// succeeds in a few tries the longest line is kept. An opening without a FEN starts from
// the start position as the Chess960 setting reads it.
opening_t extend_randomly(const opening_t& opening, int plies, u64 seed);

}  // namespace orvane::match
