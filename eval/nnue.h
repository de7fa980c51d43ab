// The network evaluation: a first layer of `hidden` units per side, kept as an
// accumulator per slot of the search's position stack, and one output neuron (of one of
// the net's output buckets) over both sides' clipped units. The file format and the exact
// integer formula are in eval/nnue_format.h; the width, buckets and mirroring come from
// the file, so that any net the trainer makes plays without a rebuild.
//
// make_move does no work for the network: the slot's accumulator is only marked stale,
// since the position stack itself records what the move changed (parent and child side by
// side). When a node evaluates, its accumulator is brought up to date from the nearest
// computed ancestor, move by move, or from scratch for a side whose king crossed between
// files d and e in a mirrored net.
//
// The kernels come in forms that give the same bits: a plain scalar one (the reference,
// compiled into every build so that tests can compare), SSE2, AVX2, and AVX-512 (BW) in the
// AVX2 build where the processor and the operating system have it (checked at start-up,
// eval/nnue_avx512.cpp). The build's compiler switches decide the form otherwise, as
// has_pext does for the slider lookups.
#pragma once

#include <atomic>
#include <cstddef>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/nnue_format.h"

#if defined(__SSE2__) || defined(__AVX2__)
#include <immintrin.h>
#endif

namespace orvane {

struct search_data_t;

// The widths this engine plays: multiples of NNUE_HIDDEN_STEP (an AVX-512 register holds
// that many units) up to NNUE_MAX_HIDDEN, for which the accumulators are sized once.
constexpr int NNUE_MAX_HIDDEN = 1024;
constexpr int NNUE_HIDDEN_STEP = 32;
constexpr bool nnue_playable_hidden(int hidden) {
  return hidden >= NNUE_HIDDEN_STEP && hidden <= NNUE_MAX_HIDDEN && hidden % NNUE_HIDDEN_STEP == 0;
}
static_assert(NNUE_MAX_HIDDEN <= NNUE_FORMAT_MAX_HIDDEN);
static_assert(NNUE_SUM_BLOCK % NNUE_HIDDEN_STEP == 0 && NNUE_HIDDEN_STEP % 32 == 0,
              "a summing block and every width hold whole vectors of every form");

#if defined(__AVX2__)
constexpr bool has_avx2 = true;
#else
constexpr bool has_avx2 = false;
#endif
#if defined(__SSE2__)
constexpr bool has_sse2 = true;
#else
constexpr bool has_sse2 = false;
#endif
// The AVX-512 form is compiled into the AVX2 build only, and used only where the
// processor can run it (nnue_avx512_usable).
constexpr bool has_avx512_code = has_avx2;

enum class nnue_form { scalar, sse2, avx2, avx512 };
// The form this build's switches give.
constexpr nnue_form nnue_build_form = has_avx2   ? nnue_form::avx2
                                      : has_sse2 ? nnue_form::sse2
                                                 : nnue_form::scalar;
// Whether this processor has AVX-512 BW with the operating system saving its registers
// (cpuid and xgetbv, read once). Always false outside the AVX2 build.
bool nnue_avx512_usable();
// Whether this build on this processor can run the form (tests compare every one it can).
inline bool nnue_form_available(nnue_form f) {
  return f == nnue_form::scalar || (f == nnue_form::sse2 && has_sse2) ||
         (f == nnue_form::avx2 && has_avx2) || (f == nnue_form::avx512 && nnue_avx512_usable());
}
// The form the engine evaluates with: AVX-512 where usable, else the build's.
nnue_form nnue_run_form();
const char* nnue_form_name(nnue_form f);

// A score from the network is held this far inside the range where mate and tablebase
// scores live, whatever the network says.
constexpr int NNUE_SCORE_LIMIT = 20000;

// A file's weights beyond NNUE_FT_MAX and NNUE_OUT_MAX (eval/nnue_format.h) are refused:
// within them the int16 accumulators and products cannot overflow and the output sum is
// exact, so every kernel form gives the same result.
struct nnue_net_t {
  alignas(64) i16 ft_weight[NNUE_INPUTS * NNUE_MAX_HIDDEN];  // feature f's row at f * hidden
  alignas(64) i16 ft_bias[NNUE_MAX_HIDDEN];
  alignas(64) i16 out_weight[NNUE_MAX_BUCKETS * 2 * NNUE_MAX_HIDDEN];  // bucket b at b * 2 * hidden
  i32 out_bias[NNUE_MAX_BUCKETS];
  int hidden;
  int buckets;
  bool mirrored;
  i32 eval_scale;
  nnue_activation activation;
  char name[NNUE_NAME_BYTES + 1];  // 0-terminated
};

// The first layer's units for both perspectives, by colour (WHITE, BLACK); the first
// `hidden` of each are used.
struct alignas(64) nnue_accumulator_t {
  i16 v[2][NNUE_MAX_HIDDEN];
};

// The network the engine evaluates with, and whether it is used: the "Use NNUE" option
// with a network loaded. Both change only while no search runs.
extern nnue_net_t nnue_net;
extern std::atomic<bool> nnue_active;
inline bool nnue_in_use() { return nnue_active.load(std::memory_order_relaxed); }

// The changes of one move to the board: pieces (code, square) taken off and put on.
// Castling moves two pieces, a capture removes two: never more than four of each.
struct nnue_delta_t {
  u8 removed_code[4], removed_sq[4];
  u8 added_code[4], added_sq[4];
  int removed, added;
};

// Whether the perspective sees the board mirrored in this position.
inline bool nnue_side_mirrors(const nnue_net_t& net, const position_t* pos, int perspective) {
  return net.mirrored && nnue_king_mirrors(pos->k_sq[perspective]);
}
inline int nnue_position_bucket(const nnue_net_t& net, const position_t* pos) {
  return nnue_bucket(_popcnt(pos->occ[WHITE] | pos->occ[BLACK]), net.buckets);
}

// The AVX-512 kernels (eval/nnue_avx512.cpp), out of line because only their own file is
// compiled for that instruction set.
void nnue_avx512_apply_rows(int hidden, const i16* base, const i16* const* add, int n_add,
                            const i16* const* sub, int n_sub, i16* out);
i64 nnue_avx512_side_sum(int hidden, const i16* acc, const i16* w, bool squared);

namespace nnue_detail {

inline const i16* row(const nnue_net_t& net, int hidden, int perspective, int code, int sq,
                      bool mirrored) {
  const int f = nnue_feature(perspective, colour_of(code), type_of(code), sq, mirrored);
  return &net.ft_weight[std::size_t(f) * std::size_t(hidden)];
}

// out = base + the added rows - the removed rows, unit by unit, wrapping in int16 like
// the vector instructions do (the weight limits keep real positions far from wrapping).
// out may be base. A and S, when not -1, are n_add and n_sub known at compile time.
template <nnue_form F, int A, int S>
inline void apply_rows_n(int hidden, const i16* base, const i16* const* add, int n_add,
                         const i16* const* sub, int n_sub, i16* out) {
  if constexpr (A >= 0) n_add = A;
  if constexpr (S >= 0) n_sub = S;
  if constexpr (F == nnue_form::avx512 && has_avx512_code) {
    nnue_avx512_apply_rows(hidden, base, add, n_add, sub, n_sub, out);
  } else if constexpr (F == nnue_form::avx2 && has_avx2) {
#if defined(__AVX2__)
    for (int j = 0; j < hidden; j += 16) {
      __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(base + j));
      for (int i = 0; i < n_add; ++i)
        x = _mm256_add_epi16(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(add[i] + j)));
      for (int i = 0; i < n_sub; ++i)
        x = _mm256_sub_epi16(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(sub[i] + j)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(out + j), x);
    }
#endif
  } else if constexpr (F == nnue_form::sse2 && has_sse2) {
#if defined(__SSE2__)
    for (int j = 0; j < hidden; j += 8) {
      __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(base + j));
      for (int i = 0; i < n_add; ++i)
        x = _mm_add_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(add[i] + j)));
      for (int i = 0; i < n_sub; ++i)
        x = _mm_sub_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(sub[i] + j)));
      _mm_store_si128(reinterpret_cast<__m128i*>(out + j), x);
    }
