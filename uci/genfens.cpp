#include "uci/genfens.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "board/bitboard.h"
#include "board/fen.h"
#include "board/make.h"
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

struct genfens_request_t {
  long long count = 0;
  u64 seed = 0;
  std::string book;  // empty: none
};

bool _read_request(const char* text, genfens_request_t* r) {
  std::string copy = text;
  char* at = copy.data();
  char* word = next_word(&at);
  if (word == nullptr) return false;
  char* end = nullptr;
  r->count = std::strtoll(word, &end, 10);
  if (end == word || *end != '\0' || r->count < 0) return false;
  while ((word = next_word(&at)) != nullptr) {
    if (same_name(word, "seed")) {
      const char* value = next_word(&at);
      if (value == nullptr) return false;
      r->seed = std::strtoull(value, nullptr, 0);
    } else if (same_name(word, "book")) {
      // The rest of the line: a file name may hold blanks.
      if (at == nullptr) return false;
      std::string name = at;
      while (!name.empty() && (name[0] == ' ' || name[0] == '\t')) name.erase(0, 1);
      if (name.empty()) return false;
      r->book = same_name(name.c_str(), "none") ? "" : name;
      break;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

void genfens_command(const char* text) {
  genfens_request_t request;
  if (!_read_request(text, &request)) {
    std::printf("info string genfens needs: genfens <count> seed <seed> book <None|file>\n");
    return;
  }
  // About 2.5 MB: from the heap. The game record and the workers' records stay untouched.
  std::unique_ptr<search_data_t> sd(new (std::nothrow) search_data_t());
  if (!sd) {
    std::printf("info string not enough memory for genfens\n");
    return;
  }
  reset_search_data(sd.get());

  opening_book_t book;
  if (!request.book.empty()) {
    if (!read_opening_book(request.book, sd.get(), &book)) {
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
    const int plies = from_book ? GENFENS_BOOK_PLIES + int(random.below(3))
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
