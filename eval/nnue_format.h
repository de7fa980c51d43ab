// The network file: what the trainer's quantiser writes and the engine reads, field by
// field in little-endian order, so that neither side depends on a struct's padding. The
// one reader and the one writer of it are declared at the end of this file and live in
// eval/nnue_format.cpp; the engine and the trainer both use them.
//
// Header (nnue_header_bytes(version) bytes):
//   char magic[8]         NNUE_MAGIC
//   u32  version          1, 2 or 3 (NNUE_VERSION_CRELU, _ACTIVATION, _LAYOUT)
//   u32  inputs           NNUE_INPUTS
//   u32  hidden           H, units per side: 1 to NNUE_FORMAT_MAX_HIDDEN (the engine plays
//                         fewer, see nnue_playable_hidden in eval/nnue.h)
//   u32  qa, qb           NNUE_QA, NNUE_QB: the first layer's and the output's scales
//   i32  eval_scale       centipawns per unit of the network's float output (the fitted K),
//                         positive
//   u32  payload_bytes    size of what follows the header: nnue_payload_bytes(H, B)
//   u32  checksum         nnue_checksum of the payload
//   char name[32]         0-padded, e.g. "orvane-gen1"
//   u32  activation       from version 2: 0 CReLU, 1 SCReLU (nnue_activation); a version 1
//                         file is CReLU
//   u32  buckets          version 3: B output buckets, 1 or NNUE_MAX_BUCKETS; before, 1
//   u32  flags            version 3: bit 0 NNUE_FLAG_MIRRORED, the other bits 0; before, 0
// Payload:
//   i16 ft_weight[NNUE_INPUTS][H]   feature-major: unit j of feature f at f * H + j
//   i16 ft_bias[H]
//   i16 out_weight[B][2 * H]        per bucket, the side to move's units first, then the
//                                   other side's
//   i32 out_bias[B]                 on the scale of the output sum, NNUE_QA * NNUE_QB
// With one bucket and no flag the payload is the same as versions 1 and 2 have.
//
// Inputs: a piece of colour c and type t on square s, seen from perspective p, is input
// nnue_feature(p, c, t, s, m). The board is turned top to bottom for black, so that each
// side sees its own pieces from below. With NNUE_FLAG_MIRRORED, a perspective whose own
// king stands on files e to h also sees the board turned left to right (m true), so that
// its king is always on files a to d; without the flag m is false.
//
// Evaluation in centipawns, side to move's view. The bucket is
//   b = B == 1 ? 0 : min((pieces on the board - 2) / 4, B - 1)    (kings counted)
// and with v(x) = clamp(x, 0, NNUE_QA) over the 2H units u_j with weights w_j (the side
// to move's acc[j] with out_weight[b][j], then the other side's with out_weight[b][H + j]):
//   CReLU:   sum = out_bias[b] + S,        S = sum_j v(u_j) * w_j
//   SCReLU:  sum = out_bias[b] + S / QA,   S = sum_j v(u_j) * v(u_j) * w_j
//            (the float x^2 * w is on the scale QA^2 * QB, and dividing by QA puts it on
//            the bias's QA * QB)
//   cp  = (sum * eval_scale) / (NNUE_QA * NNUE_QB)
// S, sum and cp are exact integers (64 bits hold them at every width the format allows),
// and both divisions truncate towards zero, as C++'s integer division does. An
// accumulator unit is ft_bias plus the ft_weight rows of the perspective's active inputs,
// in int16 (the limits below keep it from wrapping).
//
// Integer ranges, which let every kernel form give the same bits: the trainer keeps the
// float first-layer weights and biases within +-NNUE_FT_LIMIT and the output weights within
// +-NNUE_OUT_LIMIT, so after rounding |ft| <= NNUE_FT_MAX and |w| <= NNUE_OUT_MAX. Then a
// unit of 32 rows plus the bias fits int16, v * w fits int16, and one SCReLU term
// v * v * w is at most 255 * 255 * 127; NNUE_SUM_BLOCK such terms (1.06e9) still fit in
// int32. The kernels sum each block of NNUE_SUM_BLOCK units in int32 lanes and add the
// blocks' totals in int64: S is then exact whatever the width or the order of the adds.
// (Versions 1 and 2 summed in int32 without blocks, which was exact only up to about 130
// units; the exact S is the same value wherever that held, so their files read the same.)
//
// Quantisation, the trainer's side: ft_weight and ft_bias round(x * NNUE_QA), out_weight
// round(x * NNUE_QB), out_bias round(x * NNUE_QA * NNUE_QB), eval_scale round(K), each
// rounded to nearest with halves away from zero (std::lround).
#pragma once

