// The network on the search's position stack: the accumulator of a slot follows from its
// parent's by the pieces the move took off and put on, when the node asks for it, and a
// root (or a side whose view flipped) gets a fresh one.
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
// Whether the engine runs the AVX-512 form: decided when a network is installed, which is
// before any search and never during one.
bool run_avx512 = false;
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
  return f == nnue_form::avx512 ? "avx512"
         : f == nnue_form::avx2 ? "avx2"
         : f == nnue_form::sse2 ? "sse2"
                                : "scalar";
}

nnue_form nnue_run_form() { return run_avx512 ? nnue_form::avx512 : nnue_build_form; }

// A move changes its own two squares, the square behind a pawn's target (the pawn taken
// en passant) and, castling, the king's and the rook's squares. Comparing the boards on
// those squares covers every kind of move at once, Chess960 castling onto the rook's or
// the king's square included.
void nnue_move_delta(const position_t* parent, const position_t* child, nnue_delta_t* d) {
  d->removed = 0;
  d->added = 0;
  const move_t move = child->move;
  if (move == 0) return;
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

namespace {

// Brings slot s up to date: for each perspective not computed there, back to the nearest
// slot where it is computed, or where it must start afresh (a root, or the move into the
// slot flipped that side's view), then forward move by move. The slots passed on the way
// are computed too, for the siblings that follow.
template <nnue_form F, int H>
void _bring_up_to_date(const search_data_t* sd, int s) {
  u8* state = sd->acc_state;
  const nnue_net_t& net = nnue_net;
  const position_t* pos = sd->pos_list;
  int start[2] = {s, s};
  for (int p = WHITE; p <= BLACK; ++p) {
    const u8 ready = nnue_ready_bit(p);
    int i = s;
    while ((state[i] & ready) == 0) {
      if (i == 0 || (state[i] & NNUE_NO_PARENT) != 0 ||
          nnue_side_mirrors(net, &pos[i], p) != nnue_side_mirrors(net, &pos[i - 1], p)) {
        nnue_refresh_side<F, H>(net, &pos[i], p, sd->acc_list[i].v[p]);
        state[i] |= ready;
        break;
      }
      --i;
    }
    start[p] = i;
  }
  const int first = start[WHITE] < start[BLACK] ? start[WHITE] : start[BLACK];
  for (int i = first + 1; i <= s; ++i) {
    nnue_delta_t d;
    nnue_move_delta(&pos[i - 1], &pos[i], &d);
    for (int p = WHITE; p <= BLACK; ++p) {
      if (i <= start[p]) continue;
      nnue_update_side<F, H>(net, sd->acc_list[i - 1].v[p], d, p,
                             nnue_side_mirrors(net, &pos[i], p), sd->acc_list[i].v[p]);
      state[i] |= nnue_ready_bit(p);
    }
  }
}

#if defined(ORVANE_CHECKS)
void _check_accumulator(const search_data_t* sd, int s) {
  nnue_accumulator_t fresh;
  nnue_refresh<nnue_form::scalar>(nnue_net, sd->pos, &fresh);
  for (int p = WHITE; p <= BLACK; ++p) {
    if (std::memcmp(fresh.v[p], sd->acc_list[s].v[p], sizeof(i16) * std::size_t(nnue_net.hidden)) != 0) {
      std::fprintf(stderr, "nnue: accumulator of slot %d (side %d) differs from a fresh one after move %d-%d\n",
                   s, p, move_from(sd->pos->move), move_to(sd->pos->move));
      std::abort();
    }
  }
}
#endif

template <nnue_form F, int H>
const nnue_accumulator_t& _current_accumulator(const search_data_t* sd) {
  const int s = int(sd->pos - sd->pos_list);
  if ((sd->acc_state[s] & (NNUE_WHITE_READY | NNUE_BLACK_READY)) !=
      (NNUE_WHITE_READY | NNUE_BLACK_READY)) {
    _bring_up_to_date<F, H>(sd, s);
#if defined(ORVANE_CHECKS)
    _check_accumulator(sd, s);
#endif
  }
  return sd->acc_list[s];
}

template <nnue_form F, int H>
int _evaluate_current(const search_data_t* sd) {
  return nnue_evaluate<F, H>(nnue_net, _current_accumulator<F, H>(sd), sd->pos);
}

// The trainer's widths have their own copies of the kernels, with the loops' length known;
// any other width runs the general ones.
template <nnue_form F>
int _evaluate_current_any_width(const search_data_t* sd) {
  switch (nnue_net.hidden) {
    case 128: return _evaluate_current<F, 128>(sd);
    case 256: return _evaluate_current<F, 256>(sd);
    case 384: return _evaluate_current<F, 384>(sd);
    case 512: return _evaluate_current<F, 512>(sd);
    default: return _evaluate_current<F, 0>(sd);
  }
}

}  // namespace

const nnue_accumulator_t& nnue_current_accumulator(const search_data_t* sd) {
  if (has_avx512_code && run_avx512) return _current_accumulator<nnue_form::avx512, 0>(sd);
  return _current_accumulator<nnue_build_form, 0>(sd);
}

int nnue_evaluate_current(const search_data_t* sd) {
  if (has_avx512_code && run_avx512) return _evaluate_current_any_width<nnue_form::avx512>(sd);
  return _evaluate_current_any_width<nnue_build_form>(sd);
}

bool nnue_loaded() { return net_loaded.load(std::memory_order_relaxed); }

void set_use_nnue(bool on) {
  use_option.store(on, std::memory_order_relaxed);
  _refresh_active();
}

bool use_nnue_option() { return use_option.load(std::memory_order_relaxed); }

void nnue_install(const nnue_net_t& net) {
  if (&net != &nnue_net) std::memcpy(&nnue_net, &net, sizeof net);
  run_avx512 = has_avx512_code && nnue_avx512_usable();
  net_loaded.store(true, std::memory_order_relaxed);
  _refresh_active();
}

}  // namespace orvane