#endif
  } else {
    for (int j = 0; j < hidden; ++j) {
      int x = base[j];
      for (int i = 0; i < n_add; ++i) x += add[i][j];
      for (int i = 0; i < n_sub; ++i) x -= sub[i][j];
      out[j] = i16(x);
    }
  }
}

// A move's update comes in three shapes, a quiet move, a capture and castling; with their
// counts fixed the loops over the rows unroll and leave one pass over the units.
template <nnue_form F>
inline void apply_rows(int hidden, const i16* base, const i16* const* add, int n_add,
                       const i16* const* sub, int n_sub, i16* out) {
  if (n_add == 1 && n_sub == 1)
    apply_rows_n<F, 1, 1>(hidden, base, add, n_add, sub, n_sub, out);
  else if (n_add == 1 && n_sub == 2)
    apply_rows_n<F, 1, 2>(hidden, base, add, n_add, sub, n_sub, out);
  else if (n_add == 2 && n_sub == 2)
    apply_rows_n<F, 2, 2>(hidden, base, add, n_add, sub, n_sub, out);
  else
    apply_rows_n<F, -1, -1>(hidden, base, add, n_add, sub, n_sub, out);
}

#if defined(__AVX2__)
inline i32 hsum(__m256i x) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
  return _mm_cvtsi128_si32(s);
}
#endif
#if defined(__SSE2__)
inline i32 hsum(__m128i s) {
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
  return _mm_cvtsi128_si32(s);
}
#endif

