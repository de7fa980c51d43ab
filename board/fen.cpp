/*
 * Builds one line of FEN from left to right in the caller's buffer, with n as the single write
 * index that the fields advance. The board is walked from square 0, a8, so ranks come out 8 to 1.
 * The castling form follows the position's chess960 flag, and snprintf closes the line with its
 * two counters and the terminating 0.
 */
#include "board/fen.h"

#include <cstdio>

#include "board/bitboard.h"
#include "board/castling.h"

namespace orvane {

void write_fen(const position_t* pos, int fullmove, char out[FEN_BYTES]) {
  static constexpr char letters[] = "PNBRQK";
  int n = 0;
  for (int row = 0; row < 8; ++row) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const int code = pos->board[row * 8 + file];
      if (code == EMPTY) {
        ++empty;
        continue;
      }
      if (empty > 0) out[n++] = char('0' + empty);
      empty = 0;
      out[n++] = char(letters[type_of(code)] + (colour_of(code) == BLACK ? 'a' - 'A' : 0));
    }
    if (empty > 0) out[n++] = char('0' + empty);
    if (row < 7) out[n++] = '/';
  }
  out[n++] = ' ';
  out[n++] = pos->side == WHITE ? 'w' : 'b';
  out[n++] = ' ';

  char rights[5];
  if (pos->chess960) {
    castling_rights_text(pos, rights);
  } else {
    int r = 0;
    if (pos->c_flag & WHITE_KING_SIDE) rights[r++] = 'K';
    if (pos->c_flag & WHITE_QUEEN_SIDE) rights[r++] = 'Q';
    if (pos->c_flag & BLACK_KING_SIDE) rights[r++] = 'k';
    if (pos->c_flag & BLACK_QUEEN_SIDE) rights[r++] = 'q';
    if (r == 0) rights[r++] = '-';
    rights[r] = 0;
  }
  for (const char* c = rights; *c != 0; ++c) out[n++] = *c;
  out[n++] = ' ';

  const int ep = pos->ep_square;
  const u64 own_pawns = pos->piece_occ[PAWN] & pos->occ[pos->side];
  // Attacks of an enemy pawn placed on the en-passant square show where a capturing pawn must
  // stand: for e6 with White to move, d5 or f5.
  if (ep != NO_SQUARE && (pawn_attacks(bit(ep), pos->side ^ 1) & own_pawns) != 0) {
    out[n++] = char('a' + file_of(ep));
    out[n++] = char('8' - row_of(ep));
  } else {
    out[n++] = '-';
  }
  std::snprintf(out + n, size_t(FEN_BYTES - n), " %d %d", int(pos->fifty_cnt),
                fullmove < 1 ? 1 : fullmove);
}

}  // namespace orvane
