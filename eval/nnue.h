// The network evaluation: a first layer of NNUE_HIDDEN units per side, kept as an
// accumulator that every move updates by the rows of the features it adds and removes,
// and one output neuron over both sides' clipped units. The file format and the exact
// integer formula are in eval/nnue_format.h.
//
// The kernels come in three forms that give the same bits: a plain scalar one (the
// reference, compiled into every build so that tests can compare), SSE2 and AVX2. The
// build's compiler switches decide which one the engine runs, as has_pext does for the
// slider lookups.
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

// Units per side. Any multiple of 16 works: AVX2 handles 16 units at a time.
constexpr int NNUE_HIDDEN = 128;
static_assert(NNUE_HIDDEN % 16 == 0, "the vector kernels work on 16 units at a time");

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

// A form the build cannot run falls back to the scalar one.
enum class nnue_form { scalar, sse2, avx2 };
// The form this build runs.
constexpr nnue_form nnue_build_form = has_avx2   ? nnue_form::avx2
                                      : has_sse2 ? nnue_form::sse2
                                                 : nnue_form::scalar;
// Whether this build can run the form at all (tests compare every one it can).
constexpr bool nnue_form_available(nnue_form f) {
  return f == nnue_form::scalar || (f == nnue_form::sse2 && has_sse2) ||
         (f == nnue_form::avx2 && has_avx2);
}
const char* nnue_form_name(nnue_form f);

// A score from the network is held this far inside the range where mate and tablebase
// scores live, whatever the network says.
constexpr int NNUE_SCORE_LIMIT = 20000;

// The largest magnitudes the quantised weights can take when the trainer keeps the float
// weights within the format's limits (rounding may add one). A file beyond them is refused:
// within them no int16 sum of 32 rows plus the bias and no int32 output sum can overflow,
// so every kernel form gives the same result.
// SCReLU's v * v * w over all 2H units is summed in int32 lanes without widening.
static_assert(i64(NNUE_QA) * NNUE_QA * NNUE_OUT_MAX * 2 * NNUE_HIDDEN <= 2147483647,
              "the squared units' output sum must fit in int32");

struct nnue_net_t {
  alignas(64) i16 ft_weight[NNUE_INPUTS * NNUE_HIDDEN];  // feature-major
  alignas(64) i16 ft_bias[NNUE_HIDDEN];
  alignas(64) i16 out_weight[2 * NNUE_HIDDEN];  // the side to move's units first
  i32 out_bias;
  i32 eval_scale;
  nnue_activation activation;
  char name[NNUE_NAME_BYTES + 1];  // 0-terminated
};

// The first layer's units for both perspectives, by colour (WHITE, BLACK).
struct alignas(64) nnue_accumulator_t {
  i16 v[2][NNUE_HIDDEN];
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

namespace nnue_detail {

inline const i16* row(const nnue_net_t& net, int perspective, int code, int sq) {
  return &net.ft_weight[std::size_t(nnue_feature(perspective, colour_of(code), type_of(code), sq)) *
                        NNUE_HIDDEN];
}

// out = base + the added rows - the removed rows, unit by unit, wrapping in int16 like
// the vector instructions do (the weight limits keep real positions far from wrapping).
template <nnue_form F>
inline void apply_rows(const i16* base, const i16* const* add, int n_add, const i16* const* sub,
                       int n_sub, i16* out) {
  if constexpr (F == nnue_form::avx2 && has_avx2) {
#if defined(__AVX2__)
    for (int j = 0; j < NNUE_HIDDEN; j += 16) {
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
    for (int j = 0; j < NNUE_HIDDEN; j += 8) {
      __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(base + j));
      for (int i = 0; i < n_add; ++i)
        x = _mm_add_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(add[i] + j)));
      for (int i = 0; i < n_sub; ++i)
        x = _mm_sub_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(sub[i] + j)));
      _mm_store_si128(reinterpret_cast<__m128i*>(out + j), x);
    }
#endif
  } else {
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
      int x = base[j];
      for (int i = 0; i < n_add; ++i) x += add[i][j];
      for (int i = 0; i < n_sub; ++i) x -= sub[i][j];
      out[j] = i16(x);
    }
  }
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

// One side's units into the output: sum_j v * w[j] with v = clamp(acc[j], 0, QA), or with
// Squared sum_j v * v * w[j]. v * w fits in int16 (the output weight limit), so the squared
// vector forms take it with one 16-bit multiply and multiply-add it with v into int32
// lanes, exactly as the scalar form sums it.
template <nnue_form F, bool Squared>
inline i32 side_dot(const i16* acc, const i16* w) {
  if constexpr (F == nnue_form::avx2 && has_avx2) {
#if defined(__AVX2__)
    const __m256i zero = _mm256_setzero_si256();
    const __m256i qa = _mm256_set1_epi16(NNUE_QA);
    __m256i sum = _mm256_setzero_si256();
    for (int j = 0; j < NNUE_HIDDEN; j += 16) {
      __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(acc + j));
      x = _mm256_min_epi16(_mm256_max_epi16(x, zero), qa);
      const __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i*>(w + j));
      const __m256i term = Squared ? _mm256_madd_epi16(_mm256_mullo_epi16(x, y), x)
                                   : _mm256_madd_epi16(x, y);
      sum = _mm256_add_epi32(sum, term);
    }
    return hsum(sum);
