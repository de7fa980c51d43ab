// The network as the trainer sees it: the float weights it fits, the quantised weights of
// the file eval/nnue_format.h describes, and the evaluation of both.
//
// For each side the NNUE_INPUTS inputs feed H hidden units with weights shared by both
// perspectives; each unit is clipped to [0, 1] (CReLU) or clipped and squared (SCReLU,
// clamp(x, 0, 1)^2), and the side to move's units, then the other side's, feed one
// output y, taken from one of B output buckets by the number of pieces (nnue_bucket). y
// is the log-odds of the side to move's expected score, so the engine's centipawns are
// y * K. A mirrored net's perspectives see the board turned left to right while their own
// king is on files e to h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "eval/nnue_format.h"
#include "tools/nnue/record.h"

namespace orvane::nnue {

// The active inputs of a position: one per piece and perspective (count is the number of
// pieces, which picks the output bucket).
struct features_t {
  int count = 0;
  u16 us[MAX_RECORD_PIECES];    // seen from the side to move
  u16 them[MAX_RECORD_PIECES];  // seen from the other side
};
// With `mirrored`, each perspective whose king is on files e to h sees the board turned left
// to right, as a net with NNUE_FLAG_MIRRORED wants.
void record_features(const training_record_t& r, features_t* f, bool mirrored = false);

// The shape of a net beside its width.
struct net_layout_t {
  nnue_activation activation = nnue_activation::crelu;
  int buckets = 1;        // 1 or NNUE_MAX_BUCKETS
  bool mirrored = false;  // NNUE_FLAG_MIRRORED
};

// Float weights, all in one vector (the optimiser treats them alike), in the payload's
// order: ft_weight[NNUE_INPUTS][H] (feature-major), ft_bias[H], out_weight[B][2H],
// out_bias[B].
struct float_net_t {
  int hidden = 0;
  nnue_activation activation = nnue_activation::crelu;
  int buckets = 1;
  bool mirrored = false;
  std::vector<float> params;

  net_layout_t layout() const { return {activation, buckets, mirrored}; }
  std::size_t ft_bias_at() const { return std::size_t(NNUE_INPUTS) * std::size_t(hidden); }
  std::size_t out_weight_at() const { return ft_bias_at() + std::size_t(hidden); }
  std::size_t out_bias_at() const {
    return out_weight_at() + std::size_t(buckets) * 2 * std::size_t(hidden);
  }
};
constexpr std::size_t param_count(int hidden, int buckets = 1) {
  return std::size_t(NNUE_INPUTS + 1) * std::size_t(hidden) +
         std::size_t(buckets) * (2 * std::size_t(hidden) + 1);
}

// Small random first-layer and output weights from the seed (its own normal draws, so
// that every standard library gives the same net), zero biases.
float_net_t make_float_net(int hidden, u64 seed, net_layout_t layout = {});
// The output buckets named on the command line: 1, or NNUE_MAX_BUCKETS by material.
bool parse_buckets(const std::string& text, int* out);
// The activation named on the command line ("crelu", "screlu").
bool parse_activation(const std::string& text, nnue_activation* out);
// Keeps the weights within the limits that the quantised file relies on.
void clamp_params(float_net_t* net);

// The float output y of the position.
double float_output(const float_net_t& net, const features_t& f);

// The file's net: weights in the payload's order (eval/nnue_format.h).
struct quantised_net_t {
  int hidden = 0;
  nnue_activation activation = nnue_activation::crelu;
  int buckets = 1;        // 1 or NNUE_MAX_BUCKETS
  bool mirrored = false;  // NNUE_FLAG_MIRRORED
  i32 eval_scale = 0;
  std::string name;
  std::vector<i16> ft_weight;   // NNUE_INPUTS * hidden, feature-major
  std::vector<i16> ft_bias;     // hidden
  std::vector<i16> out_weight;  // buckets * 2 * hidden, bucket by bucket
  std::vector<i32> out_bias;    // buckets
};

// round(w * QA) for the first layer, round(w * QB) for the output weights,
// round(b * QA * QB) for the output biases, eval_scale round(k); the net's buckets and
// mirroring go into the header.
quantised_net_t quantise(const float_net_t& net, double k, const std::string& name);

// The file, through the format's own writer (nnue_image): the least version that holds the
// net (1 for a plain CReLU net, 2 for SCReLU, 3 with buckets or mirroring).
std::vector<unsigned char> nnue_file_bytes(const quantised_net_t& q);
bool write_nnue(const std::string& path, const quantised_net_t& q);
// False with a message when the file is not a network of this format (the format's own
// reader: magic, version, sizes, scales, activation, buckets, flags, checksum, limits).
bool parse_nnue(const std::vector<unsigned char>& bytes, quantised_net_t* q, std::string* error);
bool read_nnue(const std::string& path, quantised_net_t* q, std::string* error);

// The integer evaluation of eval/nnue_format.h, centipawns for the side to move; f must
// have been made with the net's mirroring.
int quantised_cp(const quantised_net_t& q, const features_t& f);
// The float net's centipawns on the same scale: y * eval_scale.
inline double float_cp(const float_net_t& net, const features_t& f, i32 eval_scale) {
  return float_output(net, f) * eval_scale;
}

}  // namespace orvane::nnue
