// The network on the search's position stack: the accumulator of each slot follows from
// its parent's by the pieces the move took off and put on, and a root gets a fresh one.
#include "eval/nnue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/castling.h"
#include "search/records.h"

namespace orvane {

nnue_net_t nnue_net;
std::atomic<bool> nnue_active{false};

namespace {

std::atomic<bool> use_option{false};
std::atomic<bool> net_loaded{false};

void _refresh_active() {
  nnue_active.store(use_option.load(std::memory_order_relaxed) &&
                        net_loaded.load(std::memory_order_relaxed),
                    std::memory_order_relaxed);
}

inline void _add_square(int* squares, int* n, int sq) {
  for (int i = 0; i < *n; ++i)
    if (squares[i] == sq) return;
  squares[(*n)++] = sq;
}

}  // namespace

const char* nnue_form_name(nnue_form f) {
  return f == nnue_form::avx2 ? "avx2" : f == nnue_form::sse2 ? "sse2" : "scalar";
}

// A move changes its own two squares, the square behind a pawn's target (the pawn taken
// en passant) and, castling, the king's and the rook's squares. Comparing the boards on
// those squares covers every kind of move at once, Chess960 castling onto the rook's or
// the king's square included.
void nnue_move_delta(const position_t* parent, const position_t* child, nnue_delta_t* d) {
  const move_t move = child->move;
  const int from = move_from(move);
  const int to = move_to(move);
  int squares[6] = {from, to};
  int n = 2;
  const int type = type_of(parent->board[from]);
  if (type == PAWN) {
    _add_square(squares, &n, to ^ 8);
  } else if (type == KING) {
    castling_squares_t c;
    if (castling_squares(parent, move, &c)) {
      _add_square(squares, &n, c.rook_from);
      _add_square(squares, &n, c.king_to);
      _add_square(squares, &n, c.rook_to);
    }
  }
  d->removed = 0;
  d->added = 0;
  for (int i = 0; i < n; ++i) {
    const int sq = squares[i];
    const int before = parent->board[sq];
    const int after = child->board[sq];
    if (before == after) continue;
    if (before != EMPTY) {
      d->removed_code[d->removed] = u8(before);
      d->removed_sq[d->removed++] = u8(sq);
    }
    if (after != EMPTY) {
      d->added_code[d->added] = u8(after);
      d->added_sq[d->added++] = u8(sq);
    }
  }
}

void nnue_make(search_data_t* sd) {
  const int slot = int(sd->pos - sd->pos_list);
  nnue_delta_t d;
  nnue_move_delta(sd->pos - 1, sd->pos, &d);
  nnue_update(nnue_net, sd->acc_list[slot - 1], d, &sd->acc_list[slot]);
#if defined(ORVANE_CHECKS)
  nnue_accumulator_t fresh;
  nnue_refresh(nnue_net, sd->pos, &fresh);
  if (std::memcmp(&fresh, &sd->acc_list[slot], sizeof fresh) != 0) {
    std::fprintf(stderr, "make_move: accumulator inconsistent after move %d-%d (promotion %d)\n",
                 move_from(sd->pos->move), move_to(sd->pos->move), move_promotion(sd->pos->move));
    std::abort();
  }
#endif
}

void nnue_refresh_current(search_data_t* sd) {
  nnue_refresh(nnue_net, sd->pos, &sd->acc_list[sd->pos - sd->pos_list]);
}

int nnue_evaluate_current(const search_data_t* sd) {
  return nnue_evaluate(nnue_net, sd->acc_list[sd->pos - sd->pos_list], sd->pos->side);
}

bool nnue_loaded() { return net_loaded.load(std::memory_order_relaxed); }

void set_use_nnue(bool on) {
  use_option.store(on, std::memory_order_relaxed);
  _refresh_active();
}

bool use_nnue_option() { return use_option.load(std::memory_order_relaxed); }

void nnue_install(const nnue_net_t& net) {
  if (&net != &nnue_net) std::memcpy(&nnue_net, &net, sizeof net);
  net_loaded.store(true, std::memory_order_relaxed);
  _refresh_active();
}

}  // namespace orvane
