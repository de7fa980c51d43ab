// Variety for data generation: a book line extended by a few random legal plies, so that
// the same book opening never replays the same game.
#pragma once

#include "board/random.h"
#include "board/types.h"
#include "tools/match/book.h"

namespace orvane::match {

// The opening with `plies` random legal moves played after its own, drawn from `seed` alone,
// each among the moves that do not lose the moved piece by exchange. A line that would end
// the game, or that leaves the side to move a capture winning more than a pawn, is drawn
// again; when none succeeds in a few tries the longest playable line is kept.
opening_t extend_randomly(const opening_t& opening, int plies, u64 seed, bool chess960);

}  // namespace orvane::match
