// "genfens": start positions for games, drawn at random but reproducibly from a seed.
#pragma once

#include "board/types.h"

namespace orvane {

// splitmix64: a small generator of our own, so that the same seed gives the same
// positions on every machine and build, and the standard library's generator is left
// alone.
struct splitmix64_t {
  u64 state;
  u64 next() {
    u64 z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform enough below n (n small against 2^64).
  u32 below(u32 n) { return u32(next() % n); }
};

// Random legal plies played from the start position, and from a book position.
constexpr int GENFENS_START_PLIES = 8;   // 8 or 9
constexpr int GENFENS_BOOK_PLIES = 2;    // 2 to 4
// A position is refused when one side is ahead by this much by a plain material count
// (pawn 100, knight and bishop 300, rook 500, queen 900) or by a capture search.
constexpr int GENFENS_MATERIAL_LIMIT = 300;
constexpr int GENFENS_SCORE_LIMIT = 250;

// "genfens <count> seed <seed> book <None|file> [plies <n>]": prints count lines "info
// string genfens <fen>". Each is a book position (or the start position, without a book)
// after a few random legal plies (n of them when "plies" says, 0 to 40), kept when the side
// to move has a legal move and neither side is clearly ahead. The words after the count are
// name-value pairs; the book is the one word after "book"; pairs of other names (a tester's
// extra words) are passed over with a note. A book whose name says FRC, DFRC or 960, or
// whose castling rights only Chess960 can have, is read and continued as Chess960 whatever
// UCI_Chess960 says, and its openings are written with Shredder-FEN castling rights. Plays
// on a record of its own and touches neither the transposition table nor the history
// tables, so a later search sees what it would have seen without it.
void genfens_command(const char* text);

}  // namespace orvane
