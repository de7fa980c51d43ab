#include "openings/genfens.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "board/bitboard.h"
#include "board/castling.h"
#include "board/fen.h"
#include "board/make.h"
#include "board/position.h"
#include "board/random.h"
#include "eval/eval.h"
#include "movegen/gen.h"
#include "openings/book.h"
#include "openings/random_plies.h"
#include "search/records.h"
#include "search/search.h"

namespace orvane {

namespace {

constexpr int CAPTURE_SEARCH_PLIES = 8;
constexpr int MAX_CAPTURE_PLY = 32;
// Attempts per position asked for before giving up on a book that yields too few.
constexpr u64 ATTEMPTS_PER_POSITION = 1000;

// White's material minus black's, by the plain count.
int _material_balance(const position_t* pos) {
  static constexpr int values[5] = {100, 300, 300, 500, 900};
  int balance = 0;
  for (int type = PAWN; type <= QUEEN; ++type)
    balance += values[type] * (_popcnt(pos->piece_occ[type] & pos->occ[WHITE]) -
                               _popcnt(pos->piece_occ[type] & pos->occ[BLACK]));
  return balance;
}

// A capture search of its own, without the transposition table and the move ordering
// the real search keeps: material moves only (every evasion in check), each position's
// static evaluation as the score for standing still.
int _capture_search(search_data_t* sd, int alpha, int beta, int plies_left, int ply) {
  const position_t* pos = sd->pos;
  // Checks answered by checks could go on; the stack ends them.
  if (ply >= MAX_CAPTURE_PLY) return eval(pos);
  move_t moves[MAX_MOVES];
  int count = 0;
  int best = -MATE_SCORE + ply;
  if (pos->in_check) {
    check_evasion_moves(pos, moves, &count);
  } else {
    best = eval(pos);
    if (best >= beta || plies_left == 0) return best;
    if (best > alpha) alpha = best;
    material_moves(pos, moves, &count, 0);
  }
  for (int i = 0; i < count; ++i) {
    if (!legal_move(pos, moves[i])) continue;
    make_move(sd, moves[i]);
    const int score = -_capture_search(sd, -beta, -alpha, plies_left > 0 ? plies_left - 1 : 0,
                                       ply + 1);
    undo_move(sd);
    if (score > best) best = score;
    if (score > alpha) alpha = score;
    if (alpha >= beta) break;
  }
  return best;
}

// A file whose name says Chess960 (FRC, DFRC, 960), as the testers' books of such starts
// are named.
bool _named_chess960(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name.find("FRC") != std::string::npos || name.find("960") != std::string::npos;
}

// Whether a castling right, read with the Chess960 rules, has its king or rook off the
// squares of standard chess: a position only Chess960 notation can set up.
bool _chess960_castling(const std::string& fen) {
  position_t pos;
  if (!parse_position(&pos, fen.c_str())) return false;
  for (int colour = WHITE; colour <= BLACK; ++colour)
    for (int king_side = 0; king_side <= 1; ++king_side) {
      const int r = castling_index(colour, king_side);
      if (!(pos.c_flag & (1 << r))) continue;
      if (file_of(pos.k_sq[colour]) != 4 || file_of(pos.c_rook[r]) != (king_side ? 7 : 0))
        return true;
    }
  return false;
}

// The Chess960 setting for as long as the scope lives; then the one the interface chose.
struct chess960_scope_t {
  const bool saved = chess960_mode();
  explicit chess960_scope_t(bool on) { set_chess960_mode(on); }
  ~chess960_scope_t() { set_chess960_mode(saved); }
  chess960_scope_t(const chess960_scope_t&) = delete;
  chess960_scope_t& operator=(const chess960_scope_t&) = delete;
};

// Reads the book as Chess960 when its name or its castling rights say it is one, whatever
// UCI_Chess960 is: read as standard chess, a Chess960 start would lose its rights. Then the
// setting stays on for the openings, which are written in Chess960 notation; a standard
// book is read with the setting as it was. The setting is restored by the caller's scope.
bool _read_book(const std::string& path, search_data_t* scratch, opening_book_t* book,
                bool user_chess960) {
  set_chess960_mode(true);
  if (!read_opening_book(path, scratch, book)) return false;
  bool chess960 = _named_chess960(path);
  for (std::size_t i = 0; i < book->positions.size() && !chess960; ++i)
    chess960 = _chess960_castling(book->positions[i].fen);
  if (chess960 || user_chess960) return true;
  set_chess960_mode(false);
  *book = opening_book_t{};
  return read_opening_book(path, scratch, book);
}

}  // namespace

genfens_outcome_t generate_fens(const genfens_request_t& request,
                                const std::function<void(const char* fen)>& emit,
                                long long* found) {
  *found = 0;
  // About 2.5 MB: from the heap. The game record and the workers' records stay untouched.
  std::unique_ptr<search_data_t> sd(new (std::nothrow) search_data_t());
  if (!sd) return genfens_outcome_t::no_memory;
  reset_search_data(sd.get());

  const chess960_scope_t chess960{chess960_mode()};
  opening_book_t book;
  const bool from_book = !request.book.empty();
  if (from_book) {
    if (!_read_book(request.book, sd.get(), &book, chess960.saved))
      return genfens_outcome_t::unreadable_book;
    if (book.positions.empty()) return genfens_outcome_t::empty_book;
  } else {
    book.positions.push_back({std::string(initial_fen) + " 0 1"});
  }

  random_t random{request.seed};
  const u64 attempts = u64(request.count) * ATTEMPTS_PER_POSITION + ATTEMPTS_PER_POSITION;
  for (u64 attempt = 0; attempt < attempts && *found < request.count; ++attempt) {
    const book_position_t& start =
        book.positions[std::size_t(random_below(&random, book.positions.size()))];
    const int plies =
        request.plies >= 0 ? request.plies
        : from_book ? int(random_between(&random, GENFENS_BOOK_PLIES, GENFENS_BOOK_PLIES + 2))
                    : int(random_between(&random, GENFENS_START_PLIES, GENFENS_START_PLIES + 1));
    int fullmove = 1;
    read_fen(sd.get(), start.fen.c_str(), &fullmove);
    const int start_side = sd->pos->side;
    if (play_random_plies(sd.get(), plies, &random, nullptr) < plies) continue;
    // With no ply asked for, the book position itself may be over.
    if (game_over(sd.get())) continue;
    if (std::abs(_material_balance(sd->pos)) >= GENFENS_MATERIAL_LIMIT) continue;
    const int score = _capture_search(sd.get(), -MATE_SCORE, MATE_SCORE, CAPTURE_SEARCH_PLIES, 0);
    if (std::abs(score) > GENFENS_SCORE_LIMIT) continue;

    char fen[FEN_BYTES];
    write_fen(sd->pos, fullmove + (plies + (start_side == BLACK ? 1 : 0)) / 2, fen);
    emit(fen);
    ++*found;
  }
  return genfens_outcome_t::done;
}

}  // namespace orvane