#include <cstddef>
#include <vector>

#include "board/types.h"

namespace orvane {

constexpr char NNUE_MAGIC[8] = {'O', 'R', 'V', 'N', 'E', 'T', '0', '1'};
// Version 1 has no activation field and is always CReLU; version 2 names the activation;
// version 3 adds the output buckets and the flags. The writer takes the lowest version
// that can say what a net is (nnue_version_for), so that older readers keep reading the
// nets they can play.
constexpr u32 NNUE_VERSION_CRELU = 1;
constexpr u32 NNUE_VERSION_ACTIVATION = 2;
constexpr u32 NNUE_VERSION_LAYOUT = 3;
enum class nnue_activation : u32 { crelu = 0, screlu = 1 };
constexpr u32 NNUE_ACTIVATION_COUNT = 2;
constexpr int NNUE_INPUTS = 768;
constexpr int NNUE_QA = 255;
constexpr int NNUE_QB = 64;
constexpr double NNUE_FT_LIMIT = 1.98;
constexpr double NNUE_OUT_LIMIT = 1.98;
constexpr int NNUE_FT_MAX = int(NNUE_FT_LIMIT * NNUE_QA) + 1;
constexpr int NNUE_OUT_MAX = int(NNUE_OUT_LIMIT * NNUE_QB) + 1;
constexpr int NNUE_MAX_BUCKETS = 8;
constexpr u32 NNUE_FLAG_MIRRORED = 1;
constexpr u32 NNUE_KNOWN_FLAGS = NNUE_FLAG_MIRRORED;
constexpr int NNUE_FORMAT_MAX_HIDDEN = 4096;
constexpr int NNUE_SUM_BLOCK = 128;
constexpr std::size_t NNUE_NAME_BYTES = 32;

static_assert(33 * NNUE_FT_MAX <= 32767, "a full board's accumulator must fit in int16");
static_assert(NNUE_QA * NNUE_OUT_MAX <= 32767, "a clipped unit times a weight must fit in int16");
static_assert(i64(NNUE_QA) * NNUE_QA * NNUE_OUT_MAX * NNUE_SUM_BLOCK <= 2147483647,
              "a block of squared terms must fit in int32");

// The version 1 header; version 2 adds the activation after the name, version 3 the
// buckets and the flags after that.
constexpr std::size_t NNUE_HEADER_BYTES = 8 + 4 * 8 + NNUE_NAME_BYTES;
constexpr std::size_t NNUE_MAX_HEADER_BYTES = NNUE_HEADER_BYTES + 12;
constexpr std::size_t nnue_header_bytes(u32 version) {
  return version >= NNUE_VERSION_LAYOUT       ? NNUE_HEADER_BYTES + 12
         : version >= NNUE_VERSION_ACTIVATION ? NNUE_HEADER_BYTES + 4
                                              : NNUE_HEADER_BYTES;
}
constexpr u32 nnue_version_for(nnue_activation a, int buckets = 1, bool mirrored = false) {
  if (buckets != 1 || mirrored) return NNUE_VERSION_LAYOUT;
  return a == nnue_activation::crelu ? NNUE_VERSION_CRELU : NNUE_VERSION_ACTIVATION;
}
constexpr const char* nnue_activation_name(nnue_activation a) {
  return a == nnue_activation::screlu ? "screlu" : "crelu";
}

constexpr std::size_t nnue_payload_bytes(int hidden, int buckets = 1) {
  return std::size_t(NNUE_INPUTS) * hidden * 2 + std::size_t(hidden) * 2 +
         std::size_t(buckets) * (std::size_t(2 * hidden) * 2 + 4);
}

// The input of a piece of colour `colour` and type `type` (PAWN..KING) on square `sq`
// (this engine's numbering, a8 = 0 .. h1 = 63), seen from `perspective`, "own" pieces
// first; `mirrored` turns the board left to right as well.
constexpr int nnue_feature(int perspective, int colour, int type, int sq, bool mirrored = false) {
  const int relative_sq = (perspective == WHITE ? sq : sq ^ 56) ^ (mirrored ? 7 : 0);
  const int side = colour == perspective ? 0 : 1;
  return side * 384 + type * 64 + relative_sq;
}
// Whether a perspective whose king stands on king_sq sees the board mirrored, in a net
// with NNUE_FLAG_MIRRORED: its king on files e to h.
constexpr bool nnue_king_mirrors(int king_sq) { return (king_sq & 7) >= 4; }
// The output bucket of a position with `pieces` pieces on the board, kings included.
constexpr int nnue_bucket(int pieces, int buckets) {
  if (buckets <= 1) return 0;
  const int b = pieces < 2 ? 0 : (pieces - 2) / 4;
  return b < buckets - 1 ? b : buckets - 1;
}

// FNV-1a over the payload: a flipped or truncated byte changes it.
constexpr u32 nnue_checksum(const unsigned char* data, std::size_t size) {
  u32 h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 16777619u;
  }
  return h;
}

