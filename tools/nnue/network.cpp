/*
 * Carries a network through its three forms: float parameters for training, int16 weights with an
 * int32 output bias, and the bytes of a network file. make_float_net starts a float net, quantise
 * rounds it to integers, and nnue_file_bytes and parse_nnue are inverse steps that must agree on
 * every offset. The float parameters sit in one flat vector: feature weights, feature biases,
 * output weights, output bias. float_output and quantised_cp run the same sum on the feature lists
 * from record_features, so a change to one belongs in the other too.
 */
#include "tools/nnue/network.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

namespace orvane::nnue {

namespace {

// Normal draws by Box-Muller from mt19937_64's own output: std::normal_distribution is
// not the same in every standard library.
class normal_source {
 public:
  explicit normal_source(u64 seed) : random_(seed) {}
  // Each pair of uniform draws gives two normals: the cosine half is returned and the sine half is
  // kept for the next call. u1 must be drawn before u2, or the same seed would give another
  // sequence.
  double next() {
    if (have_spare_) {
      have_spare_ = false;
      return spare_;
    }
    // The shift leaves 53 bits, which a double holds exactly. Adding 1 keeps u1 above 0, where the
    // logarithm would be infinite.
    const double u1 = (double(random_() >> 11) + 1.0) / 9007199254740993.0;  // (0, 1]
    const double u2 = double(random_() >> 11) / 9007199254740992.0;          // [0, 1)
    const double r = std::sqrt(-2.0 * std::log(u1));
    spare_ = r * std::sin(2 * std::numbers::pi * u2);
    have_spare_ = true;
    return r * std::cos(2 * std::numbers::pi * u2);
  }

