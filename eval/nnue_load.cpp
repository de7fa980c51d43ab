// Reading a network file: every header field against what this build computes with, the
// size against the header's, the checksum, and the weights against the format's limits,
// before anything of it is used. Whatever the bytes, nothing is read past them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "eval/nnue.h"

namespace orvane {

// eval/nnue_embed.cpp: the bytes of eval/nets/default.nnue and their count.
extern "C" const unsigned char orvane_default_net[];
extern "C" const u64 orvane_default_net_size;

namespace {

constexpr std::size_t expected_bytes(u32 version) {
  return nnue_header_bytes(version) + nnue_payload_bytes(NNUE_HIDDEN);
}
// The longest file this build reads.
constexpr std::size_t MAX_EXPECTED_BYTES = expected_bytes(NNUE_VERSION_ACTIVATION);

// The reason of the last refusal, for the formatted ones.
char reason_text[160];

const char* _reason(const char* format, unsigned long a, unsigned long b) {
  std::snprintf(reason_text, sizeof reason_text, format, a, b);
  return reason_text;
}

u32 _u32(const unsigned char* p) {
  return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
i16 _i16(const unsigned char* p) { return i16(u16(u16(p[0]) | u16(p[1]) << 8)); }

// Reads n int16 values, refusing any beyond +-limit.
bool _read_i16(const unsigned char** at, i16* out, std::size_t n, int limit) {
  const unsigned char* p = *at;
  for (std::size_t i = 0; i < n; ++i, p += 2) {
    const i16 v = _i16(p);
    if (v > limit || v < -limit) return false;
    out[i] = v;
  }
  *at = p;
  return true;
}

}  // namespace

const char* nnue_read(const unsigned char* data, std::size_t size, nnue_net_t* net) {
  if (size == 0) return "empty file";
  if (size < NNUE_HEADER_BYTES)
    return _reason("truncated: %lu bytes, shorter than the %lu-byte header", size,
                   NNUE_HEADER_BYTES);
  if (std::memcmp(data, NNUE_MAGIC, sizeof NNUE_MAGIC) != 0) return "not a network file (magic)";
  const unsigned char* h = data + sizeof NNUE_MAGIC;
  const u32 version = _u32(h), inputs = _u32(h + 4), hidden = _u32(h + 8);
  const u32 qa = _u32(h + 12), qb = _u32(h + 16);
  const i32 eval_scale = i32(_u32(h + 20));
  const u32 payload_bytes = _u32(h + 24), checksum = _u32(h + 28);
  if (version != NNUE_VERSION_CRELU && version != NNUE_VERSION_ACTIVATION)
    return _reason("format version %lu, this engine reads 1 to %lu", version,
                   NNUE_VERSION_ACTIVATION);
  const std::size_t header_bytes = nnue_header_bytes(version);
  if (size < header_bytes)
    return _reason("truncated: %lu bytes, shorter than the %lu-byte header", size, header_bytes);
  const u32 activation = version == NNUE_VERSION_CRELU ? u32(nnue_activation::crelu)
                                                       : _u32(data + NNUE_HEADER_BYTES);
  if (activation >= NNUE_ACTIVATION_COUNT)
    return _reason("activation %lu unknown (this engine has 0 to %lu)", activation,
                   NNUE_ACTIVATION_COUNT - 1);
  if (inputs != u32(NNUE_INPUTS))
    return _reason("%lu inputs, this engine has %lu", inputs, NNUE_INPUTS);
  if (hidden != u32(NNUE_HIDDEN))
    return _reason("hidden size %lu, this engine has %lu", hidden, NNUE_HIDDEN);
  if (qa != u32(NNUE_QA) || qb != u32(NNUE_QB))
    return _reason("scales qa %lu qb %lu differ from the engine's", qa, qb);
  if (eval_scale <= 0) return "eval_scale is not positive";
  if (payload_bytes != nnue_payload_bytes(NNUE_HIDDEN))
    return _reason("payload of %lu bytes, expected %lu", payload_bytes,
                   nnue_payload_bytes(NNUE_HIDDEN));
  const std::size_t expected = expected_bytes(version);
  if (size < expected) return _reason("truncated: %lu bytes, expected %lu", size, expected);
  if (size > expected)
    return _reason("%lu bytes, longer than the %lu expected", size, expected);
  const unsigned char* payload = data + header_bytes;
  if (nnue_checksum(payload, payload_bytes) != checksum) return "checksum mismatch (corrupt file)";

  const unsigned char* at = payload;
  if (!_read_i16(&at, net->ft_weight, std::size_t(NNUE_INPUTS) * NNUE_HIDDEN, NNUE_FT_MAX) ||
      !_read_i16(&at, net->ft_bias, NNUE_HIDDEN, NNUE_FT_MAX))
    return _reason("first-layer weights beyond +-%lu", NNUE_FT_MAX, 0);
  if (!_read_i16(&at, net->out_weight, 2 * NNUE_HIDDEN, NNUE_OUT_MAX))
    return _reason("output weights beyond +-%lu", NNUE_OUT_MAX, 0);
  net->out_bias = i32(_u32(at));
  net->eval_scale = eval_scale;
  net->activation = nnue_activation(activation);

  // The name goes into protocol lines: anything but printable ASCII would break them.
  const unsigned char* name = h + 32;
  std::size_t n = 0;
  while (n < NNUE_NAME_BYTES && name[n] != 0) {
    net->name[n] = name[n] >= 0x20 && name[n] < 0x7f ? char(name[n]) : '?';
    ++n;
  }
  net->name[n] = '\0';
  if (n == 0) std::strcpy(net->name, "unnamed");
  return nullptr;
}

const char* nnue_read_file(const char* path, nnue_net_t* net) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::snprintf(reason_text, sizeof reason_text, "cannot open it (%s)", std::strerror(errno));
    return reason_text;
  }
  // One byte more than a valid file has tells a longer one without reading all of it.
  std::vector<unsigned char> bytes(MAX_EXPECTED_BYTES + 1);
  const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return "cannot read it";
  return nnue_read(bytes.data(), size, net);
}

const char* nnue_read_embedded(nnue_net_t* net) {
  return nnue_read(orvane_default_net, std::size_t(orvane_default_net_size), net);
}

}  // namespace orvane
