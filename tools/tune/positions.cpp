/*
 * Converts labelled positions to and from their one-line text form and loads a whole file of them.
 * The reader hands each non-empty line to the parser and stops at the first one refused, with the
 * earlier positions already appended to the caller's vector.
 */
#include "tools/tune/positions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "board/fen.h"

namespace orvane::tune {

std::string position_line(const labelled_position_t& p) {
  char result[16];
  std::snprintf(result, sizeof result, " [%.1f]", p.result);
  return p.fen + result;
}

bool parse_position_line(const std::string& line, labelled_position_t* p) {
  const std::size_t open = line.rfind(" [");
  // The shortest tail is " [1]", four characters. For " [0.5]" the number starts at open + 2 and
  // has 6 - 3 = 3 characters.
  if (open == std::string::npos || line.size() < open + 4 || line.back() != ']') return false;
  const std::string number = line.substr(open + 2, line.size() - open - 3);
  char* end = nullptr;
  const double r = std::strtod(number.c_str(), &end);
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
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
  position_t counted = pos;
  // The field is a u8, so 300 is written as 255 instead of wrapping to 44.
  counted.fifty_cnt = u8(std::clamp(halfmove_clock, 0, 255));
  char fen[FEN_BYTES];
  write_fen(&counted, fullmove, fen);
  return fen;
}

}  // namespace orvane::tune
