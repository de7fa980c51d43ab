// Opening books for "genfens": the positions at the end of each game of a PGN file, or
// the positions of an EPD or FEN file, one per line.
#pragma once

#include <string>
#include <vector>

#include "search/records.h"

namespace orvane {

struct book_position_t {
  std::string fen;  // with its counters: the move number counts on from there
};

struct opening_book_t {
  std::vector<book_position_t> positions;
  int skipped = 0;  // entries that give no playable position
};

// A file ending in ".pgn" (in any case) is PGN: each game's moves from the start position,
// or from its FEN tag, are played up to the first move that is not legal there; comments,
// variations, move numbers, annotation glyphs and results are passed over. Any other file
// holds one position per line, a FEN or an EPD line (four fields, then operations, which
// are ignored); blank lines and lines starting with '#' are passed over. scratch is a
// search record the games are played on. False when the file cannot be read.
bool read_opening_book(const std::string& path, search_data_t* scratch, opening_book_t* book);

// The same from text already read.
void read_pgn_book(const std::string& text, search_data_t* scratch, opening_book_t* book);
void read_epd_book(const std::string& text, opening_book_t* book);

}  // namespace orvane