#endif
  } else if constexpr (F == nnue_form::sse2 && has_sse2) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i qa = _mm_set1_epi16(NNUE_QA);
    __m128i sum = _mm_setzero_si128();
    for (int j = 0; j < NNUE_HIDDEN; j += 8) {
      __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(acc + j));
      x = _mm_min_epi16(_mm_max_epi16(x, zero), qa);
      const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(w + j));
      const __m128i term = Squared ? _mm_madd_epi16(_mm_mullo_epi16(x, y), x)
                                   : _mm_madd_epi16(x, y);
      sum = _mm_add_epi32(sum, term);
    }
    return hsum(sum);
#endif
  } else {
    i32 sum = 0;
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
      const int x = acc[j] < 0 ? 0 : acc[j] > NNUE_QA ? NNUE_QA : acc[j];
      sum += (Squared ? x * x : x) * w[j];
    }
    return sum;
  }
}

}  // namespace nnue_detail

// The accumulator of the position from scratch: the bias plus the rows of every piece.
template <nnue_form F = nnue_build_form>
void nnue_refresh(const nnue_net_t& net, const position_t* pos, nnue_accumulator_t* acc) {
  const i16* rows[2][64];
  int n = 0;
  for (u64 b = pos->occ[WHITE] | pos->occ[BLACK]; b != 0;) {
    const int sq = pop_lsb(b);
    const int code = pos->board[sq];
    rows[WHITE][n] = nnue_detail::row(net, WHITE, code, sq);
    rows[BLACK][n] = nnue_detail::row(net, BLACK, code, sq);
    ++n;
  }
  for (int p = WHITE; p <= BLACK; ++p)
    nnue_detail::apply_rows<F>(net.ft_bias, rows[p], n, nullptr, 0, acc->v[p]);
}

// The child's accumulator from the parent's and the move's changes.
template <nnue_form F = nnue_build_form>
void nnue_update(const nnue_net_t& net, const nnue_accumulator_t& parent, const nnue_delta_t& d,
                 nnue_accumulator_t* child) {
  for (int p = WHITE; p <= BLACK; ++p) {
    const i16* add[4];
    const i16* sub[4];
    for (int i = 0; i < d.added; ++i) add[i] = nnue_detail::row(net, p, d.added_code[i], d.added_sq[i]);
    for (int i = 0; i < d.removed; ++i)
      sub[i] = nnue_detail::row(net, p, d.removed_code[i], d.removed_sq[i]);
    nnue_detail::apply_rows<F>(parent.v[p], add, d.added, sub, d.removed, child->v[p]);
  }
}

// The output sum before scaling: out_bias + both sides' activated units times their
// weights. The activation is the same for every call with a net, so the branch is
// predicted.
template <nnue_form F = nnue_build_form>
i64 nnue_output(const nnue_net_t& net, const nnue_accumulator_t& acc, int side) {
  if (net.activation == nnue_activation::screlu) {
    const i32 sum = nnue_detail::side_dot<F, true>(acc.v[side], net.out_weight) +
                    nnue_detail::side_dot<F, true>(acc.v[side ^ 1], net.out_weight + NNUE_HIDDEN);
    return i64(net.out_bias) + sum / NNUE_QA;
  }
  return i64(net.out_bias) + nnue_detail::side_dot<F, false>(acc.v[side], net.out_weight) +
         nnue_detail::side_dot<F, false>(acc.v[side ^ 1], net.out_weight + NNUE_HIDDEN);
}

// Centipawns for the side to move, as the format defines them, then held within
// +-NNUE_SCORE_LIMIT.
inline int nnue_scale(const nnue_net_t& net, i64 output) {
  const i64 cp = output * net.eval_scale / (NNUE_QA * NNUE_QB);
  return cp > NNUE_SCORE_LIMIT ? NNUE_SCORE_LIMIT : cp < -NNUE_SCORE_LIMIT ? -NNUE_SCORE_LIMIT : int(cp);
}

template <nnue_form F = nnue_build_form>
int nnue_evaluate(const nnue_net_t& net, const nnue_accumulator_t& acc, int side) {
  return nnue_scale(net, nnue_output<F>(net, acc, side));
}

// The changes a move made from parent to child: the squares it can touch, compared.
void nnue_move_delta(const position_t* parent, const position_t* child, nnue_delta_t* d);

// The search's side, with the engine's network: the accumulator of the record's current
// slot from its parent's, after make_move has filled the slot (and, in a build with
// ORVANE_CHECKS, compared with a fresh one); and from scratch, for a root.
void nnue_make(search_data_t* sd);
void nnue_refresh_current(search_data_t* sd);
// The score of the record's current position with the engine's network.
int nnue_evaluate_current(const search_data_t* sd);

// Whether a network is loaded, and the "Use NNUE" option: the network is in use when both.
bool nnue_loaded();
void set_use_nnue(bool on);
bool use_nnue_option();

// Reads a network image into *net; nullptr on success, else why it was refused. Every
// size is checked before it is used; nothing is read outside [data, data + size).
const char* nnue_read(const unsigned char* data, std::size_t size, nnue_net_t* net);
// The file at the path, read whole (up to the size the longest valid one has, plus one byte to
// tell a longer file).
const char* nnue_read_file(const char* path, nnue_net_t* net);
// The network built into the program.
const char* nnue_read_embedded(nnue_net_t* net);
// Makes *net the engine's network (it must have been read successfully).
void nnue_install(const nnue_net_t& net);

}  // namespace orvane
