// "genfens": start positions for games, drawn at random but reproducibly from a seed. The
// protocol command reads the request and prints what this hands it.
#pragma once

#include <functional>
#include <string>

#include "board/types.h"

namespace orvane {

// Random legal plies played from the start position, and from a book position.
constexpr int GENFENS_START_PLIES = 8;   // 8 or 9
constexpr int GENFENS_BOOK_PLIES = 2;    // 2 to 4
// The most random plies a request may ask for: deeper than any opening worth playing.
constexpr int GENFENS_MAX_PLIES = 40;
// A position is refused when one side is ahead by this much by a plain material count
// (pawn 100, knight and bishop 300, rook 500, queen 900) or by a capture search.
constexpr int GENFENS_MATERIAL_LIMIT = 300;
constexpr int GENFENS_SCORE_LIMIT = 250;

struct genfens_request_t {
  long long count = 0;
  u64 seed = 0;
  std::string book;  // empty: none, the start position
  int plies = -1;    // random plies, 0 to GENFENS_MAX_PLIES; -1: the defaults above
};

enum class genfens_outcome_t { done, no_memory, unreadable_book, empty_book };

// Hands `emit` up to request.count FENs, each a book position (or the start position,
// without a book) after random plies by play_random_plies, kept when neither side is
// clearly ahead. The seed alone decides them. A book whose name says FRC, DFRC or 960, or
// whose castling rights only Chess960 can have, is read and continued as Chess960 whatever
// UCI_Chess960 says, and its openings are written with Shredder-FEN castling rights. Plays
// on a record of its own and touches neither the transposition table nor the history
// tables, so a later search sees what it would have seen without it. *found: how many
// were handed over.
genfens_outcome_t generate_fens(const genfens_request_t& request,
                                const std::function<void(const char* fen)>& emit,
                                long long* found);

}  // namespace orvane
