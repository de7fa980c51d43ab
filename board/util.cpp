// Move notation in both directions and the board print of the "print" command.
#include "board/util.h"

#include <cstdio>

#include "board/castling.h"

namespace orvane {

// One buffer per thread: the search prints "info" lines while the driver prints
// "bestmove", and neither may overwrite the other's text half-way.
const char* m_to_str(move_t move) {
  thread_local char buffer[16];
  if (is_no_move(move)) return "(none)";
  // Promotion fields 5..7 do not occur in real moves; they print as no promotion.
  static constexpr char promotion_letter[8] = {0, 'n', 'b', 'r', 'q', 0, 0, 0};
  const int from = move_from(move);
  const int to = move_to(move);
  int n = 0;
  buffer[n++] = char('a' + file_of(from));
  buffer[n++] = char('8' - row_of(from));
  buffer[n++] = char('a' + file_of(to));
  buffer[n++] = char('8' - row_of(to));
  if (promotion_letter[move_promotion(move)]) buffer[n++] = promotion_letter[move_promotion(move)];
  buffer[n] = 0;
  return buffer;
}

move_t str_to_m(const char* text) {
  for (int i = 0; i < 4; ++i)
    if (text[i] == 0) return 0;
  // Out-of-range characters still give a square on the board rather than a wild index.
  const int from = ((text[0] - 'a') + 8 * ('8' - text[1])) & 63;
  const int to = ((text[2] - 'a') + 8 * ('8' - text[3])) & 63;
  int promotion = 0;
  switch (text[4]) {
    case 'n': promotion = KNIGHT; break;
    case 'b': promotion = BISHOP; break;
    case 'r': promotion = ROOK; break;
    case 'q': promotion = QUEEN; break;
    default: break;
  }
  return make_move_code(from, to, promotion);
}

void print_board(const position_t* pos) {
  static constexpr char letters[] = "PNBRQK";
  std::fputs("\n", stdout);
  for (int sq = 0; sq < 64; ++sq) {
    const int code = pos->board[sq];
    char c = '.';
    if (code != EMPTY) c = char(letters[type_of(code)] + (colour_of(code) == BLACK ? 32 : 0));
    std::printf(" %c", c);
    if ((sq & 7) == 7) std::fputs("\n", stdout);
  }
  std::fputs("\n a b c d e f g h \n", stdout);
  // A Chess960 right cannot be read off the board: name its rook's file.
  if (pos->chess960) {
    char rights[5];
    castling_rights_text(pos, rights);
    std::printf(" castling %s\n", rights);
  }
  std::fputs("\n", stdout);
}

}  // namespace orvane
