/*
 * Converts labelled positions to and from their text lines and builds FEN text from an engine
 * position. Reading a file passes each line that is not blank through the line parser and stops at
 * the first one it refuses. The parser checks the brackets and the result but takes the FEN as it
 * stands, needing only that it is not empty.
 */
#include "tools/tune/positions.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace orvane::tune {

namespace {

// Indexed by type_of, so the letters must keep the order of the piece types.
constexpr char piece_letters[] = "PNBRQK";

}  // namespace

std::string position_line(const labelled_position_t& p) {
  char result[16];
  std::snprintf(result, sizeof result, " [%.1f]", p.result);
  return p.fen + result;
}

bool parse_position_line(const std::string& line, labelled_position_t* p) {
  // The search runs from the end, as the result comes last. In "x [0.5]" open is 1 and the number
  // is the 7 - 1 - 3 = 3 characters from index 3.
  const std::size_t open = line.rfind(" [");
  if (open == std::string::npos || line.size() < open + 4 || line.back() != ']') return false;
  const std::string number = line.substr(open + 2, line.size() - open - 3);
  char* end = nullptr;
  const double r = std::strtod(number.c_str(), &end);
  // Written as a negation so that NaN, which fails both comparisons, is refused too.
  if (number.empty() || *end != '\0' || !(r >= 0 && r <= 1)) return false;
  p->fen = line.substr(0, open);
  p->result = r;
  return !p->fen.empty();
}

bool read_positions(const std::string& path, std::vector<labelled_position_t>* out,
                    std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank lines are counted as well, so the number in the message matches the file. Positions
    // read before a bad line stay in *out.
    ++number;
    if (line.empty()) continue;
    labelled_position_t p;
    if (!parse_position_line(line, &p)) {
      *error = path + ":" + std::to_string(number) + ": not \"FEN [result]\"";
      return false;
    }
    out->push_back(std::move(p));
  }
  return true;
}

std::string fen_of(const position_t& pos, int halfmove_clock, int fullmove) {
  std::string fen;
  for (int row = 0; row < 8; ++row) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const int code = pos.board[row * 8 + file];
      if (code == EMPTY) {
        ++empty;
        continue;
      }
      // A run of empty squares is written when a piece or the end of the row closes it: four
      // empty, a white pawn, three empty gives "4P3".
      if (empty > 0) fen += char('0' + empty);
      empty = 0;
      const char letter = piece_letters[type_of(code)];
      fen += colour_of(code) == WHITE ? letter : char(letter - 'A' + 'a');
    }
    if (empty > 0) fen += char('0' + empty);
    if (row < 7) fen += '/';
  }
  fen += pos.side == WHITE ? " w " : " b ";
  std::string castling;
  if (pos.c_flag & WHITE_KING_SIDE) castling += 'K';
  if (pos.c_flag & WHITE_QUEEN_SIDE) castling += 'Q';
  if (pos.c_flag & BLACK_KING_SIDE) castling += 'k';
  if (pos.c_flag & BLACK_QUEEN_SIDE) castling += 'q';
  fen += castling.empty() ? "-" : castling;
  fen += ' ';
  if (pos.ep_square == NO_SQUARE) {
    fen += '-';
  } else {
    fen += char('a' + file_of(pos.ep_square));
    // Row 0 is the eighth rank, so row 5 gives '3'.
    fen += char('8' - row_of(pos.ep_square));
  }
  return fen + " " + std::to_string(halfmove_clock) + " " + std::to_string(fullmove);
}

}  // namespace orvane::tune
