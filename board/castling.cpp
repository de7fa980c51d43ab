// The castling field of a FEN in its three forms, the two ways of writing a castling move,
// and the UCI_Chess960 setting.
#include "board/castling.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "board/bitboard.h"

namespace orvane {

namespace {

// Set only while no search runs (an option, or a match set up before its games start),
// read by set-ups on any thread.
std::atomic<bool> chess960_setting{false};

constexpr int standard_king_square[2] = {60, 4};                  // e1, e8
// Indexed like castling_index, queen side before king side for each colour. The array is copied
// whole into c_rook, so its order must stay that of the c_flag bits.
constexpr u8 standard_rook_squares[CASTLING_RIGHTS] = {56, 63, 0, 7};  // a1, h1, a8, h8

const char* colour_name(int colour) { return colour == WHITE ? "white" : "black"; }

// Writes dropped rights into an array the caller owns. Its room is fixed while a field can be
// longer, so reasons past MAX_CASTLING_DROPS are discarded and count() stops there.
class drop_list {
 public:
  explicit drop_list(castling_drop_t* drops) : drops_(drops) {}
  template <typename... Args>
  void add(char letter, const char* format, Args... args) {
    if (count_ >= MAX_CASTLING_DROPS) return;
    castling_drop_t& d = drops_[count_++];
    d.letter = letter;
    std::snprintf(d.reason, sizeof d.reason, format, args...);
  }
  int count() const { return count_; }

