// Networks made by the tests: random ones within the format's limits, a material-only one
// whose scores are easy to work out by hand, the file image of either, and a scope in
// which the engine evaluates with one of them.
#pragma once

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eval/nnue.h"

namespace testing_support {

using orvane::i16;
using orvane::i32;
using orvane::NNUE_INPUTS;
using orvane::nnue_net_t;

// The width of the tests' nets unless a test asks for another: the built-in net's.
inline constexpr int NET_HIDDEN = 128;

inline std::unique_ptr<nnue_net_t> zero_net(const char* name, int hidden = NET_HIDDEN) {
  auto net = std::make_unique<nnue_net_t>();
  std::memset(net.get(), 0, sizeof(nnue_net_t));
  std::strncpy(net->name, name, orvane::NNUE_NAME_BYTES);
  net->hidden = hidden;
  net->buckets = 1;
  net->eval_scale = 400;
  return net;
}

// The shape of a random net.
struct net_shape {
  int hidden = NET_HIDDEN;
  int buckets = 1;
  bool mirrored = false;
};

// Weights over the whole allowed range of the output, first-layer weights of a size that
// leaves a position's units partly below 0, partly inside and partly above NNUE_QA, so that
// both ends of the clipping matter.
inline std::unique_ptr<nnue_net_t> random_net(
    unsigned seed, orvane::nnue_activation activation = orvane::nnue_activation::crelu,
    net_shape shape = {}) {
  auto net = zero_net("random", shape.hidden);
  net->activation = activation;
  net->buckets = shape.buckets;
  net->mirrored = shape.mirrored;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> ft(-80, 80), bias(-150, 300);
  std::uniform_int_distribution<int> out(-orvane::NNUE_OUT_MAX, orvane::NNUE_OUT_MAX);
  for (auto& w : net->ft_weight) w = i16(ft(rng));
  for (auto& b : net->ft_bias) b = i16(bias(rng));
  for (auto& w : net->out_weight) w = i16(out(rng));
  for (auto& b : net->out_bias) b = std::uniform_int_distribution<int>(-100000, 100000)(rng);
  net->eval_scale = 300 + int(seed % 200);
  return net;
}

// Material for both sides in unit 0 (own) and 1 (the opponent's), in steps of 25 cp:
// pawn 4, knight 12, bishop 13, rook 20, queen 36. One step is worth 64 in the output sum
// (32 from each side's view), and eval_scale 6375 makes that 25 cp; out_bias 26 adds about
// 10 cp for the side to move. So a position scores (64 * (own steps - opponent's steps) + 26)
// * 6375 / 16320, truncated towards 0: about 25 cp a step plus 10.
inline constexpr int material_steps[6] = {4, 12, 13, 20, 36, 0};

inline std::unique_ptr<nnue_net_t> material_net(const char* name = "test-material") {
  auto net = zero_net(name);
  for (int side = 0; side < 2; ++side)
    for (int type = 0; type < 6; ++type)
      for (int sq = 0; sq < 64; ++sq)
        net->ft_weight[(side * 384 + type * 64 + sq) * NET_HIDDEN + side] =
            i16(material_steps[type]);
  net->out_weight[0] = 32;
  net->out_weight[1] = -32;
  net->out_weight[NET_HIDDEN + 0] = -32;
  net->out_weight[NET_HIDDEN + 1] = 32;
  net->out_bias[0] = 26;
  net->eval_scale = 6375;
  return net;
}

inline void put_u32(std::vector<unsigned char>& out, orvane::u32 v) {
  for (int i = 0; i < 4; ++i) out.push_back((unsigned char)(v >> (8 * i)));
}
inline void put_i16(std::vector<unsigned char>& out, i16 v) {
  out.push_back((unsigned char)(orvane::u16(v) & 0xff));
  out.push_back((unsigned char)(orvane::u16(v) >> 8));
}

// The payload of a network, field by field as the format lays it out.
inline std::vector<unsigned char> payload_of(const nnue_net_t& net) {
  std::vector<unsigned char> out;
  const std::size_t h = std::size_t(net.hidden), b = std::size_t(net.buckets);
  for (std::size_t i = 0; i < NNUE_INPUTS * h; ++i) put_i16(out, net.ft_weight[i]);
  for (std::size_t i = 0; i < h; ++i) put_i16(out, net.ft_bias[i]);
  for (std::size_t i = 0; i < b * 2 * h; ++i) put_i16(out, net.out_weight[i]);
  for (std::size_t i = 0; i < b; ++i) put_u32(out, orvane::u32(net.out_bias[i]));
  return out;
}

// The header for a payload, each field given (so that a test can write a wrong one).
struct header_fields {
  orvane::u32 version = orvane::NNUE_VERSION_CRELU;
  orvane::u32 inputs = NNUE_INPUTS;
  orvane::u32 hidden = NET_HIDDEN;
  orvane::u32 qa = orvane::NNUE_QA, qb = orvane::NNUE_QB;
  i32 eval_scale = 400;
  orvane::u32 activation = 0;  // written from version 2 on
  orvane::u32 buckets = 1;     // these two from version 3 on
  orvane::u32 flags = 0;
};

inline std::vector<unsigned char> file_image(const std::vector<unsigned char>& payload,
                                             const header_fields& h, const char* name) {
  std::vector<unsigned char> out(orvane::NNUE_MAGIC, orvane::NNUE_MAGIC + 8);
  put_u32(out, h.version);
  put_u32(out, h.inputs);
  put_u32(out, h.hidden);
  put_u32(out, h.qa);
  put_u32(out, h.qb);
  put_u32(out, orvane::u32(h.eval_scale));
  put_u32(out, orvane::u32(payload.size()));
  put_u32(out, orvane::nnue_checksum(payload.data(), payload.size()));
  char padded[orvane::NNUE_NAME_BYTES] = {};
  std::memcpy(padded, name, std::min(std::strlen(name), sizeof padded));
  out.insert(out.end(), padded, padded + sizeof padded);
  if (h.version >= orvane::NNUE_VERSION_ACTIVATION) put_u32(out, h.activation);
  if (h.version >= orvane::NNUE_VERSION_LAYOUT) {
    put_u32(out, h.buckets);
    put_u32(out, h.flags);
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The least version that holds the net, as the trainer writes it.
inline std::vector<unsigned char> file_image(const nnue_net_t& net) {
  header_fields h;
  h.eval_scale = net.eval_scale;
  h.version = orvane::nnue_version_for(net.activation, net.buckets, net.mirrored);
  h.hidden = orvane::u32(net.hidden);
  h.activation = orvane::u32(net.activation);
  h.buckets = orvane::u32(net.buckets);
  h.flags = net.mirrored ? orvane::NNUE_FLAG_MIRRORED : 0;
  return file_image(payload_of(net), h, net.name);
}

inline void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The engine evaluates with the given network for the length of a scope; afterwards the
// network is off again and the built-in one back.
class network_in_use {
 public:
  explicit network_in_use(const nnue_net_t& net) {
    orvane::nnue_install(net);
    orvane::set_use_nnue(true);
  }
  ~network_in_use() {
    orvane::set_use_nnue(false);
    auto net = std::make_unique<nnue_net_t>();
    if (orvane::nnue_read_embedded(net.get()) == nullptr) orvane::nnue_install(*net);
  }
  network_in_use(const network_in_use&) = delete;
  network_in_use& operator=(const network_in_use&) = delete;
};

}  // namespace testing_support
