/*
 * Resolves one SAN token by elimination: the text is stripped of marks, the position's moves are
 * generated once, and the list is filtered by what the text says. Castling strings take their own
 * path and match on the king's target file; other text is peeled from both ends into piece,
 * promotion, destination and origin hints. A candidate must pass legal_move before it is returned,
 * and 0 covers malformed, unmatched and ambiguous text alike.
 */
#include "board/san.h"

#include <cstring>

#include "board/castling.h"
#include "movegen/gen.h"

namespace orvane {

namespace {

constexpr int MAX_SAN = 16;

int _piece_of_letter(char c) {
  switch (c) {
    case 'N': return KNIGHT;
    case 'B': return BISHOP;
    case 'R': return ROOK;
    case 'Q': return QUEEN;
    case 'K': return KING;
    default: return -1;
  }
}

bool _is_file(char c) { return c >= 'a' && c <= 'h'; }
bool _is_rank(char c) { return c >= '1' && c <= '8'; }

}  // namespace

move_t san_move_named(const position_t* pos, const char* text) {
  char t[MAX_SAN + 1];
  int n = 0;
  // The core of the move: annotation marks and capture signs carry nothing a legal move
  // needs.
  for (const char* c = text; *c != '\0'; ++c) {
    if (std::strchr("+#!?x:", *c) != nullptr) continue;
    // Overlong text is refused, not cut short, which also keeps the last slot free for the
    // terminator.
    if (n == MAX_SAN) return 0;
    t[n++] = *c;
  }
  t[n] = '\0';
  if (n < 2) return 0;

  move_t moves[MAX_MOVES];
  int count = 0;
  get_all_moves(pos, moves, &count);

  int castle_side = -1;
  if (std::strcmp(t, "O-O") == 0 || std::strcmp(t, "0-0") == 0) castle_side = 1;
  if (std::strcmp(t, "O-O-O") == 0 || std::strcmp(t, "0-0-0") == 0) castle_side = 0;
  if (castle_side >= 0) {
    for (int i = 0; i < count; ++i) {
      castling_squares_t squares;
      if (castling_squares(pos, moves[i], &squares) &&
          file_of(squares.king_to) == (castle_side ? 6 : 2) && legal_move(pos, moves[i]))
        return moves[i] & MOVE_MASK;
    }
    return 0;
  }

  int piece = PAWN;
  int at = 0;
  // Only capitals name pieces, so "bc3" stays a pawn move from the b-file while "Bc3" is a
  // bishop's.
  if (_piece_of_letter(t[0]) >= 0) piece = _piece_of_letter(t[at++]);
  int promotion = 0;
  if (piece == PAWN) {
    // "e8=Q", "e8Q" and, as some programs write it, "e8q".
    if (n >= 2 && t[n - 2] == '=') {
      promotion = _piece_of_letter(char(t[n - 1] & ~0x20));
      n -= 2;
    } else if (n >= 3 && _is_rank(t[n - 2]) && std::strchr("NBRQnbrq", t[n - 1]) != nullptr) {
      promotion = _piece_of_letter(char(t[n - 1] & ~0x20));
      n -= 1;
    }
    if (promotion < 0 || promotion == KING) return 0;
  }
  // What is left: the destination square, after an optional file and rank of the origin.
  std::memmove(t, t + at, size_t(n - at));
  n -= at;
  if (n > 0 && t[n - 1] == '-') --n;  // "Ng1-f3" as long algebraic
  if (n < 2 || !_is_file(t[n - 2]) || !_is_rank(t[n - 1])) return 0;
  // Row 0 is rank 8: "Nbd7" has become "bd7" here, giving 3 + 8 * 1 = 11, and the leftover "b"
  // sets from_file to 1.
  const int to = (t[n - 2] - 'a') + 8 * ('8' - t[n - 1]);
  int from_file = -1, from_row = -1;
  for (int i = 0; i < n - 2; ++i) {
    if (_is_file(t[i]))
      from_file = t[i] - 'a';
    else if (_is_rank(t[i]))
      from_row = '8' - t[i];
    else if (t[i] != '-')
      return 0;
  }

  move_t found = 0;
  for (int i = 0; i < count; ++i) {
    const move_t m = moves[i];
    const int from = move_from(m);
    if (move_to(m) != to || pos->board[from] != piece_code(pos->side, piece)) continue;
    // A pawn reaching the last rank without a named piece keeps promotion 0 and so matches no
    // promoting move.
    if (move_promotion(m) != promotion) continue;
    if (from_file >= 0 && file_of(from) != from_file) continue;
    if (from_row >= 0 && row_of(from) != from_row) continue;
    castling_squares_t squares;
    if (piece == KING && castling_squares(pos, m, &squares)) continue;
    // Tested before the duplicate check, so a pinned twin does not make the text ambiguous.
    if (!legal_move(pos, m)) continue;
    if (found != 0) return 0;
    found = m & MOVE_MASK;
  }
  return found;
}

}  // namespace orvane
