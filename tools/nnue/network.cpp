/*
 * Builds, evaluates, quantises and stores the network. A net starts as random floats in
 * make_float_net, is held within limits by clamp_params, becomes integers in quantise and passes
 * through nnue_file_bytes to disk; parse_nnue turns such bytes back into a quantised net.
 * record_features makes from a record the input indices that float_output and quantised_cp both
 * sum over, so the two can be compared on one position. Its mirrored argument has to match the
 * net's, since neither evaluation checks it.
 */
#include "tools/nnue/network.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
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
  // Two uniform draws give two normals: the cosine one is returned and the sine one kept for the
  // next call. Changing that order or the number of draws changes the net that a seed gives.
  double next() {
    if (have_spare_) {
      have_spare_ = false;
      return spare_;
    }
    // The shift leaves 53 random bits, which a double holds exactly; the + 1 keeps u1 above 0,
    // where the logarithm would be infinite.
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

// Rounds to nearest, halves away from zero, and holds the result to a symmetric range that leaves
// out -32768.
i16 to_i16(double v) { return static_cast<i16>(std::clamp(std::lround(v), -32767L, 32767L)); }

}  // namespace

void record_features(const training_record_t& r, features_t* f, bool mirrored) {
  const int us = r.side;
  bool flip[2] = {false, false};
  // The kings are looked for in a pass of their own, because both flips must be known before the
  // first feature index is made. In both loops k counts the set bits passed, which is how
  // record_piece numbers the pieces.
  if (mirrored) {
    int k = 0;
    for (u64 occ = r.occupancy; occ != 0 && k < MAX_RECORD_PIECES; occ &= occ - 1, ++k) {
      const int code = record_piece(r, k);
      if (type_of(code) == KING) flip[colour_of(code)] = nnue_king_mirrors(std::countr_zero(occ));
    }
  }
  int k = 0;
  for (u64 occ = r.occupancy; occ != 0 && k < MAX_RECORD_PIECES; occ &= occ - 1, ++k) {
    const int sq = std::countr_zero(occ);
    const int code = record_piece(r, k);
    const int colour = colour_of(code), type = type_of(code);
    f->us[k] = static_cast<u16>(nnue_feature(us, colour, type, sq, flip[us]));
    f->them[k] = static_cast<u16>(nnue_feature(us ^ 1, colour, type, sq, flip[us ^ 1]));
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

bool parse_buckets(const std::string& text, int* out) {
  // Whole strings are compared, so "01" or "1x" is refused and std::stoi below sees digits only.
  if (text != "1" && text != std::to_string(NNUE_MAX_BUCKETS)) return false;
  *out = std::stoi(text);
  return true;
}

float_net_t make_float_net(int hidden, u64 seed, net_layout_t layout) {
  float_net_t net;
  net.hidden = hidden;
  net.activation = layout.activation;
  net.buckets = layout.buckets;
  net.mirrored = layout.mirrored;
  net.params.assign(param_count(hidden, layout.buckets), 0.0f);
  // Draws go to the first layer first, so for one seed and width it comes out the same whatever
  // the activation, buckets or mirroring.
  normal_source normal(seed);
  // About 30 inputs are active: a spread of 0.1 puts a unit's sum near the clipped range
  // without saturating it. The output starts near 0 (an even game).
  for (std::size_t i = 0; i < net.ft_bias_at(); ++i) net.params[i] = float(0.1 * normal.next());
  // A sum of 2 * hidden units at full activation then has a spread of about 1; for 128 hidden
  // units the weights get 1 / sqrt(256) = 0.0625.
  const double out_spread = 1.0 / std::sqrt(2.0 * hidden);
  for (std::size_t i = net.out_weight_at(); i < net.out_bias_at(); ++i)
    net.params[i] = float(out_spread * normal.next());
  clamp_params(&net);
  return net;
}

void clamp_params(float_net_t* net) {
  const float ft = float(NNUE_FT_LIMIT), out = float(NNUE_OUT_LIMIT);
  float* p = net->params.data();
  // This range runs over the hidden biases too, which lie between the first-layer weights and the
  // output weights.
  for (std::size_t i = 0; i < net->out_weight_at(); ++i) p[i] = std::clamp(p[i], -ft, ft);
  for (std::size_t i = net->out_weight_at(); i < net->out_bias_at(); ++i)
    p[i] = std::clamp(p[i], -out, out);
}

double float_output(const float_net_t& net, const features_t& f) {
  const int h = net.hidden;
  const float* w = net.params.data();
  std::vector<float> us(w + net.ft_bias_at(), w + net.ft_bias_at() + h);
  std::vector<float> them = us;
  for (int k = 0; k < f.count; ++k) {
    const float* a = w + std::size_t(f.us[k]) * std::size_t(h);
    const float* b = w + std::size_t(f.them[k]) * std::size_t(h);
    for (int j = 0; j < h; ++j) us[std::size_t(j)] += a[j], them[std::size_t(j)] += b[j];
  }
  const int bucket = nnue_bucket(f.count, net.buckets);
  const float* out = w + net.out_weight_at() + std::size_t(bucket) * 2 * std::size_t(h);
  const bool square = net.activation == nnue_activation::screlu;
  auto act = [square](float x) {
    const double c = std::clamp(x, 0.0f, 1.0f);
    return square ? c * c : c;
  };
  double y = w[net.out_bias_at() + std::size_t(bucket)];
  for (int j = 0; j < h; ++j) {
    y += act(us[std::size_t(j)]) * out[j];
    y += act(them[std::size_t(j)]) * out[h + j];
  }
  return y;
}

quantised_net_t quantise(const float_net_t& net, double k, const std::string& name) {
  quantised_net_t q;
  q.hidden = net.hidden;
  q.activation = net.activation;
  q.buckets = net.buckets;
  q.mirrored = net.mirrored;
  q.eval_scale = i32(std::lround(k));
  // Cut so that a terminating 0 still fits in the header's name field.
  q.name = name.substr(0, NNUE_NAME_BYTES - 1);
  const float* p = net.params.data();
  for (std::size_t i = 0; i < net.ft_bias_at(); ++i) q.ft_weight.push_back(to_i16(p[i] * NNUE_QA));
  for (std::size_t i = net.ft_bias_at(); i < net.out_weight_at(); ++i)
    q.ft_bias.push_back(to_i16(p[i] * NNUE_QA));
  for (std::size_t i = net.out_weight_at(); i < net.out_bias_at(); ++i)
    q.out_weight.push_back(to_i16(p[i] * NNUE_QB));
  // The biases are not clamped in training; held to 32 bits here, far beyond any score.
  for (std::size_t i = net.out_bias_at(); i < net.params.size(); ++i)
    q.out_bias.push_back(
        i32(std::lround(std::clamp(double(p[i]) * NNUE_QA * NNUE_QB, -2147483647.0, 2147483647.0))));
  return q;
}

std::vector<unsigned char> nnue_file_bytes(const quantised_net_t& q) {
  nnue_header_t h;
  h.version = nnue_version_for(q.activation, q.buckets, q.mirrored);
  h.hidden = q.hidden;
  h.eval_scale = q.eval_scale;
  h.activation = q.activation;
  h.buckets = q.buckets;
  h.mirrored = q.mirrored;
  q.name.copy(h.name, NNUE_NAME_BYTES);
  return nnue_image(h, {q.ft_weight.data(), q.ft_bias.data(), q.out_weight.data(), q.out_bias.data()});
}

bool write_nnue(const std::string& path, const quantised_net_t& q) {
  const std::vector<unsigned char> bytes = nnue_file_bytes(q);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.flush();
  // A failed open, write or flush leaves the stream in a failed state, so this one test reports
  // all three.
  return bool(out);
}

bool parse_nnue(const std::vector<unsigned char>& bytes, quantised_net_t* q, std::string* error) {
  nnue_header_t h;
  const char* reason = nnue_parse_header(bytes.data(), bytes.size(), &h);
  // Vectors are sized from the header only after both checks have passed, and the net is filled in
  // a local, so a refused file leaves *q as it was.
  if (reason == nullptr) reason = nnue_check_payload(bytes.data(), bytes.size(), h);
  quantised_net_t out;
  if (reason == nullptr) {
    out.hidden = h.hidden;
    out.activation = h.activation;
    out.buckets = h.buckets;
    out.mirrored = h.mirrored;
    out.eval_scale = h.eval_scale;
    out.name = h.name;
    out.ft_weight.resize(std::size_t(NNUE_INPUTS) * std::size_t(h.hidden));
    out.ft_bias.resize(std::size_t(h.hidden));
    out.out_weight.resize(std::size_t(h.buckets) * 2 * std::size_t(h.hidden));
    out.out_bias.resize(std::size_t(h.buckets));
    reason = nnue_read_payload(
        bytes.data(), h, {out.ft_weight.data(), out.ft_bias.data(), out.out_weight.data(), out.out_bias.data()});
  }
  if (reason != nullptr) {
    *error = reason;
    return false;
  }
  *q = std::move(out);
  return true;
}

bool read_nnue(const std::string& path, quantised_net_t* q, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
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
  // The format's sum is exact: in 64 bits it is, at any width.
  const bool square = q.activation == nnue_activation::screlu;
  const int bucket = nnue_bucket(f.count, q.buckets);
  const i16* w = &q.out_weight[std::size_t(bucket) * 2 * std::size_t(h)];
  i64 units = 0;
  for (int j = 0; j < h; ++j) {
    const i64 u = std::clamp<i32>(us[std::size_t(j)], 0, NNUE_QA);
    const i64 t = std::clamp<i32>(them[std::size_t(j)], 0, NNUE_QA);
    units += (square ? u * u : u) * w[j];
    units += (square ? t * t : t) * w[h + j];
  }
  // Squaring leaves units at QA * QA * QB; one division by NNUE_QA brings them to QA * QB, the
  // scale of the output bias. A unit at the clip limit thus counts NNUE_QA in either activation.
  // The division truncates toward zero and comes after the whole sum, so moving it into the loop
  // would change results.
  const i64 sum = q.out_bias[std::size_t(bucket)] + (square ? units / NNUE_QA : units);
  // A sum of NNUE_QA * NNUE_QB stands for y = 1 and gives eval_scale centipawns; multiplying first
  // keeps the fraction that dividing first would drop.
  return int((sum * q.eval_scale) / (NNUE_QA * NNUE_QB));
}

}  // namespace orvane::nnue