 private:
  castling_drop_t* drops_;
  int count_ = 0;
};

// The standard reading: the four letters, each trusted only with king and rook at home.
void _read_standard(position_t* pos, const char* field, int length) {
  static constexpr struct {
    char letter;
    int right;
  } letters[] = {{'Q', 0}, {'K', 1}, {'q', 2}, {'k', 3}};
  for (int i = 0; i < length && field[i] != '-'; ++i)
    for (const auto& l : letters)
      if (field[i] == l.letter) pos->c_flag |= u8(1 << l.right);
  // The board has the last word: r >> 1 gives the colour back, so right 3 asks for a black king on
  // square 4 and a black rook on square 7, and loses its bit if either is missing.
  for (int r = 0; r < CASTLING_RIGHTS; ++r) {
    const int colour = r >> 1;
    if (pos->board[standard_king_square[colour]] != piece_code(colour, KING) ||
        pos->board[standard_rook_squares[r]] != piece_code(colour, ROOK))
      pos->c_flag &= u8(~(1 << r));
  }
}

// The rook a letter names for the king on king_sq, or NO_SQUARE.
int _named_rook(const position_t* pos, int colour, char upper, int king_sq) {
  const int row = first_rank_row(colour);
  const int rook = piece_code(colour, ROOK);
  const int king_file = file_of(king_sq);
  if (upper == 'K') {
    // Searching from the h-file inwards makes the outermost rook win: with the king on e1 and
    // rooks on f1 and h1, K names h1.
    for (int f = 7; f > king_file; --f)
      if (pos->board[row * 8 + f] == rook) return row * 8 + f;
    return NO_SQUARE;
  }
  if (upper == 'Q') {
    for (int f = 0; f < king_file; ++f)
      if (pos->board[row * 8 + f] == rook) return row * 8 + f;
    return NO_SQUARE;
  }
  // A file letter reaches here only as A to H, since the caller skips the rest; a white C gives 56
  // + 2 = 58, c1.
  const int sq = row * 8 + (upper - 'A');
  return pos->board[sq] == rook ? sq : NO_SQUARE;
}

void _read_chess960(position_t* pos, const char* field, int length, drop_list* drops) {
  for (int i = 0; i < length && field[i] != '-'; ++i) {
    const char c = field[i];
    const bool white = c >= 'A' && c <= 'Z';
    const char upper = white ? c : char(c - 'a' + 'A');
    if (upper != 'K' && upper != 'Q' && (upper < 'A' || upper > 'H')) continue;
    const int colour = white ? WHITE : BLACK;
    const char* name = colour_name(colour);

    const int king = pos->k_sq[colour];
    if (king == NO_SQUARE || row_of(king) != first_rank_row(colour)) {
      drops->add(c, "the %s king is not on its first rank", name);
      continue;
    }
    const int rook = _named_rook(pos, colour, upper, king);
    if (rook == NO_SQUARE) {
      if (upper == 'K' || upper == 'Q')
        drops->add(c, "no %s rook on the %s side of the king", name,
                             upper == 'K' ? "king" : "queen");
      else
        drops->add(c, "no %s rook on %c%c", name, char(c | 0x20),
                             white ? '1' : '8');
      continue;
    }
    // The side follows from where the rook stands, not from the letter, so G with the king on f1
    // is a king-side right and B a queen-side one.
    const int king_side = file_of(rook) > file_of(king) ? 1 : 0;
    const int r = castling_index(colour, king_side);
    // Each side holds one right and the first letter wins. Naming the same rook twice, as KH can,
    // is passed over quietly; a second rook on that side is noted as a drop.
    if (pos->c_flag & (1 << r)) {
      if (pos->c_rook[r] != rook)
        drops->add(c, "%s has a %s-side right already", name,
                             king_side ? "king" : "queen");
      continue;
    }
    pos->c_flag |= u8(1 << r);
    pos->c_rook[r] = u8(rook);
  }
}

}  // namespace

int read_castling_field(position_t* pos, const char* field, int length,
                        castling_drop_t drops[MAX_CASTLING_DROPS]) {
  pos->c_flag = 0;
  drop_list list(drops);
  if (!chess960_mode()) {
    pos->chess960 = 0;
    std::memcpy(pos->c_rook, standard_rook_squares, sizeof pos->c_rook);
    _read_standard(pos, field, length);
    return 0;
  }
  pos->chess960 = 1;
  // Sides without a right keep NO_SQUARE, which matches no square of a move when make_move looks
  // for rights to clear.
  std::memset(pos->c_rook, NO_SQUARE, sizeof pos->c_rook);
  _read_chess960(pos, field, length, &list);
  return list.count();
}

void castling_rights_text(const position_t* pos, char out[5]) {
  int n = 0;
  for (int colour = WHITE; colour <= BLACK; ++colour) {
    for (int king_side = 1; king_side >= 0; --king_side) {
      const int r = castling_index(colour, king_side);
      if (!(pos->c_flag & (1 << r))) continue;
      out[n++] = char((colour == WHITE ? 'A' : 'a') + file_of(pos->c_rook[r]));
    }
  }
  if (n == 0) out[n++] = '-';
  out[n] = 0;
}

// Must see the position before the move is made, since it reads the king on its from square.
// Rights, emptiness and attacks are not tested.
bool castling_squares(const position_t* pos, move_t move, castling_squares_t* out) {
  const int side = pos->side;
  const int from = move_from(move);
  const int to = move_to(move);
  if (pos->board[from] != piece_code(side, KING)) return false;
  int rook_from;
  if (pos->board[to] == piece_code(side, ROOK)) {
    rook_from = to;
  } else if ((to - from == 2 || from - to == 2) && !pos->chess960) {
    // e1g1 is 60 to 62: the right is 1, its rook square 63, and the result 60, 62, 63, 61.
    rook_from = pos->c_rook[castling_index(side, to > from ? 1 : 0)];
  } else {
    return false;
  }
  const int king_side = rook_from > from ? 1 : 0;
  *out = {from, castled_king_square(side, king_side), rook_from,
          castled_rook_square(side, king_side)};
  return true;
}

move_t castling_move_named(const position_t* pos, int from, int to) {
  const int side = pos->side;
  if (from != pos->k_sq[side]) return 0;
  const int distance = file_of(to) > file_of(from) ? file_of(to) - file_of(from)
                                                    : file_of(from) - file_of(to);
  for (int king_side = 1; king_side >= 0; --king_side) {
    const int r = castling_index(side, king_side);
    if (!(pos->c_flag & (1 << r))) continue;
    const int rook = pos->c_rook[r];
    // With the right held, a king on f1 moving to g1 is still a plain step unless its rook stands
    // there. A king already on g1 has distance 0, so g1g1 names castling.
    if (to == rook || (to == castled_king_square(side, king_side) && distance != 1))
      return castling_move(pos, from, rook);
  }
  return 0;
}

// Castling written as the king taking its own rook. Beside the squares the king crosses,
// the destination is tested once more with king and rook in their new places: a rook
// that stood beyond the destination on the first rank may have been all that kept an
// enemy rook or queen off it.
int legal_castling_onto_rook(const position_t* pos, int king, int rook) {
  if (pos->in_check) return 0;
  const int side = pos->side;
  // The path leaves out the king's start square, which in_check covers, and is empty when the king
  // stays put.
  for (u64 path = castling_path(side, king, rook); path;)
    if (attacked(pos, pop_lsb(path))) return 0;
  const int king_side = rook > king ? 1 : 0;
  const int king_to = castled_king_square(side, king_side);
  const u64 all = pos->occ[WHITE] | pos->occ[BLACK];
  // Both are lifted before either is set down, as their squares can overlap. With king c1, rook b1
  // and an enemy rook on a1, the king stays and the rook goes to d1; b1 is then clear, the lookup
  // from c1 reaches a1 and the answer is 0.
  const u64 after = (all & ~bit(king) & ~bit(rook)) | bit(king_to) |
                    bit(castled_rook_square(side, king_side));
  const u64 straight = pos->piece_occ[ROOK] | pos->piece_occ[QUEEN];
  return (pos->occ[side ^ 1] & straight & rook_attack(after, king_to)) ? 0 : 1;
}

// Writes at most two moves, and the caller's buffer must have room for them. Check and attacks are
// left to legal_castling_onto_rook, so a move from here may still be illegal.
move_t* add_chess960_castling_moves(const position_t* pos, move_t* cursor) {
  const u64 all = pos->occ[WHITE] | pos->occ[BLACK];
  const int side = pos->side;
  const int king = pos->k_sq[side];
  for (int king_side = 1; king_side >= 0; --king_side) {
    const int r = castling_index(side, king_side);
    if (!(pos->c_flag & (1 << r))) continue;
    const int rook = pos->c_rook[r];
    if (!(all & castling_empty(side, king, rook))) *cursor++ = castling_move(pos, king, rook);
  }
  return cursor;
}

bool chess960_mode() { return chess960_setting.load(std::memory_order_relaxed); }

void set_chess960_mode(bool on) { chess960_setting.store(on, std::memory_order_relaxed); }

}  // namespace orvane