// One side's units into the output, exactly: sum_j v * w[j] with v = clamp(acc[j], 0, QA),
// or with Squared sum_j v * v * w[j]. v * w fits in int16 (the output weight limit), so the
// squared vector forms take it with one 16-bit multiply and multiply-add it with v into
// int32 lanes. A block of NNUE_SUM_BLOCK units fits in int32 even after the lanes are
// added up; the blocks' totals are added in int64.
template <nnue_form F, bool Squared>
inline i64 side_sum(int hidden, const i16* acc, const i16* w) {
  if constexpr (F == nnue_form::avx512 && has_avx512_code) {
    return nnue_avx512_side_sum(hidden, acc, w, Squared);
  } else if constexpr (F == nnue_form::avx2 && has_avx2) {
#if defined(__AVX2__)
    const __m256i zero = _mm256_setzero_si256();
    const __m256i qa = _mm256_set1_epi16(NNUE_QA);
    i64 total = 0;
    for (int block = 0; block < hidden; block += NNUE_SUM_BLOCK) {
      const int end = block + NNUE_SUM_BLOCK < hidden ? block + NNUE_SUM_BLOCK : hidden;
      __m256i sum = _mm256_setzero_si256();
      for (int j = block; j < end; j += 16) {
        __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(acc + j));
        x = _mm256_min_epi16(_mm256_max_epi16(x, zero), qa);
        const __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i*>(w + j));
        const __m256i term = Squared ? _mm256_madd_epi16(_mm256_mullo_epi16(x, y), x)
                                     : _mm256_madd_epi16(x, y);
        sum = _mm256_add_epi32(sum, term);
      }
      total += hsum(sum);
    }
    return total;
#endif
  } else if constexpr (F == nnue_form::sse2 && has_sse2) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i qa = _mm_set1_epi16(NNUE_QA);
    i64 total = 0;
    for (int block = 0; block < hidden; block += NNUE_SUM_BLOCK) {
      const int end = block + NNUE_SUM_BLOCK < hidden ? block + NNUE_SUM_BLOCK : hidden;
      __m128i sum = _mm_setzero_si128();
      for (int j = block; j < end; j += 8) {
        __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(acc + j));
        x = _mm_min_epi16(_mm_max_epi16(x, zero), qa);
        const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(w + j));
        const __m128i term = Squared ? _mm_madd_epi16(_mm_mullo_epi16(x, y), x)
                                     : _mm_madd_epi16(x, y);
        sum = _mm_add_epi32(sum, term);
      }
      total += hsum(sum);
    }
    return total;
#endif
  } else {
    i64 sum = 0;
    for (int j = 0; j < hidden; ++j) {
      const i64 x = acc[j] < 0 ? 0 : acc[j] > NNUE_QA ? NNUE_QA : acc[j];
      sum += (Squared ? x * x : x) * w[j];
    }
    return sum;
  }
}

}  // namespace nnue_detail

// The functions below take the net's width from the net, or, given H, as a constant: the
// search instantiates the common widths so that the kernels' loops have a known length.
template <int H>
inline int nnue_width(const nnue_net_t& net) {
  static_assert(H == 0 || nnue_playable_hidden(H));
  return H != 0 ? H : net.hidden;
}

// One perspective's units of the position from scratch: the bias plus the rows of every
// piece, as that side sees the board.
template <nnue_form F = nnue_build_form, int H = 0>
void nnue_refresh_side(const nnue_net_t& net, const position_t* pos, int perspective, i16* out) {
  const int hidden = nnue_width<H>(net);
  const bool mirrored = nnue_side_mirrors(net, pos, perspective);
  const i16* rows[64];
  int n = 0;
  for (u64 b = pos->occ[WHITE] | pos->occ[BLACK]; b != 0;) {
    const int sq = pop_lsb(b);
    rows[n++] = nnue_detail::row(net, hidden, perspective, pos->board[sq], sq, mirrored);
  }
  nnue_detail::apply_rows<F>(hidden, net.ft_bias, rows, n, nullptr, 0, out);
}

template <nnue_form F = nnue_build_form>
void nnue_refresh(const nnue_net_t& net, const position_t* pos, nnue_accumulator_t* acc) {
  for (int p = WHITE; p <= BLACK; ++p) nnue_refresh_side<F>(net, pos, p, acc->v[p]);
}

