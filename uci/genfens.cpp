#include "uci/genfens.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "board/bitboard.h"
#include "board/castling.h"
#include "board/fen.h"
#include "board/make.h"
#include "board/position.h"
#include "eval/eval.h"
#include "movegen/gen.h"
#include "search/records.h"
#include "search/search.h"
#include "uci/openings.h"
#include "uci/text.h"

namespace orvane {

namespace {

constexpr int CAPTURE_SEARCH_PLIES = 8;
constexpr int MAX_CAPTURE_PLY = 32;
// Attempts per position asked for before giving up on a book that yields too few.
constexpr u64 ATTEMPTS_PER_POSITION = 1000;

// The generator also yields moves that leave the king attacked, so each one is tested here. Only
// the MOVE_MASK bits are kept, and out needs room for MAX_MOVES.
int _legal_moves(const position_t* pos, move_t* out) {
  move_t moves[MAX_MOVES];
  int count = 0;
  get_all_moves(pos, moves, &count);
  int legal = 0;
  for (int i = 0; i < count; ++i)
    if (legal_move(pos, moves[i])) out[legal++] = moves[i] & MOVE_MASK;
  return legal;
}

// White's material minus black's, by the plain count.
int _material_balance(const position_t* pos) {
  static constexpr int values[5] = {100, 300, 300, 500, 900};
  int balance = 0;
  // The piece type is the index, so PAWN to QUEEN must be 0 to 4. A knight against two pawns gives
  // 300 - 200 = 100 for the side with the knight.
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
  // This stands only in check: with no legal evasion it is returned as the mate score, and adding
  // ply makes a nearer mate the worse one. Out of check the static evaluation replaces it.
  int best = -MATE_SCORE + ply;
  if (pos->in_check) {
    check_evasion_moves(pos, moves, &count);
  } else {
    best = eval(pos);
    // The depth limit applies only out of check, so a line never stops on a position whose check
    // is unanswered, short of MAX_CAPTURE_PLY.
    if (best >= beta || plies_left == 0) return best;
    if (best > alpha) alpha = best;
    material_moves(pos, moves, &count, 0);
  }
  for (int i = 0; i < count; ++i) {
    if (!legal_move(pos, moves[i])) continue;
    make_move(sd, moves[i]);
    // Evasions are searched even with no plies left, so the count is held at 0; at -1 it would
    // slip past the equality test above and lift the limit.
    const int score = -_capture_search(sd, -beta, -alpha, plies_left > 0 ? plies_left - 1 : 0,
                                       ply + 1);
    // Undone before the cutoff test, so that sd is back at the caller's position however the loop
    // ends.
    undo_move(sd);
    if (score > best) best = score;
    if (score > alpha) alpha = score;
    if (alpha >= beta) break;
  }
  return best;
}

struct genfens_request_t {
  long long count = 0;
  u64 seed = 0;
  std::string book;  // empty: none
  int plies = -1;    // random plies; -1: the default for the start
  std::string ignored;  // the pairs not known here
};

// The largest "plies" taken: deeper than any opening worth playing.
constexpr int MAX_RANDOM_PLIES = 40;

// The digits of 0..max; -1 for anything else.
int _small_number(const char* text, int max) {
  if (text == nullptr || *text < '0' || *text > '9') return -1;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return *end == '\0' && v <= max ? int(v) : -1;
}

// "<count>", then name-value pairs: seed, book (one word: a file name, or None) and plies.
// Pairs of other names are passed over, so that words a tester adds for other engines
// (OpenBench puts its test's extra words at the end) do no harm.
bool _read_request(const char* text, genfens_request_t* r) {
  std::string copy = text;
  char* at = copy.data();
  char* word = next_word(&at);
  if (word == nullptr) return false;
  char* end = nullptr;
  r->count = std::strtoll(word, &end, 10);
  if (end == word || *end != '\0' || r->count < 0) return false;
  while ((word = next_word(&at)) != nullptr) {
    const char* value = next_word(&at);
    if (same_name(word, "seed")) {
      if (value == nullptr) return false;
      r->seed = std::strtoull(value, nullptr, 0);
    } else if (same_name(word, "book")) {
      if (value == nullptr) return false;
      r->book = same_name(value, "none") ? "" : value;
    } else if (same_name(word, "plies") && _small_number(value, MAX_RANDOM_PLIES) >= 0) {
      r->plies = _small_number(value, MAX_RANDOM_PLIES);
    } else {
      r->ignored += std::string(r->ignored.empty() ? "" : " ") + word;
      if (value != nullptr) r->ignored += std::string(" ") + value;
    }
  }
  return true;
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

void genfens_command(const char* text) {
  genfens_request_t request;
  if (!_read_request(text, &request)) {
    std::printf(
        "info string genfens needs: genfens <count> seed <seed> book <None|file> [plies <n>]\n");
    return;
  }
  // About 2.5 MB: from the heap. The game record and the workers' records stay untouched.
  std::unique_ptr<search_data_t> sd(new (std::nothrow) search_data_t());
  if (!sd) {
    std::printf("info string not enough memory for genfens\n");
    return;
  }
  reset_search_data(sd.get());
  if (!request.ignored.empty())
    std::printf("info string genfens: passed over %s\n", request.ignored.c_str());

  const chess960_scope_t chess960{chess960_mode()};
  opening_book_t book;
  if (!request.book.empty()) {
    if (!_read_book(request.book, sd.get(), &book, chess960.saved)) {
      std::printf("info string genfens: cannot read the book %s\n", request.book.c_str());
      return;
    }
    if (book.positions.empty()) {
      std::printf("info string genfens: no playable position in the book %s\n",
                  request.book.c_str());
      return;
    }
  } else {
    book.positions.push_back({std::string(initial_fen) + " 0 1"});
  }
  const bool from_book = !request.book.empty();

  splitmix64_t random{request.seed};
  long long found = 0;
  const u64 attempts = u64(request.count) * ATTEMPTS_PER_POSITION + ATTEMPTS_PER_POSITION;
  for (u64 attempt = 0; attempt < attempts && found < request.count; ++attempt) {
    const book_position_t& start = book.positions[random.below(u32(book.positions.size()))];
    const int plies = request.plies >= 0 ? request.plies
                      : from_book          ? GENFENS_BOOK_PLIES + int(random.below(3))
                                           : GENFENS_START_PLIES + int(random.below(2));
    int fullmove = 1;
    read_fen(sd.get(), start.fen.c_str(), &fullmove);
    const int start_side = sd->pos->side;
    bool playable = true;
    move_t moves[MAX_MOVES];
    for (int p = 0; p < plies && playable; ++p) {
      const int count = _legal_moves(sd->pos, moves);
      if (count == 0)
        playable = false;
      else
        make_move(sd.get(), moves[random.below(u32(count))]);
    }
    if (!playable || _legal_moves(sd->pos, moves) == 0) continue;
    if (std::abs(_material_balance(sd->pos)) >= GENFENS_MATERIAL_LIMIT) continue;
    const int score = _capture_search(sd.get(), -MATE_SCORE, MATE_SCORE, CAPTURE_SEARCH_PLIES, 0);
    if (std::abs(score) > GENFENS_SCORE_LIMIT) continue;

    char fen[FEN_BYTES];
    write_fen(sd->pos, fullmove + (plies + (start_side == BLACK ? 1 : 0)) / 2, fen);
    std::printf("info string genfens %s\n", fen);
    ++found;
  }
  if (found < request.count)
    std::printf("info string genfens: only %lld positions found\n", found);
}

}  // namespace orvane
