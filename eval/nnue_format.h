// The network file: what the trainer's quantiser writes and the engine reads, field by
// field in little-endian order, so that neither side depends on a struct's padding.
//
// Header (NNUE_HEADER_BYTES bytes):
//   char magic[8]         NNUE_MAGIC
//   u32  version          NNUE_VERSION
//   u32  inputs           NNUE_INPUTS
//   u32  hidden           H, units per side
//   u32  qa, qb           NNUE_QA, NNUE_QB: the first layer's and the output's scales
//   i32  eval_scale       centipawns per unit of the network's float output (the fitted K)
//   u32  payload_bytes    size of what follows the header
//   u32  checksum         nnue_checksum of the payload
//   char name[32]         0-padded, e.g. "orvane-gen1"
// Payload:
//   i16 ft_weight[NNUE_INPUTS][H]   feature-major: unit j of feature f at f * H + j
//   i16 ft_bias[H]
//   i16 out_weight[2 * H]           the side to move's units first, then the other side's
//   i32 out_bias                    on the scale of the output sum, NNUE_QA * NNUE_QB
//
// Evaluation in centipawns, side to move's view, with crelu(x) = clamp(x, 0, NNUE_QA):
//   sum = out_bias + sum_j crelu(acc_us[j]) * w[j] + crelu(acc_them[j]) * w[H + j]
//   cp  = (i64(sum) * eval_scale) / (NNUE_QA * NNUE_QB)     (truncating division)
// where acc_side = ft_bias + the ft_weight rows of the side's active features.
//
// The trainer keeps the float first-layer weights and biases within +-NNUE_FT_LIMIT and
// the output weights within +-NNUE_OUT_LIMIT, so that no int16 sum of at most 32 active
// rows, and no int16 product crelu * w, can overflow.
#pragma once

#include <cstddef>

#include "board/types.h"

namespace orvane {

constexpr char NNUE_MAGIC[8] = {'O', 'R', 'V', 'N', 'E', 'T', '0', '1'};
constexpr u32 NNUE_VERSION = 1;
constexpr int NNUE_INPUTS = 768;
constexpr int NNUE_QA = 255;
constexpr int NNUE_QB = 64;
constexpr double NNUE_FT_LIMIT = 1.98;
constexpr double NNUE_OUT_LIMIT = 1.98;
constexpr std::size_t NNUE_NAME_BYTES = 32;
constexpr std::size_t NNUE_HEADER_BYTES = 8 + 4 * 8 + NNUE_NAME_BYTES;

constexpr std::size_t nnue_payload_bytes(int hidden) {
  return std::size_t(NNUE_INPUTS) * hidden * 2 + std::size_t(hidden) * 2 +
         std::size_t(2 * hidden) * 2 + 4;
}

// The input of a piece of colour `colour` and type `type` (PAWN..KING) on square `sq`
// (this engine's numbering, a8 = 0 .. h1 = 63), seen from `perspective`: the board is
// mirrored top to bottom for black, so that each side sees its own pieces from below, and
// "own" pieces come first.
constexpr int nnue_feature(int perspective, int colour, int type, int sq) {
  const int relative_sq = perspective == WHITE ? sq : sq ^ 56;
  const int side = colour == perspective ? 0 : 1;
  return side * 384 + type * 64 + relative_sq;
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

}  // namespace orvane