 private:
  std::mt19937_64 random_;
  double spare_ = 0;
  bool have_spare_ = false;
};

// Low byte first whatever the host's byte order, so 0x01020304 is stored as 04 03 02 01.
void put_u32(std::vector<unsigned char>* out, u32 v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put_i16(std::vector<unsigned char>* out, i16 v) {
  const u16 u = static_cast<u16>(v);
  out->push_back(static_cast<unsigned char>(u));
  out->push_back(static_cast<unsigned char>(u >> 8));
}
// Each byte is widened before its shift, since a top byte of 128 or more shifted by 24 would not
// fit a signed int.
u32 get_u32(const unsigned char* p) {
  return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
i16 get_i16(const unsigned char* p) { return static_cast<i16>(u16(p[0] | p[1] << 8)); }

// Rounds halves away from zero and saturates symmetrically: 1.5 becomes 2, and -40000 becomes
// -32767.
i16 to_i16(double v) { return static_cast<i16>(std::clamp(std::lround(v), -32767L, 32767L)); }

}  // namespace

// Lists each piece twice at the same index k, once as seen from the record's side and once from
// the other.
void record_features(const training_record_t& r, features_t* f) {
  const int us = r.side;
  int k = 0;
  // Piece k of the record belongs to the k-th lowest set bit, counting from 0, so squares must be
  // visited in ascending order. With bits 1 and 3 set, square 1 takes piece 0 and square 3 takes
  // piece 1.
  for (u64 occ = r.occupancy; occ != 0 && k < MAX_RECORD_PIECES; occ &= occ - 1, ++k) {
    const int sq = std::countr_zero(occ);
    const int code = record_piece(r, k);
    const int colour = colour_of(code), type = type_of(code);
    f->us[k] = static_cast<u16>(nnue_feature(us, colour, type, sq));
    f->them[k] = static_cast<u16>(nnue_feature(us ^ 1, colour, type, sq));
  }
  f->count = k;
}

bool parse_activation(const std::string& text, nnue_activation* out) {
  for (u32 a = 0; a < NNUE_ACTIVATION_COUNT; ++a) {
    if (text == nnue_activation_name(nnue_activation(a))) {
      *out = nnue_activation(a);
      return true;
    }
  }
  return false;
}

// Both kinds of bias stay at 0. The feature weights are drawn before the output weights from one
// source, so seed and width together fix the whole net.
float_net_t make_float_net(int hidden, u64 seed, nnue_activation activation) {
  float_net_t net;
  net.hidden = hidden;
  net.activation = activation;
  net.params.assign(param_count(hidden), 0.0f);
  normal_source normal(seed);
  // About 30 inputs are active: a spread of 0.1 puts a unit's sum near the clipped range
  // without saturating it. The output starts near 0 (an even game).
  for (std::size_t i = 0; i < net.ft_bias_at(); ++i) net.params[i] = float(0.1 * normal.next());
  // The output adds 2 * hidden activations of at most 1 each, so this spread keeps the sum's size
  // independent of the width. A hidden size of 128 gives 1/16.
  const double out_spread = 1.0 / std::sqrt(2.0 * hidden);
  for (std::size_t i = net.out_weight_at(); i < net.out_bias_at(); ++i)
    net.params[i] = float(out_spread * normal.next());
  // Normal draws have no bound, so a rare one may lie outside the limits.
  clamp_params(&net);
  return net;
}

// Feature weights and feature biases share one limit because they are added into the same unit.
// The output bias is left free, as it is stored in 32 bits.
void clamp_params(float_net_t* net) {
  const float ft = float(NNUE_FT_LIMIT), out = float(NNUE_OUT_LIMIT);
  float* p = net->params.data();
  for (std::size_t i = 0; i < net->out_weight_at(); ++i) p[i] = std::clamp(p[i], -ft, ft);
  for (std::size_t i = net->out_weight_at(); i < net->out_bias_at(); ++i)
    p[i] = std::clamp(p[i], -out, out);
}

// Returns the raw output, without the evaluation scale that quantised_cp applies.
double float_output(const float_net_t& net, const features_t& f) {
  const int h = net.hidden;
  const float* w = net.params.data();
  std::vector<float> us(w + net.ft_bias_at(), w + net.ft_bias_at() + h);
  std::vector<float> them = us;
  for (int k = 0; k < f.count; ++k) {
    // Each feature owns h consecutive weights: with h = 4, feature 3 starts at index 12.
    const float* a = w + std::size_t(f.us[k]) * std::size_t(h);
    const float* b = w + std::size_t(f.them[k]) * std::size_t(h);
    for (int j = 0; j < h; ++j) us[std::size_t(j)] += a[j], them[std::size_t(j)] += b[j];
  }
  const float* out = w + net.out_weight_at();
  const bool square = net.activation == nnue_activation::screlu;
  auto act = [square](float x) {
    const double c = std::clamp(x, 0.0f, 1.0f);
    return square ? c * c : c;
  };
  double y = w[net.out_bias_at()];
  for (int j = 0; j < h; ++j) {
    y += act(us[std::size_t(j)]) * out[j];
    y += act(them[std::size_t(j)]) * out[h + j];
  }
  return y;
}

// Feature parameters are scaled by NNUE_QA and output weights by NNUE_QB, so their products carry
// both factors.
quantised_net_t quantise(const float_net_t& net, double k, const std::string& name) {
  quantised_net_t q;
  q.hidden = net.hidden;
  q.activation = net.activation;
  q.eval_scale = i32(std::lround(k));
  q.name = name.substr(0, NNUE_NAME_BYTES - 1);
  const float* p = net.params.data();
  for (std::size_t i = 0; i < net.ft_bias_at(); ++i) q.ft_weight.push_back(to_i16(p[i] * NNUE_QA));
  for (std::size_t i = net.ft_bias_at(); i < net.out_weight_at(); ++i)
    q.ft_bias.push_back(to_i16(p[i] * NNUE_QA));
  for (std::size_t i = net.out_weight_at(); i < net.out_bias_at(); ++i)
    q.out_weight.push_back(to_i16(p[i] * NNUE_QB));
  // Added directly to those products, the output bias needs both factors as well.
  q.out_bias = i32(std::lround(double(p[net.out_bias_at()]) * NNUE_QA * NNUE_QB));
  return q;
}

// The payload is built first because the header, which precedes it in the file, holds its size and
// checksum. The checksum does not cover the header.
std::vector<unsigned char> nnue_file_bytes(const quantised_net_t& q) {
  std::vector<unsigned char> payload;
  payload.reserve(nnue_payload_bytes(q.hidden));
  for (i16 v : q.ft_weight) put_i16(&payload, v);
  for (i16 v : q.ft_bias) put_i16(&payload, v);
  for (i16 v : q.out_weight) put_i16(&payload, v);
  put_u32(&payload, static_cast<u32>(q.out_bias));

  std::vector<unsigned char> out(std::begin(NNUE_MAGIC), std::end(NNUE_MAGIC));
  const u32 version = nnue_version_for(q.activation);
  put_u32(&out, version);
  put_u32(&out, u32(NNUE_INPUTS));
  put_u32(&out, u32(q.hidden));
  put_u32(&out, u32(NNUE_QA));
  put_u32(&out, u32(NNUE_QB));
  put_u32(&out, static_cast<u32>(q.eval_scale));
  put_u32(&out, u32(payload.size()));
  put_u32(&out, nnue_checksum(payload.data(), payload.size()));
  for (std::size_t i = 0; i < NNUE_NAME_BYTES; ++i)
    out.push_back(i < q.name.size() ? static_cast<unsigned char>(q.name[i]) : 0);
  // Files of the earlier version have no activation word, and parse_nnue reads them as crelu.
  if (version >= NNUE_VERSION_ACTIVATION) put_u32(&out, static_cast<u32>(q.activation));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

bool write_nnue(const std::string& path, const quantised_net_t& q) {
  const std::vector<unsigned char> bytes = nnue_file_bytes(q);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Flushing before the stream is tested lets a failure to write buffered bytes show in the
  // result.
  out.flush();
  return bool(out);
}

// Fills *q only after every check has passed, so a refused file leaves the caller's net as it was.
bool parse_nnue(const std::vector<unsigned char>& bytes, quantised_net_t* q, std::string* error) {
  if (bytes.size() < NNUE_HEADER_BYTES || std::memcmp(bytes.data(), NNUE_MAGIC, 8) != 0) {
    *error = "not a network file";
    return false;
  }
  const unsigned char* h = bytes.data() + 8;
  const u32 version = get_u32(h), inputs = get_u32(h + 4), hidden = get_u32(h + 8);
  const u32 qa = get_u32(h + 12), qb = get_u32(h + 16);
  const i32 scale = static_cast<i32>(get_u32(h + 20));
  const u32 payload_bytes = get_u32(h + 24), checksum = get_u32(h + 28);
  if ((version != NNUE_VERSION_CRELU && version != NNUE_VERSION_ACTIVATION) ||
      inputs != u32(NNUE_INPUTS) || qa != u32(NNUE_QA) || qb != u32(NNUE_QB) || hidden == 0 ||
      hidden > 4096) {
    *error = "a network of another version, input count or scale";
    return false;
  }
  // The header's length depends on the version, so the size is tested again before the activation
  // word is read.
  const std::size_t header_bytes = nnue_header_bytes(version);
  if (bytes.size() < header_bytes) {
    *error = "the header is cut short";
    return false;
  }
  const u32 activation =
      version == NNUE_VERSION_CRELU ? u32(nnue_activation::crelu) : get_u32(&bytes[NNUE_HEADER_BYTES]);
  if (activation >= NNUE_ACTIVATION_COUNT) {
    *error = "an unknown activation " + std::to_string(activation);
    return false;
  }
  // Both sizes must match before the checksum and the weights are read, as those reads trust
  // payload_bytes and hidden.
  if (payload_bytes != nnue_payload_bytes(int(hidden)) ||
      bytes.size() != header_bytes + payload_bytes) {
    *error = "the payload does not have the size of the header's network";
    return false;
  }
  const unsigned char* p = bytes.data() + header_bytes;
  if (nnue_checksum(p, payload_bytes) != checksum) {
    *error = "checksum mismatch";
    return false;
  }
  quantised_net_t out;
  out.hidden = int(hidden);
  out.activation = nnue_activation(activation);
  out.eval_scale = scale;
  // The name follows the 8 magic bytes and eight 32-bit words. It may fill its field without a
  // closing zero, hence the bounded length.
  const char* name = reinterpret_cast<const char*>(bytes.data() + 8 + 32);
  out.name.assign(name, strnlen(name, NNUE_NAME_BYTES));
  // Moves the shared p forward, so the calls must keep the order in which nnue_file_bytes wrote
  // the arrays; p then rests on the output bias.
  auto take = [&p](std::vector<i16>* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, p += 2) v->push_back(get_i16(p));
  };
  take(&out.ft_weight, std::size_t(NNUE_INPUTS) * hidden);
  take(&out.ft_bias, hidden);
  take(&out.out_weight, 2 * std::size_t(hidden));
  out.out_bias = static_cast<i32>(get_u32(p));
  *q = std::move(out);
  return true;
}

bool read_nnue(const std::string& path, quantised_net_t* q, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  if (!parse_nnue(bytes, q, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

int quantised_cp(const quantised_net_t& q, const features_t& f) {
  const int h = q.hidden;
  // int16 as in the engine: the weight limits keep every partial sum in range.
  std::vector<i16> us(q.ft_bias), them(q.ft_bias);
  for (int k = 0; k < f.count; ++k) {
    const i16* a = &q.ft_weight[std::size_t(f.us[k]) * std::size_t(h)];
    const i16* b = &q.ft_weight[std::size_t(f.them[k]) * std::size_t(h)];
    for (int j = 0; j < h; ++j) {
      us[std::size_t(j)] = static_cast<i16>(us[std::size_t(j)] + a[j]);
      them[std::size_t(j)] = static_cast<i16>(them[std::size_t(j)] + b[j]);
    }
  }
  // In 64 bits: a net wider than the engine's could pass int32 where the engine's cannot,
  // and within int32 the two give the same truncated quotient.
  const bool square = q.activation == nnue_activation::screlu;
  i64 units = 0;
  for (int j = 0; j < h; ++j) {
    // The range 0 to NNUE_QA stands for the float net's 0 to 1.
    const i64 u = std::clamp<i32>(us[std::size_t(j)], 0, NNUE_QA);
    const i64 t = std::clamp<i32>(them[std::size_t(j)], 0, NNUE_QA);
    units += (square ? u * u : u) * q.out_weight[std::size_t(j)];
    units += (square ? t * t : t) * q.out_weight[std::size_t(h + j)];
  }
  // Squaring brings in a second factor of NNUE_QA, which is divided out once over the whole sum,
  // before the bias joins at scale NNUE_QA * NNUE_QB.
  const i64 sum = q.out_bias + (square ? units / NNUE_QA : units);
  // Multiplies before dividing to keep the fraction until the end, then truncates toward zero. A
  // sum of NNUE_QA * NNUE_QB, an output of 1.0, gives exactly eval_scale.
  return int((sum * q.eval_scale) / (NNUE_QA * NNUE_QB));
}

}  // namespace orvane::nnue