// One perspective's units after a move from its units before, by the move's changes;
// `mirrored` is how the side sees both boards (a move that flips it needs a refresh).
template <nnue_form F = nnue_build_form, int H = 0>
void nnue_update_side(const nnue_net_t& net, const i16* parent, const nnue_delta_t& d,
                      int perspective, bool mirrored, i16* child) {
  const int hidden = nnue_width<H>(net);
  const i16* add[4];
  const i16* sub[4];
  for (int i = 0; i < d.added; ++i)
    add[i] = nnue_detail::row(net, hidden, perspective, d.added_code[i], d.added_sq[i], mirrored);
  for (int i = 0; i < d.removed; ++i)
    sub[i] = nnue_detail::row(net, hidden, perspective, d.removed_code[i], d.removed_sq[i], mirrored);
  nnue_detail::apply_rows<F>(hidden, parent, add, d.added, sub, d.removed, child);
}

// The output sum before scaling, with the given bucket's weights: out_bias + both sides'
// activated units times their weights. The activation is the same for every call with a
// net, so the branch is predicted.
template <nnue_form F = nnue_build_form, int H = 0>
i64 nnue_output(const nnue_net_t& net, const nnue_accumulator_t& acc, int side, int bucket) {
  const int h = nnue_width<H>(net);
  const i16* w = &net.out_weight[std::size_t(bucket) * 2 * std::size_t(h)];
  if (net.activation == nnue_activation::screlu) {
    const i64 sum = nnue_detail::side_sum<F, true>(h, acc.v[side], w) +
                    nnue_detail::side_sum<F, true>(h, acc.v[side ^ 1], w + h);
    return i64(net.out_bias[bucket]) + sum / NNUE_QA;
  }
  return i64(net.out_bias[bucket]) + nnue_detail::side_sum<F, false>(h, acc.v[side], w) +
         nnue_detail::side_sum<F, false>(h, acc.v[side ^ 1], w + h);
}

// Centipawns for the side to move, as the format defines them, then held within
// +-NNUE_SCORE_LIMIT.
inline int nnue_scale(const nnue_net_t& net, i64 output) {
  const i64 cp = output * net.eval_scale / (NNUE_QA * NNUE_QB);
  return cp > NNUE_SCORE_LIMIT ? NNUE_SCORE_LIMIT : cp < -NNUE_SCORE_LIMIT ? -NNUE_SCORE_LIMIT : int(cp);
}

// The score of a position whose accumulator is acc.
template <nnue_form F = nnue_build_form, int H = 0>
int nnue_evaluate(const nnue_net_t& net, const nnue_accumulator_t& acc, const position_t* pos) {
  return nnue_scale(net, nnue_output<F, H>(net, acc, pos->side, nnue_position_bucket(net, pos)));
}

// The changes a move made from parent to child: the squares it can touch, compared. A null
// move changes nothing.
void nnue_move_delta(const position_t* parent, const position_t* child, nnue_delta_t* d);

// The search's side, with the engine's network. The state of each slot's accumulator is a
// byte of the search record (search/records.h marks it): which perspectives are computed,
// and whether the slot has no parent to be brought up to date from (a root, or a position
// replaced in place). 0 is a slot that follows from its parent's by its move.
constexpr u8 NNUE_WHITE_READY = 1, NNUE_BLACK_READY = 2, NNUE_NO_PARENT = 4;
constexpr u8 nnue_ready_bit(int perspective) { return perspective == WHITE ? NNUE_WHITE_READY : NNUE_BLACK_READY; }
// The current slot's accumulator, brought up to date (in a build with ORVANE_CHECKS,
// compared with a fresh one).
const nnue_accumulator_t& nnue_current_accumulator(const search_data_t* sd);
// The score of the record's current position with the engine's network.
int nnue_evaluate_current(const search_data_t* sd);

// Whether a network is loaded, and the "Use NNUE" option: the network is in use when both.
bool nnue_loaded();
void set_use_nnue(bool on);
bool use_nnue_option();

// Reads a network image into *net; nullptr on success, else why it was refused. Every
// size is checked before it is used; nothing is read outside [data, data + size).
const char* nnue_read(const unsigned char* data, std::size_t size, nnue_net_t* net);
// The file at the path, read whole (up to the size the longest playable one has, plus one
// byte to tell a longer file).
const char* nnue_read_file(const char* path, nnue_net_t* net);
// The network built into the program.
const char* nnue_read_embedded(nnue_net_t* net);
// Makes *net the engine's network (it must have been read successfully).
void nnue_install(const nnue_net_t& net);

}  // namespace orvane
