// The network file: what the trainer's quantiser writes and the engine reads, field by
// field in little-endian order, so that neither side depends on a struct's padding.
//
// Header (nnue_header_bytes(version) bytes):
//   char magic[8]         NNUE_MAGIC
//   u32  version          1 or 2 (NNUE_VERSION_CRELU, NNUE_VERSION_ACTIVATION)
//   u32  inputs           NNUE_INPUTS
//   u32  hidden           H, units per side
//   u32  qa, qb           NNUE_QA, NNUE_QB: the first layer's and the output's scales
//   i32  eval_scale       centipawns per unit of the network's float output (the fitted K)
//   u32  payload_bytes    size of what follows the header
//   u32  checksum         nnue_checksum of the payload
//   char name[32]         0-padded, e.g. "orvane-gen1"
//   u32  activation       version 2 only: 0 CReLU, 1 SCReLU (nnue_activation); a version 1
//                         file is CReLU
// Payload:
//   i16 ft_weight[NNUE_INPUTS][H]   feature-major: unit j of feature f at f * H + j
//   i16 ft_bias[H]
//   i16 out_weight[2 * H]           the side to move's units first, then the other side's
//   i32 out_bias                    on the scale of the output sum, NNUE_QA * NNUE_QB
//
// Evaluation in centipawns, side to move's view, with v(x) = clamp(x, 0, NNUE_QA) and
// u_j, w_j over the 2H units (the side to move's acc[j] with w[j], then the other side's
// with w[H + j]):
//   CReLU:   sum = out_bias + sum_j v(u_j) * w_j
//   SCReLU:  sum = out_bias + (sum_j v(u_j) * v(u_j) * w_j) / NNUE_QA
//            (the inner sum exact in int32, then one truncating division: the float
//            x^2 * w is on the scale QA^2 * QB, and dividing by QA puts it on the
//            bias's QA * QB)
//   cp  = (i64(sum) * eval_scale) / (NNUE_QA * NNUE_QB)     (truncating division)
// where acc_side = ft_bias + the ft_weight rows of the side's active features. Truncating
// is towards zero, as C++'s integer division does.
//
// The trainer keeps the float first-layer weights and biases within +-NNUE_FT_LIMIT and
// the output weights within +-NNUE_OUT_LIMIT, so that no int16 sum of at most 32 active
// rows, no int16 product v * w, and no int32 sum of v * v * w over 2H units can overflow.
#pragma once

#include <cstddef>

#include "board/types.h"

namespace orvane {

constexpr char NNUE_MAGIC[8] = {'O', 'R', 'V', 'N', 'E', 'T', '0', '1'};
// Version 1 has no activation field and is always CReLU; version 2 names the activation.
// The trainer writes version 1 for CReLU nets, so that those stay readable everywhere.
constexpr u32 NNUE_VERSION_CRELU = 1;
constexpr u32 NNUE_VERSION_ACTIVATION = 2;
enum class nnue_activation : u32 { crelu = 0, screlu = 1 };
constexpr u32 NNUE_ACTIVATION_COUNT = 2;
constexpr int NNUE_INPUTS = 768;
constexpr int NNUE_QA = 255;
constexpr int NNUE_QB = 64;
constexpr double NNUE_FT_LIMIT = 1.98;
constexpr double NNUE_OUT_LIMIT = 1.98;
constexpr std::size_t NNUE_NAME_BYTES = 32;
// The version 1 header; version 2 adds the activation after the name.
constexpr std::size_t NNUE_HEADER_BYTES = 8 + 4 * 8 + NNUE_NAME_BYTES;
constexpr std::size_t nnue_header_bytes(u32 version) {
  return version >= NNUE_VERSION_ACTIVATION ? NNUE_HEADER_BYTES + 4 : NNUE_HEADER_BYTES;
}
constexpr u32 nnue_version_for(nnue_activation a) {
  return a == nnue_activation::crelu ? NNUE_VERSION_CRELU : NNUE_VERSION_ACTIVATION;
}
constexpr const char* nnue_activation_name(nnue_activation a) {
  return a == nnue_activation::screlu ? "screlu" : "crelu";
}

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
