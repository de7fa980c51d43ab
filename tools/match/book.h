// Opening books: the games of a PGN file (their moves, from the start position or from
// their FEN tag) or the positions of an EPD file, one per line.
#pragma once

#include <string>
#include <vector>

#include "board/types.h"
#include "openings/pgn.h"

namespace orvane::match {

struct opening_t {
  std::string fen;             // empty: the standard start position
  std::vector<move_t> moves;   // played from fen before the engines take over
};

struct book_t {
  std::vector<opening_t> openings;
  std::vector<std::string> warnings;  // entries that were skipped, and why
};

// Each game of the text, as scan_pgn cuts it, becomes one opening. A move that is not
// legal ends that game's moves there (with a warning); a game that ends up empty is
// skipped.
book_t parse_pgn_book(const std::string& text);

// One position per line: the first four fields are the FEN, anything after them is an
// EPD operation and ignored. Blank lines and lines starting with '#' are skipped.
book_t parse_epd_book(const std::string& text);

// By the file's extension: ".pgn" is PGN, anything else EPD. False when it cannot be read.
bool load_book(const std::string& path, book_t* book, std::string* error);

// The first max_plies moves of each opening (0 keeps them all).
void limit_plies(book_t* book, int max_plies);

// The order in which openings are used: from start (0-based) on, wrapping round, after
// a shuffle with the seed when shuffle is set (the same seed gives the same order on
// every machine).
std::vector<int> opening_order(int count, int start, bool shuffle, u64 seed);

}  // namespace orvane::match