// What a header says, once read and checked (or what the writer is to write). The scales
// and the input count are the format's constants, so they have no field.
struct nnue_header_t {
  u32 version = NNUE_VERSION_CRELU;
  int hidden = 0;
  i32 eval_scale = 0;
  nnue_activation activation = nnue_activation::crelu;
  int buckets = 1;
  bool mirrored = false;
  char name[NNUE_NAME_BYTES + 1] = {};  // 0-terminated; read: printable ASCII, '?' for others
  u32 payload_bytes = 0;                 // read only; the writer computes it
  u32 checksum = 0;                      // read only
};

// The weights of a net in the payload's order and sizes (ft_weight NNUE_INPUTS * H,
// ft_bias H, out_weight B * 2H, out_bias B), for the writer to take...
struct nnue_weights_view_t {
  const i16* ft_weight;
  const i16* ft_bias;
  const i16* out_weight;
  const i32* out_bias;
};
// ...and for the reader to fill.
struct nnue_weights_slots_t {
  i16* ft_weight;
  i16* ft_bias;
  i16* out_weight;
  i32* out_bias;
};

// Reading an image [data, data + size) in three steps, each nullptr when it passes, else
// the reason (text that stays valid until the thread's next refusal). Nothing is read
// outside the image.
// 1. The header: magic, version, every field against the format (not yet the payload and
//    its size), so that a reader can refuse a net it cannot play before looking further.
const char* nnue_parse_header(const unsigned char* data, std::size_t size, nnue_header_t* h);
// 2. The payload's size field and the image's size against the header's width and
//    buckets, and the payload's checksum.
const char* nnue_check_payload(const unsigned char* data, std::size_t size, const nnue_header_t& h);
// 3. The weights into the slots, refusing any beyond NNUE_FT_MAX or NNUE_OUT_MAX.
const char* nnue_read_payload(const unsigned char* data, const nnue_header_t& h,
                              const nnue_weights_slots_t& out);

// The whole file: h's version (nnue_version_for gives the least one that can hold the
// net), width, buckets, flag, activation, eval_scale and name, then the payload with its
// size and checksum.
std::vector<unsigned char> nnue_image(const nnue_header_t& h, const nnue_weights_view_t& w);

}  // namespace orvane
